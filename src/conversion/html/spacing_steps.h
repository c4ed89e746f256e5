#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavelu::conversion {

/// One step of the prose spacing axis, shared with the writing view.
struct SpacingPreset {
    double leading = 0;      ///< line height of body text, a multiple of its size
    double gap = 0;          ///< margin above and below a paragraph, em
    double headingScale = 0; ///< factor on a heading's margins
    double itemGap = 0;      ///< between list items, em
    double cellLeading = 0;  ///< line height inside a table cell
    double cellPad = 0;      ///< padding above and below a cell's text, pt
};

struct SpacingTable {
    std::uint64_t default_step = 0;
    std::vector<SpacingPreset> steps;
};

/// The built-in spacing steps, built on first use; a table that does not read stops the
/// program ("the spacing table is ours").
const SpacingTable& spacing_table();

/// The step an export's `spacing` option names: that step while it is one of the
/// table's, else the default step.
const SpacingPreset& spacing_step(std::uint64_t index);

/// The page's spacing variables of the chosen step, `:root{--prose-leading:…}`.
std::string spacing_css(std::uint64_t index);

/// A number in the shortest decimal form that reads back as the same double ("2",
/// "1.25", "1.0625").
std::string css_number(double value);

}
