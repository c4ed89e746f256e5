/*
 * Reads the built-in spacing steps from spacing.json and writes a chosen step as CSS custom
 * properties. The table is read and checked once, and the look-ups after that rely on the check.
 */
#include "conversion/html/spacing_steps.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/record.h"
#include "text/builtin_data.h"

namespace kavelu::records {

template<> struct RecordTraits<conversion::SpacingPreset> {
    using R = conversion::SpacingPreset;
    static constexpr std::string_view name = "SpacingPreset";
    static constexpr auto fields = std::make_tuple(
        required("leading", &R::leading),
        required("gap", &R::gap),
        required("headingScale", &R::headingScale),
        required("itemGap", &R::itemGap),
        required("cellLeading", &R::cellLeading),
        required("cellPad", &R::cellPad));
};

template<> struct RecordTraits<conversion::SpacingTable> {
    using R = conversion::SpacingTable;
    static constexpr std::string_view name = "SpacingTable";
    // The JSON key is "default", a reserved word in C++, so the field has another name.
    static constexpr auto fields = std::make_tuple(
        required("default", &R::default_step),
        required("steps", &R::steps));
};

}

namespace kavelu::conversion {

const SpacingTable& spacing_table()
{
    // A local static is initialised once, even when several threads arrive together.
    static const SpacingTable table = [] {
        auto stop = [] {
            std::fprintf(stderr, "the spacing table is ours\n");
            std::abort();
        };
        auto text = builtin_data("spacing.json");
        if (!text)
            stop();
        auto read = records::read_text<SpacingTable>(*text);
        // The default step has to lie inside a list that is not empty, because spacing_step falls
        // back to it without a further check.
        if (!read || read->steps.empty() || read->default_step >= read->steps.size())
            stop();
        return std::move(*read);
    }();
    return table;
}

const SpacingPreset& spacing_step(std::uint64_t index)
{
    const auto& table = spacing_table();
    return table.steps[index < table.steps.size() ? index : table.default_step];
}

std::string css_number(double value)
{
    // The shortest form of a double takes at most 24 characters. to_chars ignores the locale, so
    // the decimal sign stays a point as CSS needs, and it writes no closing zero, hence the string
    // built from a range.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string spacing_css(std::uint64_t index)
{
    const auto& step = spacing_step(index);
    // The leadings and the heading scale carry no unit because they are factors; the gaps are in
    // em and the cell padding in pt.
    return ":root{--prose-leading:" + css_number(step.leading)
        + ";--prose-gap:" + css_number(step.gap)
        + "em;--prose-heading-scale:" + css_number(step.headingScale)
        + ";--prose-item-gap:" + css_number(step.itemGap)
        + "em;--prose-cell-leading:" + css_number(step.cellLeading)
        + ";--prose-cell-pad:" + css_number(step.cellPad) + "pt;}";
}

}
