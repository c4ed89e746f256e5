/*
 * Turns one table node into a body paragraph whose outer run holds the HWPX table element. Column
 * widths are settled first from the cells' plain text, then each cell's content is rendered into a
 * paragraph of its own and wrapped as cell XML. The rows collect in a separate string because the
 * table's opening tag, written after them, states their number and total height. Ids and character
 * and paragraph properties come from the shared writer context, so writing a table changes the
 * state that later blocks go on with.
 */
#include "conversion/hwpx/table_writer.h"

#include <algorithm>

#include "conversion/hwpx/block_writer.h"
#include "conversion/hwpx/run_writer.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

// Bounds on a column's weight in text units, so that one long cell cannot squeeze its neighbours
// away. Beside a column at 55, one at 6 still gets 6/61 of the width, 1416 of 14400.
constexpr std::uint64_t ColumnFloor = 6, ColumnCeiling = 55;
constexpr std::string_view CellMargins = R"(left="510" right="510" top="141" bottom="141")";

// A rough width of a cell's text: one unit a character of ASCII, two any other.
std::uint64_t text_units(std::string_view text)
{
    // A UTF-8 lead byte counts for its whole character and continuation bytes add nothing, so "a굴"
    // is 1 + 2 = 3 units.
    std::uint64_t units = 0;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            units += 1;
        else if (byte >= 0xC0)
            units += 2;
        // Ends the scan early on long text and keeps a step such as 54 + 2 from passing the
        // ceiling.
        if (units >= ColumnCeiling)
            return ColumnCeiling;
    }
    return units;
}

// Weighs each column by its widest cell, the head row included. Weights start at the floor of 6,
// so the total is not zero as long as there is a column to divide for.
std::vector<std::int32_t> column_widths(const ModelNode& table, std::size_t columns, std::int32_t text_width)
{
    std::vector<std::uint64_t> units(columns, ColumnFloor);
    for (const auto& row : table.children) {
        if (!row.element)
            continue;
        for (std::size_t c = 0; c < row.children.size() && c < columns; ++c)
            if (row.children[c].element)
                units[c] = std::max(units[c], text_units(markdown_inline_text(row.children[c].children)));
    }
    std::uint64_t total = 0;
    for (auto u : units)
        total += u;
    std::vector<std::int32_t> widths;
    widths.reserve(columns);
    // Multiplied in 64 bits before the division, which rounds down: weights 6 and 7 over 14400
    // give 6646 and 7753, together 14399, so the columns may fall a little short of the text width
    // but do not pass it.
    for (auto u : units)
        widths.push_back(std::int32_t(std::int64_t(u) * text_width / std::int64_t(total)));
    return widths;
}

// None and Left both give LEFT, and a column past the end of the list counts as None.
std::string_view cell_alignment(const std::vector<Alignment>& alignments, std::size_t column)
{
    Alignment alignment = column < alignments.size() ? alignments[column] : Alignment::None;
    return alignment == Alignment::Center ? "CENTER" : alignment == Alignment::Right ? "RIGHT" : "LEFT";
}

void append_cell(std::string& out, const std::string& paragraph, bool head, std::size_t column, std::size_t row,
                 std::int32_t width, std::int32_t height)
{
    out += R"(<hp:tc name="" header=")";
    out += head ? "1" : "0";
    out += R"(" hasMargin="0" protect="0" editable="0" dirty="0" borderFillIDRef=")";
    out += std::to_string(head ? hwpx_fill::HeadCell : hwpx_fill::Table);
    out += R"("><hp:subList id="" textDirection="HORIZONTAL" lineWrap="BREAK" vertAlign="CENTER" linkListIDRef="0" linkListNextIDRef="0" textWidth="0" textHeight="0" hasTextRef="0" hasNumRef="0">)";
    out += paragraph;
    out += R"(</hp:subList><hp:cellAddr colAddr=")" + std::to_string(column) + R"(" rowAddr=")" + std::to_string(row)
        + R"("/><hp:cellSpan colSpan="1" rowSpan="1"/><hp:cellSz width=")" + std::to_string(width) + R"(" height=")"
        + std::to_string(height) + R"("/><hp:cellMargin )";
    out += CellMargins;
    out += "/></hp:tc>";
}

}

Result<HwpxParagraph> hwpx_table(HwpxWriterContext& writer, const ModelNode& table)
{
    const auto& alignments = table.tag->alignments;
    // The parser gives every table its columns' alignments; one without them is
    // written as one column.
    std::size_t columns = std::max<std::size_t>(alignments.size(), 1);
    auto widths = column_widths(table, columns, writer.text_width);
    // One and a half times the body character height, plus 282 to match the 141 above and 141
    // below in CellMargins: a height of 1000 gives 1782.
    std::int32_t row_height = std::int32_t(std::int64_t(writer.body_char.height) * 3 / 2 + 282);

    std::string rows;
    std::size_t row_count = 0;
    bool first = true;
    for (std::size_t r = 0; r < table.children.size(); ++r) {
        const auto& row = table.children[r];
        if (!row.element)
            continue;
        // The first element row is the head, even when other nodes stand before it, since those
        // are skipped before the flag is cleared.
        bool head = first;
        first = false;
        rows += "<hp:tr>";
        for (std::size_t c = 0; c < row.children.size() && c < columns; ++c) {
            const auto& cell = row.children[c];
            if (!cell.element)
                continue;
            HwpxParaProperty property;
            property.align = cell_alignment(alignments, c);
            property.line_spacing_value = 130;
            property.break_non_latin_word = writer.non_latin_break;
            std::uint64_t para_pr = intern_hwpx_para_property(writer.registry, property);
            HwpxCharStyle style = writer.body_char;
            style.bold = head;
            std::string runs;
            // A cell that holds just a hard break is written with an empty paragraph instead of a
            // blank extra line.
            bool only_break = cell.children.size() == 1 && cell.children[0].is_leaf(EventKind::HardBreak);
            if (!only_break)
                TRY(hwpx_paragraph(writer, cell.children, style, {}, runs));
            std::string paragraph;
            append_hwpx_paragraph(paragraph, writer.take_id(), para_pr, hwpx_style::Normal, runs);
            append_cell(rows, paragraph, head, c, r, widths[c], row_height);
        }
        rows += "</hp:tr>";
        ++row_count;
    }

    std::uint64_t id = writer.take_id();
    // The product is formed in 64 bits and clamped, so a very long table cannot overflow the
    // 32-bit height.
    std::int32_t height = std::int32_t(std::clamp<std::int64_t>(std::int64_t(row_height) * std::int64_t(row_count), INT32_MIN, INT32_MAX));
    HwpxParagraph entry;
    entry.runs = R"(<hp:run charPrIDRef=")" + std::to_string(intern_hwpx_char_property(writer, writer.body_char, {})) + R"(">)";
    entry.runs += R"(<hp:tbl id=")" + std::to_string(id)
        + R"(" zOrder="0" numberingType="TABLE" textWrap="TOP_AND_BOTTOM" textFlow="BOTH_SIDES" lock="0" dropcapstyle="None" pageBreak="CELL" repeatHeader="1" rowCnt=")"
        + std::to_string(row_count) + R"(" colCnt=")" + std::to_string(columns)
        + R"(" cellSpacing="0" borderFillIDRef="3" noAdjust="0"><hp:sz width=")" + std::to_string(writer.text_width)
        + R"(" widthRelTo="ABSOLUTE" height=")" + std::to_string(height)
        + R"(" heightRelTo="ABSOLUTE" protect="0"/><hp:pos treatAsChar="0" affectLSpacing="0" flowWithText="1" allowOverlap="0" holdAnchorAndSO="0" vertRelTo="PARA" horzRelTo="COLUMN" vertAlign="TOP" horzAlign="LEFT" vertOffset="0" horzOffset="0"/><hp:outMargin left="0" right="0" top="0" bottom="283"/><hp:inMargin )";
    entry.runs += CellMargins;
    entry.runs += "/>";
    entry.runs += rows;
    entry.runs += "</hp:tbl></hp:run>";

    // This property belongs to the paragraph that carries the table and follows the template's
    // line spacing, while the cell paragraphs above use a fixed 130.
    HwpxParaProperty property;
    apply_template_line_spacing(writer, property);
    property.break_non_latin_word = writer.non_latin_break;
    entry.para_pr = intern_hwpx_para_property(writer.registry, property);
    entry.style = hwpx_style::Normal;
    return entry;
}

}
