#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace kavelu {

/// The error as a JSON value (members in byte order when written): `code`, and
/// `message` for the kinds with content.
nlohmann::json error_to_json(const Error& error);
/// The same object, under the name the command layer uses for its rejections.
nlohmann::json error_to_value(const Error& error);
nlohmann::json localized_message_to_json(const LocalizedMessage& message);

/// Appends the error object as compact JSON text in declared order
/// (`code`, `message`; inside a message `details`, `key`, `values`, `labels`).
void write_error_object(const Error& error, std::string& out);

}
