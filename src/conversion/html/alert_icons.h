#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kavelu::conversion {

/// The outline of each alert kind's icon ("note", "tip", "important", "warning",
/// "caution"), SVG path data on a 16 by 16 grid. Built on first use; a table that does
/// not read stops the program ("the icons are ours").
const std::map<std::string, std::string>& callout_icons();

/// Appends the inline picture that opens an alert's title: unfilled, stroked in the
/// current colour, hidden from assistive technology; a kind without an icon draws an
/// empty path.
void append_alert_icon(std::string_view kind, std::string& out);

}
