#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_failure.h"

namespace kavelu {

class Error;

/// A message for the writer in the interface language: a key ("backend.…") with named
/// values (texts put into the message) and named labels (message keys the front end
/// translates first), and the failure underneath it, if any. The builders add one entry
/// and return the message, so that they chain; adding under a name already present
/// replaces the earlier entry.
class LocalizedMessage {
public:
    explicit LocalizedMessage(std::string key);
    LocalizedMessage(const LocalizedMessage&);
    LocalizedMessage(LocalizedMessage&&) noexcept;
    LocalizedMessage& operator=(const LocalizedMessage&);
    LocalizedMessage& operator=(LocalizedMessage&&) noexcept;
    ~LocalizedMessage();

    LocalizedMessage message_with_str(std::string_view name, std::string_view value) &&;
    /// Adds under "path" or "name", as the caller says.
    LocalizedMessage message_with_string(std::string_view name, std::string value) &&;
    LocalizedMessage message_with_owned_string(std::string_view name, std::string value) &&;
    LocalizedMessage message_with_display(std::string_view name, std::string_view value) &&;
    /// Adds "path"; bytes that are not valid UTF-8 become U+FFFD.
    LocalizedMessage message_with_path(std::string_view path) &&;
    /// Adds "detail": an operating-system error's description (see `io_error_text`).
    LocalizedMessage message_with_io_detail(int os_error) &&;
    LocalizedMessage message_with_io_detail(std::string description) &&;
    /// Adds "detail": an archive reader's or writer's description.
    LocalizedMessage message_with_error_detail(std::string description) &&;
    LocalizedMessage message_with_label(std::string_view name, std::string_view key) &&;
    LocalizedMessage message_with_details(Error details) &&;

    const std::string& key() const { return m_key; }
    const std::map<std::string, std::string>& values() const { return m_values; }
    const std::map<std::string, std::string>& labels() const { return m_labels; }
    const Error* details() const { return m_details.get(); }

    bool operator==(const LocalizedMessage&) const;

private:
    std::unique_ptr<Error> m_details;
    std::string m_key;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string> m_labels;
};

/// The engine error. Exactly one of seven kinds, in this order.
enum class ErrorKind { Localized, OtherWindow, Io, Invalid, Conflict, Revision, Database };

class Error {
public:
    static Error localized(LocalizedMessage message);
    /// The document is held by the window with this label.
    static Error other_window(std::string label);
    static Error io(std::string text);
    /// An operating-system failure, worded as `io_error_text` does.
    static Error io_from_errno(int os_error);
    static Error invalid(std::string text);
    static Error conflict();
    static Error revision();
    static Error database(std::string text);

    ErrorKind kind() const { return m_kind; }
    /// The message of a `Localized` error; null for the other kinds.
    const LocalizedMessage* message() const;
    /// The text of `OtherWindow`, `Io`, `Invalid` and `Database`; empty for the others.
    const std::string& text() const;

    bool operator==(const Error&) const;

private:
    Error(ErrorKind kind, std::variant<std::monostate, std::string, LocalizedMessage> content);

    ErrorKind m_kind;
    std::variant<std::monostate, std::string, LocalizedMessage> m_content;
};

/// Shorthand for `Error::localized(LocalizedMessage(key))`.
Error localized_error(std::string key);

/// "No such file or directory (os error 2)": the system's text and the code.
std::string io_error_text(int os_error);

/// The kind's name as the front end reads it in `code`.
std::string_view error_code_name(ErrorKind kind);

/// The one-line text of an error, for logs and the event ring.
std::string display_error(const Error& error);

/// The debugging form: the kind's name and its content in parentheses.
std::string debug_error(const Error& error);
std::string debug_localized_message(const LocalizedMessage& message);

/// The `Invalid` error made from a JSON failure: its message and position.
Error json_error_to_invalid(json::Failure failure);

}
