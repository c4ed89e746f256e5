/*
 * Adds file and folder helpers to the document session fixture. The path helpers resolve names
 * against the session's folder, while the reply helpers build the exact error JSON that a test
 * compares with a whole reply.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "documents/support/session.h"

namespace kavelu::testing {

/// A document session with helpers for file and folder requests.
class FilesSession : public DocumentSession {
protected:
    static nlohmann::json localized(const std::string& key, nlohmann::json values = nullptr, nlohmann::json labels = nullptr)
    {
        // Values and labels are added only when given. Replies are compared as whole JSON, so a
        // key holding null would not equal an absent key.
        nlohmann::json message = { { "key", key } };
        if (!values.is_null())
            message["values"] = std::move(values);
        if (!labels.is_null())
            message["labels"] = std::move(labels);
        return error_json({ { "code", "Localized" }, { "message", std::move(message) } });
    }

    static nlohmann::json invalid_subject(const std::string& subject)
    {
        return localized("backend.invalid", nullptr, { { "subject", subject } });
    }

    /// The message key of an error reply, or "" for any other reply.
    static std::string error_key(const nlohmann::json& reply)
    {
        // Successful replies may be plain strings or arrays, for which contains() is false. The
        // check must come first because indexing a const value by a missing key is undefined.
        if (!reply.contains("error") || !reply["error"].contains("message"))
            return "";
        return reply["error"]["message"].value("key", "");
    }

    // Creates missing parents too, so "doc/sub" also makes doc.
    std::string folder(const std::string& relative)
    {
        auto path = files / relative;
        std::filesystem::create_directories(path);
        return path.string();
    }

    // Joins the names without touching the disk, so it also serves for paths that must not exist.
    std::string path_of(const std::string& relative) const { return (files / relative).string(); }

    bool exists(const std::string& relative) const { return std::filesystem::exists(files / relative); }

    // The destination is the folder to move into, not the item's new path. Without a collision
    // mode the key is left out of the request.
    nlohmann::json move(const std::string& from, const std::string& to, const char* collision = nullptr)
    {
        nlohmann::json request = { { "type", "movePath" }, { "from", from }, { "to", to } };
        if (collision)
            request["collision"] = collision;
        return ask(request);
    }
};

}
