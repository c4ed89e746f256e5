/*
 * Builds, compares and words the engine's errors. A failure starts at one of the factories of
 * Error, which pairs a kind with matching content: a plain text, a LocalizedMessage, or nothing. A
 * message grows through chained builders that move it from one call to the next, and it may own
 * another Error beneath it, so copying, comparing and debug printing recurse down that chain. The
 * printing functions switch on the kind and rely on the factories' pairing when they read the
 * content.
 */
#include "base/error.h"

#include <cstring>
#include <string.h>

#include "base/utf8.h"

namespace kavelu {

std::string json::Failure::text() const
{
    if (line == 0)
        return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

LocalizedMessage::LocalizedMessage(std::string key)
    : m_key(std::move(key))
{
}

// Copies the nested error deeply, because a unique_ptr can't be shared: each message owns its own
// chain of details.
LocalizedMessage::LocalizedMessage(const LocalizedMessage& other)
    : m_details(other.m_details ? std::make_unique<Error>(*other.m_details) : nullptr)
    , m_key(other.m_key)
    , m_values(other.m_values)
    , m_labels(other.m_labels)
{
}

// Defaulted here rather than in the header, where Error is still incomplete: destroying the
// unique_ptr member needs the full type. A moved-from message has null details.
LocalizedMessage::LocalizedMessage(LocalizedMessage&&) noexcept = default;
LocalizedMessage& LocalizedMessage::operator=(LocalizedMessage&&) noexcept = default;
LocalizedMessage::~LocalizedMessage() = default;

LocalizedMessage& LocalizedMessage::operator=(const LocalizedMessage& other)
{
    if (this != &other) {
        // The full copy is made first, so an allocation that throws leaves this message unchanged.
        // The assignment after it takes the noexcept move operator, not this one again.
        LocalizedMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool LocalizedMessage::operator==(const LocalizedMessage& other) const
{
    if (m_key != other.m_key || m_values != other.m_values || m_labels != other.m_labels)
        return false;
    // Details are compared by content, not by address. Two absent ones are equal and one absent is
    // a difference; settling that here keeps the dereference below away from null.
    if (!m_details || !other.m_details)
        return !m_details && !other.m_details;
    return *m_details == *other.m_details;
}

// The result is a new message moved out of this one. A caller with a named message must pass it
// through std::move and keep the return value, since the old object is left moved-from.
LocalizedMessage LocalizedMessage::message_with_str(std::string_view name, std::string_view value) &&
{
    m_values.insert_or_assign(std::string(name), std::string(value));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_string(std::string_view name, std::string value) &&
{
    m_values.insert_or_assign(std::string(name), std::move(value));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_owned_string(std::string_view name, std::string value) &&
{
    m_values.insert_or_assign(std::string(name), std::move(value));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_display(std::string_view name, std::string_view value) &&
{
    return std::move(*this).message_with_str(name, value);
}

LocalizedMessage LocalizedMessage::message_with_path(std::string_view path) &&
{
    m_values.insert_or_assign("path", text::utf8_lossy(path));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_io_detail(int os_error) &&
{
    return std::move(*this).message_with_io_detail(io_error_text(os_error));
}

LocalizedMessage LocalizedMessage::message_with_io_detail(std::string description) &&
{
    // message_with_error_detail writes the same "detail" entry, so the later call in a chain wins.
    m_values.insert_or_assign("detail", std::move(description));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_error_detail(std::string description) &&
{
    m_values.insert_or_assign("detail", std::move(description));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_label(std::string_view name, std::string_view key) &&
{
    m_labels.insert_or_assign(std::string(name), std::string(key));
    return std::move(*this);
}

LocalizedMessage LocalizedMessage::message_with_details(Error details) &&
{
    // The nested error lives on the heap because Error holds a LocalizedMessage by value; a direct
    // member would make the type contain itself. A second call replaces the earlier error.
    m_details = std::make_unique<Error>(std::move(details));
    return std::move(*this);
}

// Doesn't check that kind and content fit. The factories below keep that rule: Localized gets a
// message, Conflict and Revision get monostate, the other four get a string.
Error::Error(ErrorKind kind, std::variant<std::monostate, std::string, LocalizedMessage> content)
    : m_kind(kind)
    , m_content(std::move(content))
{
}

Error Error::localized(LocalizedMessage message) { return Error(ErrorKind::Localized, std::move(message)); }
Error Error::other_window(std::string label) { return Error(ErrorKind::OtherWindow, std::move(label)); }
Error Error::io(std::string text) { return Error(ErrorKind::Io, std::move(text)); }
Error Error::io_from_errno(int os_error) { return io(io_error_text(os_error)); }
Error Error::invalid(std::string text) { return Error(ErrorKind::Invalid, std::move(text)); }
Error Error::conflict() { return Error(ErrorKind::Conflict, std::monostate {}); }
Error Error::revision() { return Error(ErrorKind::Revision, std::monostate {}); }
Error Error::database(std::string text) { return Error(ErrorKind::Database, std::move(text)); }

const LocalizedMessage* Error::message() const { return std::get_if<LocalizedMessage>(&m_content); }

const std::string& Error::text() const
{
    // Static, so that the returned reference stays valid after the call when the content is not a
    // string.
    static const std::string empty;
    if (auto* text = std::get_if<std::string>(&m_content))
        return *text;
    return empty;
}

// The kind has to be compared as well, since four kinds hold a string: Io and Invalid with the
// same text have equal content but are different errors.
bool Error::operator==(const Error& other) const { return m_kind == other.m_kind && m_content == other.m_content; }

Error localized_error(std::string key) { return Error::localized(LocalizedMessage(std::move(key))); }

std::string io_error_text(int os_error)
{
    char buffer[256];
    // The GNU form of strerror_r returns the text's address, which may be a static string that
    // leaves the buffer untouched, so the returned pointer is what gets read.
    const char* text = strerror_r(os_error, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(os_error) + ")";
}

std::string_view error_code_name(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Localized:
        return "Localized";
    case ErrorKind::OtherWindow:
        return "OtherWindow";
    case ErrorKind::Io:
        return "Io";
    case ErrorKind::Invalid:
        return "Invalid";
    case ErrorKind::Conflict:
        return "Conflict";
    case ErrorKind::Revision:
        return "Revision";
    case ErrorKind::Database:
        return "Database";
    }
    // Reached only by a value outside the enumerators, as the switch returns for every one of
    // them.
    return "Io";
}

namespace {

void append_debug_string(std::string& out, std::string_view text)
{
    out += '"';
    // Read as unsigned so that bytes from 0x80 up, the parts of multi-byte UTF-8 characters, pass
    // through unchanged. As a signed char they would be negative and fall under the 0x20 test
    // below.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void append_debug_map(std::string& out, const std::map<std::string, std::string>& map)
{
    out += '{';
    bool first = true;
    for (auto& [name, value] : map) {
        if (!first)
            out += ", ";
        first = false;
        append_debug_string(out, name);
        out += ": ";
        append_debug_string(out, value);
    }
    out += '}';
}

}

std::string display_error(const Error& error)
{
    switch (error.kind()) {
    case ErrorKind::Localized: {
        const LocalizedMessage& message = *error.message();
        // Labels and details are left out of this line. Key "k" with values name=a and path=b
        // gives "k name=a path=b", in the map's sorted order.
        std::string line = message.key();
        for (auto& [name, value] : message.values())
            line += " " + name + "=" + value;
        return line;
    }
    case ErrorKind::OtherWindow:
        return "Already open in window " + error.text();
    case ErrorKind::Conflict:
        return "External file conflict";
    case ErrorKind::Revision:
        return "Document revision mismatch";
    case ErrorKind::Io:
    case ErrorKind::Invalid:
    case ErrorKind::Database:
        return error.text();
    }
    return error.text();
}

std::string debug_localized_message(const LocalizedMessage& message)
{
    std::string out = "Message { details: ";
    // Calls back into debug_error, which returns here if the nested error is localized too; the
    // recursion ends at the first error without details.
    if (auto* details = message.details())
        out += "Some(" + debug_error(*details) + ")";
    else
        out += "None";
    out += ", key: ";
    append_debug_string(out, message.key());
    out += ", values: ";
    append_debug_map(out, message.values());
    out += ", labels: ";
    append_debug_map(out, message.labels());
    out += " }";
    return out;
}

std::string debug_error(const Error& error)
{
    std::string out(error_code_name(error.kind()));
    switch (error.kind()) {
    case ErrorKind::Localized:
        out += "(" + debug_localized_message(*error.message()) + ")";
        break;
    case ErrorKind::OtherWindow:
    case ErrorKind::Io:
    case ErrorKind::Invalid:
    case ErrorKind::Database:
        out += "(";
        append_debug_string(out, error.text());
        out += ")";
        break;
    // No content to show, so the result is the bare name without parentheses.
    case ErrorKind::Conflict:
    case ErrorKind::Revision:
        break;
    }
    return out;
}

Error json_error_to_invalid(json::Failure failure) { return Error::invalid(failure.text()); }

}
