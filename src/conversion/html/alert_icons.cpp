/*
 * Loads the icon outlines from the program's built-in data once and writes the inline SVG for an
 * alert kind around the matching outline.
 */
#include "conversion/html/alert_icons.h"

#include <cstdio>
#include <cstdlib>

#include "base/record.h"
#include "text/builtin_data.h"

namespace kavelu::conversion {

const std::map<std::string, std::string>& callout_icons()
{
    // The first call fills the table, and the language makes concurrent first calls wait for it.
    // The returned reference stays valid while the program runs.
    static const std::map<std::string, std::string> icons = [] {
        auto stop = [] {
            std::fprintf(stderr, "the icons are ours\n");
            std::abort();
        };
        auto text = builtin_data("alerts.json");
        if (!text)
            stop();
        auto read = records::read_text<std::map<std::string, std::string>>(*text);
        if (!read)
            stop();
        return std::move(*read);
    }();
    return icons;
}

void append_alert_icon(std::string_view kind, std::string& out)
{
    out += R"(<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d=")";
    const auto& icons = callout_icons();
    if (auto it = icons.find(std::string(kind)); it != icons.end()) {
        // The outline goes inside a double-quoted attribute, where a bare quote would end the
        // value early.
        for (char c : it->second) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
    }
    out += R"("></path></svg>)";
}

}
