/*
 * Turns an engine error into JSON in two ways: as a nlohmann value, or as compact text appended
 * straight to a string. Both give a code and, for the kinds with content, a message that is either
 * a text or an object which may nest a further error under "details". The two forms are built by
 * separate code, so a change to the shape has to be made in both.
 */
#include "base/error_json.h"

#include <nlohmann/json.hpp>

namespace kavelu {

nlohmann::json localized_message_to_json(const LocalizedMessage& message)
{
    nlohmann::json object = nlohmann::json::object();
    if (auto* details = message.details())
        object["details"] = error_to_json(*details);
    object["key"] = message.key();
    // An empty map is omitted rather than written as {}, so a reader must take a missing member as
    // no entries.
    if (!message.values().empty())
        object["values"] = message.values();
    if (!message.labels().empty())
        object["labels"] = message.labels();
    return object;
}

nlohmann::json error_to_json(const Error& error)
{
    nlohmann::json object = nlohmann::json::object();
    object["code"] = error_code_name(error.kind());
    switch (error.kind()) {
    case ErrorKind::Localized:
        object["message"] = localized_message_to_json(*error.message());
        break;
    case ErrorKind::OtherWindow:
    case ErrorKind::Io:
    case ErrorKind::Invalid:
    case ErrorKind::Database:
        object["message"] = error.text();
        break;
    case ErrorKind::Conflict:
    case ErrorKind::Revision:
        break;
    }
    return object;
}

nlohmann::json error_to_value(const Error& error) { return error_to_json(error); }

namespace {

void append_json_string(std::string& out, std::string_view text)
{
    // Dumping a one-string value takes care of quotes and escapes. The replace handler turns
    // invalid UTF-8 into U+FFFD, where the default handler would throw.
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_string_map(std::string& out, const std::map<std::string, std::string>& map)
{
    out += '{';
    bool first = true;
    for (auto& [name, value] : map) {
        if (!first)
            out += ',';
        first = false;
        append_json_string(out, name);
        out += ':';
        append_json_string(out, value);
    }
    out += '}';
}

}

// Appends to what the string already holds; a Conflict adds {"code":"Conflict"}.
void write_error_object(const Error& error, std::string& out)
{
    out += "{\"code\":";
    append_json_string(out, error_code_name(error.kind()));
    switch (error.kind()) {
    case ErrorKind::Localized: {
        const LocalizedMessage& message = *error.message();
        out += ",\"message\":{";
        if (auto* details = message.details()) {
            out += "\"details\":";
            write_error_object(*details, out);
            // This comma needs no test because "key" always follows. For the same reason the
            // optional members after "key" bring their own leading comma.
            out += ',';
        }
        out += "\"key\":";
        append_json_string(out, message.key());
        if (!message.values().empty()) {
            out += ",\"values\":";
            append_string_map(out, message.values());
        }
        if (!message.labels().empty()) {
            out += ",\"labels\":";
            append_string_map(out, message.labels());
        }
        out += '}';
        break;
    }
    case ErrorKind::OtherWindow:
    case ErrorKind::Io:
    case ErrorKind::Invalid:
    case ErrorKind::Database:
        out += ",\"message\":";
        append_json_string(out, error.text());
        break;
    case ErrorKind::Conflict:
    case ErrorKind::Revision:
        break;
    }
    out += '}';
}

}
