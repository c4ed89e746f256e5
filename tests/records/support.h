#pragma once

#include <string>
#include <string_view>

#include "base/codecs.h"

namespace kavelu::records::testing {

/// "ok", or the failure's text with its position: the outcome of reading JSON text.
template<typename T>
std::string read_text_outcome(std::string_view text)
{
    auto result = read_text<T>(text);
    return result ? "ok" : result.error().text();
}

/// The same text parsed first, as a request's payload is, then read in the buffered form.
template<typename T>
std::string read_value_outcome(std::string_view text, Surplus surplus = Surplus::InSequence)
{
    auto value = json::parse_value(text);
    if (!value)
        return "unparsed: " + value.error().text();
    auto result = read_value<T>(*value, surplus);
    return result ? "ok" : result.error().text();
}

template<typename T>
T read_text_or_die(std::string_view text)
{
    auto result = read_text<T>(text);
    if (!result)
        throw std::runtime_error(result.error().text());
    return *result;
}

template<typename T>
T read_value_or_die(std::string_view text)
{
    auto result = read_value<T>(*json::parse_value(text));
    if (!result)
        throw std::runtime_error(result.error().text());
    return *result;
}

}
