#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents/support/session.h"
#include "publish/handlers.h"

namespace kavelu::publish::fixtures {

/// An engine with documents opened from files, and their copies as a render takes them.
class PublishSession : public kavelu::testing::DocumentSession {
protected:
    std::string open_file(const std::string& path, const std::string& window = "main")
    {
        auto reply = ask({ { "type", "open" }, { "path", path } }, window);
        EXPECT_TRUE(reply.contains("id")) << reply;
        return reply.value("id", "");
    }

    std::uint64_t revision_of(const std::string& id)
    {
        auto copy = publish_document_text(*engine, "main", id, std::nullopt);
        EXPECT_TRUE(copy);
        return copy ? copy->revision : 0;
    }

    /// The document of a new file with that Markdown, as a render's copy; each call
    /// writes a file of its own beside the others (a path already open would answer
    /// with its first text).
    filesystem::Document document_of(const std::string& name, const std::string& markdown)
    {
        auto id = open_file(write_file(std::to_string(++documents) + "-" + name, markdown));
        auto copy = publish_document_text(*engine, "main", id, std::nullopt);
        EXPECT_TRUE(copy) << (copy ? "" : display_error(copy.error()));
        return copy ? *copy : filesystem::Document {};
    }

    /// A publish request of the kind for the document, with `extra` keys over it.
    nlohmann::json publish(const std::string& kind, const std::string& id, const std::string& preset,
                           nlohmann::json extra = nlohmann::json::object())
    {
        nlohmann::json request { { "type", kind }, { "id", id }, { "revision", revision_of(id) }, { "preset", preset } };
        for (auto& [key, value] : extra.items())
            request[key] = value;
        return ask(request);
    }

private:
    int documents = 0;
};

}
