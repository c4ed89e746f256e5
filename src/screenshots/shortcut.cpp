/*
 * Decides whether a text is a well-formed hot key by splitting it at each "+" and testing the
 * parts before the last as modifiers and the last as the key.
 */
#include "screenshots/shortcut.h"

#include <vector>

namespace kavelu::screenshots {

namespace {

bool is_modifier(std::string_view part)
{
    return part == "Control" || part == "Alt" || part == "Shift" || part == "Super";
}

bool is_ascii_alphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}

bool is_valid_accelerator(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        // A "+" at either end, or two in a row, leaves an empty part, which fails the checks
        // below: "Control+" gives "Control" and "".
        auto plus = text.find('+', start);
        parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (text.size() > 64 || parts.size() < 2)
        return false;
    // Cleared by a word other than Shift before the key, so "Shift+A" is refused here while
    // "Shift+Alt+A" goes on.
    bool only_shift = true;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] != "Shift")
            only_shift = false;
    }
    if (only_shift)
        return false;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!is_modifier(parts[i]))
            return false;
    }
    auto key = parts.back();
    if (key.empty() || is_modifier(key))
        return false;
    for (char c : key) {
        if (!is_ascii_alphanumeric(c))
            return false;
    }
    return true;
}

}
