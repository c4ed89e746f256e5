#pragma once

#include <string>

#include "base/error.h"
#include "base/result.h"

namespace kavelu::testing {

/// "key" or "key subject=label" of a localized error; the kind's name otherwise.
inline std::string message_of(const Error& error)
{
    const auto* message = error.message();
    if (!message)
        return std::string(error_code_name(error.kind())) + ":" + error.text();
    std::string text = message->key();
    for (const auto& [name, label] : message->labels())
        text += " " + name + "=" + label;
    return text;
}

/// As `message_of`, followed by " name:value" for each value.
inline std::string message_with_values(const Error& error)
{
    std::string text = message_of(error);
    if (const auto* message = error.message())
        for (const auto& [name, value] : message->values())
            text += " " + name + ":" + value;
    return text;
}

template<typename T>
std::string outcome(const Result<T>& result)
{
    return result ? "ok" : message_of(result.error());
}

}
