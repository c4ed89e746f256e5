#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace kavelu::records {

/// The texts of record reading failures. {found} texts describe the value met,
/// {alternatives} list names between backquotes.

std::string found_text(const json::Number& number);
/// "string " and the text quoted, with quotes, backslashes and control characters escaped.
std::string found_string_text(std::string_view text);
std::string found_value_text(const nlohmann::json& value);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t given, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names);
std::string alternatives_text(std::span<const std::string_view> names);

/// "3 elements in sequence", "1 element in sequence": the expectation of a buffered
/// array with surplus elements.
std::string elements_in_sequence(std::size_t count);

/// A failure without position, for the buffered form.
json::Failure unplaced(std::string message);

/// At a value of the wrong JSON type in text: reads a scalar to describe it (an array
/// or object is described without being consumed) and gives the invalid-type failure
/// at the reader's position, or the syntax failure met while reading the scalar.
json::Failure invalid_type_in_text(json::Reader& reader, std::string_view expected);

}
