/*
 * Writes a stream of parser events as Markdown, one event at a time. Block starts push containers
 * such as quotes and items on a stack, and `start_line` puts the prefixes of all open containers
 * before the first text of a line. Inline writes go through `sink`, which is the output or, inside
 * a table cell, the cell's own buffer. Code blocks and table rows are gathered and written at
 * their end, when the fence length or the cells are known. Events must come in document order with
 * starts and ends paired, and link definitions wait for `finish`.
 */
#include "markdown/markdown_writer.h"

#include <algorithm>

#include "markdown/scanners.h"

namespace kavelu::markdown {

namespace {

size_t longest_run(std::string_view s, char c)
{
    size_t best = 0, run = 0;
    for (char x : s) {
        run = x == c ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

}

// The caller owns `out`, which must outlive the writer. The writer remembers positions in it (the
// heading, the last hard break, the line's text, open links), so nothing else may change it
// between events.
MarkdownWriter::MarkdownWriter(std::string& out, WriterSettings settings)
    : m_out(out)
    , m_settings(settings)
{
}

std::string& MarkdownWriter::sink()
{
    return m_in_table ? m_cell : m_out;
}

// Does nothing once the line has begun, so it can be called before every write. Prefixes go
// outermost first, and a container's first prefix is used once: with "> " for quotes, an item in a
// quote opens with "> - " and goes on with ">   ". In a table cell nothing is written, since the
// row gets its prefixes when it is written whole.
void MarkdownWriter::start_line()
{
    if (!m_at_line_start || m_in_table)
        return;
    for (auto& c : m_stack) {
        if (c.first_pending) {
            m_out += c.first_prefix;
            c.first_pending = false;
        } else {
            m_out += c.prefix;
        }
    }
    m_at_line_start = false;
    m_line_fresh = true;
    // The text starts after the prefixes. `keep_line_end_spaces` stops here, so a prefix's own
    // spaces are not taken for the text's.
    m_line_text_from = m_out.size();
}

void MarkdownWriter::newline()
{
    m_out += '\n';
    m_at_line_start = true;
}

// Needs the output to stand at a line start. The prefixes stop at the first container whose marker
// is still unwritten, as a blank line must not use up that marker. Trailing spaces go, so a quote
// gives ">" and an item's indent an empty line.
void MarkdownWriter::blank_line()
{
    std::string prefix;
    for (const auto& c : m_stack) {
        if (c.first_pending)
            break;
        prefix += c.prefix;
    }
    while (!prefix.empty() && prefix.back() == ' ')
        prefix.pop_back();
    m_out += prefix;
    m_out += '\n';
    m_at_line_start = true;
}

// Blocks of one container are parted by a blank line. The bare text of a tight item does not come
// through here, so a nested list after it finds `blocks` at 0 and follows on the next line, which
// keeps the outer list tight.
void MarkdownWriter::begin_block()
{
    if (m_after_task_marker) {
        // The item's first paragraph goes on with the marker's line.
        m_after_task_marker = false;
        // Counted although nothing is written, or the item's second block would miss its blank
        // line.
        if (!m_stack.empty())
            ++m_stack.back().blocks;
        return;
    }
    if (!m_at_line_start)
        newline();
    if (m_stack.empty()) {
        if (!m_out.empty())
            blank_line();
        return;
    }
    Container& c = m_stack.back();
    if (c.blocks > 0)
        blank_line();
    ++c.blocks;
}

// Spaces and tabs that end a line of a paragraph or heading are dropped by the
// reader: the text's own are written as character references.
void MarkdownWriter::keep_line_end_spaces()
{
    // A cell's text lies in `m_cell`, not at the end of `m_out`, and at a line start there is no
    // text to look at.
    if (m_at_line_start || m_in_table)
        return;
    size_t end = m_out.size();
    size_t from = end;
    while (from > m_line_text_from && (m_out[from - 1] == ' ' || m_out[from - 1] == '\t'))
        --from;
    if (from == end)
        return;
    // An "a" followed by a space and a tab ends up as "a&#32;&#9;".
    std::string tail = m_out.substr(from);
    m_out.resize(from);
    for (char c : tail)
        m_out += c == ' ' ? "&#32;" : "&#9;";
}

// Whether the line written so far holds nothing but `<br>` breaks, or nothing at all.
bool MarkdownWriter::line_holds_only_breaks() const
{
    // The start is capped because `substr` throws when it lies past the end.
    std::string_view line = std::string_view(m_out).substr(std::min(m_line_text_from, m_out.size()));
    while (line.starts_with("<br>"))
        line.remove_prefix(4);
    return line.empty();
}

// A heading whose text holds a line break is written as a setext heading, which can
// hold one: the "#" marker goes, and the first line is escaped as a paragraph's would
// be. Levels 3 to 6 have no setext form; their breaks are written as spaces.
void MarkdownWriter::heading_to_setext()
{
    m_heading_setext = true;
    // Takes the "#" signs and the space after them: two characters for level 1, three for level 2.
    // The line's text then starts where the marker stood, which `keep_line_end_spaces`, called
    // next, relies on.
    m_out.erase(m_heading_at, size_t(m_heading_level) + 1);
    m_line_text_from = m_heading_at;
    size_t at = m_heading_at;
    if (at >= m_out.size())
        return;
    // Text after a "#" marker was written without the escapes of a line start, so its first
    // character gets them now. Signs that `write_text` escapes everywhere need nothing more. With
    // a number it is the sign after it that counts: "1. a" becomes "1\. a", which cannot open a
    // list.
    char c = m_out[at];
    if (c == ' ' || c == '\t') {
        m_out.replace(at, 1, c == ' ' ? "&#32;" : "&#9;");
    } else if (c == '-' || c == '+' || c == '=') {
        m_out.insert(at, 1, '\\');
    } else if (is_ascii_digit(c)) {
        size_t j = at;
        while (j < m_out.size() && is_ascii_digit(m_out[j]))
            ++j;
        if (j < m_out.size() && (m_out[j] == '.' || m_out[j] == ')'))
            m_out.insert(j, 1, '\\');
    }
}

// Escapes the text so that it does not read as markup. Some signs are escaped wherever they stand;
// others, such as "-" or a space, matter just at the start of a line, which `m_line_fresh` marks
// for one character.
void MarkdownWriter::write_text(std::string_view text)
{
    start_line();
    std::string& o = sink();
    // The number that opened the line may have ended the last text, with its "." or ")" coming
    // first in this one: "1" and then ". a" give "1\. a".
    bool after_digits = m_after_line_digits;
    m_after_line_digits = false;
    if (after_digits && !text.empty() && (text[0] == '.' || text[0] == ')'))
        o += '\\';
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool fresh = m_line_fresh && !m_in_table;
        m_line_fresh = false;
        // "#" and ">" are escaped wherever they stand, below.
        if (fresh && (c == '-' || c == '+' || c == '=' || c == ' ' || c == '\t')) {
            if (c == ' ' || c == '\t') {
                o += "&#" + std::to_string(int(c)) + ";";
                continue;
            }
            o += '\\';
        } else if (fresh && is_ascii_digit(c)) {
            // The number is copied at once, since the sign after it decides: "12) a" gives "12\)
            // a". When the text ends with the digits, the flag leaves the question to the next
            // call.
            size_t j = i;
            while (j < text.size() && is_ascii_digit(text[j]))
                ++j;
            o.append(text.substr(i, j - i));
            m_after_line_digits = j == text.size();
            if (j < text.size() && (text[j] == '.' || text[j] == ')')) {
                o += '\\';
                o += text[j];
                ++j;
            }
            // The loop's own step then moves on to `j`.
            i = j - 1;
            continue;
        }
        switch (c) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '&': case '|':
        case '~': case '$': case '^': case '!': case '#':
            o += '\\';
            o += c;
            break;
        default:
            o += c;
        }
    }
}

void MarkdownWriter::write_code_span(std::string_view code)
{
    start_line();
    std::string& o = sink();
    // A fence one longer than any run inside cannot be closed early: code with two backticks in a
    // row gets three.
    size_t fence = longest_run(code, '`') + 1;
    o.append(fence, '`');
    // A reader takes one space off each end when both ends have one and the code is not all
    // spaces. Such code gets one more on each side, and code of spaces alone is left as it is. A
    // backtick at either end needs the space so as not to join the fence.
    bool pad = code.empty() || code.front() == '`' || code.back() == '`'
        || (code.front() == ' ' && code.back() == ' ' && code.find_first_not_of(' ') != std::string_view::npos);
    if (pad)
        o += ' ';
    o.append(code);
    if (pad)
        o += ' ';
    o.append(fence, '`');
    m_line_fresh = false;
}

namespace {

// Serves inline links and definitions alike. Spaces, parentheses and an empty target call for the
// angle form: "a b" is written "<a b>", an empty one "<>". A destination cannot run over a line
// end, so a line feed becomes "%0A".
void write_dest_and_title(std::string& o, std::string_view dest, std::string_view title)
{
    bool angle = dest.empty() || dest.find_first_of(" ()<>\t") != std::string_view::npos;
    if (angle)
        o += '<';
    for (char c : dest) {
        if (c == '<' || c == '>' || c == '\\' || (!angle && (c == '(' || c == ')')))
            o += '\\';
        if (c == '\n')
            o += "%0A";
        else
            o += c;
    }
    if (angle)
        o += '>';
    if (!title.empty()) {
        o += " \"";
        for (char c : title) {
            if (c == '"' || c == '\\')
                o += '\\';
            o += c;
        }
        o += '"';
    }
}

}

void MarkdownWriter::write_destination(const Tag& tag)
{
    std::string& o = sink();
    o += "](";
    write_dest_and_title(o, tag.dest_url, tag.title);
    o += ')';
}

// Closes what `start` opened with a bracket; the text between is already in the sink. A label
// unfit for a reference falls back to the inline form. The starts are a stack because an image can
// sit inside a link, so one is popped whichever form is written.
void MarkdownWriter::write_link_end(const Tag& tag)
{
    size_t start = m_link_starts.empty() ? 0 : m_link_starts.back();
    if (!m_link_starts.empty())
        m_link_starts.pop_back();
    using enum LinkType;
    bool reference = m_settings.reference_links
        && (tag.link_type == Reference || tag.link_type == Collapsed || tag.link_type == Shortcut);
    std::string label;
    if (reference && tag.link_type == Reference) {
        label = std::string(tag.id);
    } else if (reference) {
        // A collapsed or shortcut reference is matched by the text as written.
        std::string& o = sink();
        // `start` lies just after the opening bracket, so this is the link's text with its
        // escapes: the text a*b gives the label a\*b. Text over several lines may hold container
        // prefixes too and is not used as a label.
        label = start < o.size() ? o.substr(start) : std::string();
        if (label.find('\n') != std::string::npos || label.empty())
            reference = false;
    }
    // An explicit label is written without escapes, and a bare bracket in it could end it too
    // soon.
    if (label.find_first_of("[]\n") != std::string::npos && tag.link_type == Reference)
        reference = false;
    if (!reference) {
        write_destination(tag);
        return;
    }
    std::string& o = sink();
    o += ']';
    if (tag.link_type == Reference) {
        o += '[';
        o += label;
        o += ']';
    } else if (tag.link_type == Collapsed) {
        o += "[]";
    }
    // One definition is kept for each label, compared byte for byte, and the first one met stays.
    for (const auto& d : m_definitions)
        if (d.label == label)
            return;
    m_definitions.push_back({ label, std::string(tag.dest_url), std::string(tag.title) });
}

// `feed` does not call this: with `reference_links` on, the caller must do so after the last
// event, or the references are left without their definitions.
void MarkdownWriter::finish()
{
    if (m_definitions.empty())
        return;
    if (!m_out.empty() && m_out.back() != '\n')
        m_out += '\n';
    for (const auto& d : m_definitions) {
        // For the first definition this line feed makes a blank line, as a definition cannot
        // interrupt a paragraph; for the later ones it ends the line before.
        m_out += "\n[";
        m_out += d.label;
        m_out += "]: ";
        write_dest_and_title(m_out, d.dest, d.title);
    }
    m_out += '\n';
}

void MarkdownWriter::start(const Tag& tag)
{
    // True when a list has just ended. It is kept for another list that starts right there, and
    // any other start clears it.
    bool after_list = m_last_was_list;
    m_last_was_list = false;
    if (tag.kind == TagKind::List)
        m_last_was_list = after_list;
    switch (tag.kind) {
    case TagKind::Paragraph:
        // Only the items of loose lists hold paragraphs.
        if (m_stack.size() >= 2 && m_stack.back().kind == TagKind::Item)
            m_stack[m_stack.size() - 2].loose = true;
        begin_block();
        break;
    case TagKind::Heading:
        begin_block();
        start_line();
        m_heading_level = tag.level;
        // Taken after the prefixes, so `heading_to_setext` can cut out the marker and leave them
        // in place.
        m_heading_at = m_out.size();
        m_heading_setext = false;
        m_out.append(tag.level, '#');
        m_out += ' ';
        m_line_fresh = false;
        m_line_text_from = m_out.size();
        break;
    case TagKind::BlockQuote:
        begin_block();
        m_stack.push_back({TagKind::BlockQuote, std::string(m_settings.quote_prefix), std::string(m_settings.quote_prefix), false});
        if (tag.alert != AlertKind::None) {
            // Indexed by the value of `AlertKind`, so the order here must be the enum's.
            static constexpr std::string_view markers[] = {"", "[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]", "[!CAUTION]"};
            start_line();
            m_out += markers[size_t(tag.alert)];
            newline();
            m_stack.back().blocks = 0;
        }
        break;
    case TagKind::CodeBlock:
        begin_block();
        m_in_code = true;
        m_code.clear();
        m_code_info = std::string(tag.info);
        // A fenced block stays fenced, and an indented one stays indented only when
        // `indented_code` is set.
        m_code_fenced = tag.fenced || !m_settings.indented_code;
        break;
    case TagKind::HtmlBlock:
        begin_block();
        m_in_html_block = true;
        break;
    case TagKind::List:
        begin_block();
        // Two lists in a row would read as one unless their markers differ.
        m_list_marker = m_last_was_list && m_list_marker == 0 && m_last_list_ordered == tag.start.has_value() ? 1 : 0;
        m_stack.push_back({TagKind::List, "", "", false, 0, false, tag.start.value_or(1), tag.start.has_value()});
        // Kept with the list because a nested one overwrites `m_list_marker`; the end tag puts it
        // back. Lists in a row thus alternate: "-", "*", "-" with "-" as the bullet, or "1.",
        // "1)", "1." when numbered.
        m_stack.back().marker = m_list_marker;
        break;
    case TagKind::Item: {
        Container& list = m_stack.back();
        if (!m_at_line_start)
            newline();
        // A paragraph starting in an item marks its list loose, so the items after it are set off
        // by a blank line. A tight list gets none.
        if (list.blocks > 0 && list.loose)
            blank_line();
        ++list.blocks;
        char other = m_settings.bullet == '*' ? '-' : '*';
        // The number goes up with each item unless `same_item_number` is set: a list from 9 gives
        // "9. " and then "10. ".
        std::string marker = list.ordered
            ? std::to_string(m_settings.same_item_number ? list.number : list.number++) + (list.marker ? ") " : ". ")
            : std::string(1, list.marker ? other : m_settings.bullet) + " ";
        // Later lines are indented by the marker's own width, two spaces under "- " and four under
        // "10. ", or the reader would not take them as the item's.
        m_stack.push_back({TagKind::Item, std::string(marker.size(), ' '), marker, true});
        break;
    }
    case TagKind::FootnoteDefinition:
        begin_block();
        m_stack.push_back({TagKind::FootnoteDefinition, "    ", "[^" + std::string(tag.info) + "]: ", true});
        break;
    case TagKind::DefinitionList:
    case TagKind::DefinitionListTitle:
    case TagKind::DefinitionListDefinition:
        begin_block();
        if (tag.kind == TagKind::DefinitionListDefinition) {
            start_line();
            m_out += ": ";
        }
        break;
    case TagKind::Table:
        begin_block();
        m_alignments.assign(tag.alignments.begin(), tag.alignments.end());
        break;
    case TagKind::TableHead:
    case TagKind::TableRow:
        m_row.clear();
        break;
    case TagKind::TableCell:
        // From here `sink` is the cell and `start_line` writes nothing, until the cell's end
        // clears the flag.
        m_in_table = true;
        m_cell.clear();
        break;
    case TagKind::Emphasis:
        start_line();
        sink() += '*';
        break;
    case TagKind::Strong:
        start_line();
        sink() += "**";
        break;
    case TagKind::Strikethrough:
        start_line();
        sink() += "~~";
        break;
    case TagKind::Superscript:
        start_line();
        sink() += m_settings.html_sup_sub ? "<sup>" : "^";
        break;
    case TagKind::Subscript:
        start_line();
        sink() += m_settings.html_sup_sub ? "<sub>" : "~";
        break;
    case TagKind::Link:
    case TagKind::Image:
        start_line();
        if (tag.kind == TagKind::Link && (tag.link_type == LinkType::Autolink || tag.link_type == LinkType::Email)) {
            sink() += '<';
            // The address is written whole here. `m_autolink` makes `feed` pass over the link's
            // text, which would repeat it, and tells the end tag that nothing is left to close.
            sink() += tag.dest_url;
            sink() += '>';
            m_autolink = true;
            break;
        }
        sink() += tag.kind == TagKind::Image ? "![" : "[";
        // A position in the sink, not always in `m_out`: a link opens and closes within one cell
        // or outside any, so both ends look at the same buffer.
        m_link_starts.push_back(sink().size());
        m_line_fresh = false;
        break;
    case TagKind::MetadataBlock:
        m_in_metadata = true;
        m_metadata_kind = tag.metadata;
        m_out += tag.metadata == MetadataKind::PlusesStyle ? "+++\n" : "---\n";
        break;
    }
}

// No cell may be open when this is called, or `start_line` would leave out the containers'
// prefixes.
void MarkdownWriter::write_table_row(const std::vector<std::string>& cells)
{
    start_line();
    m_out += '|';
    for (const auto& c : cells) {
        m_out += ' ';
        m_out += c;
        m_out += " |";
    }
    newline();
}

void MarkdownWriter::end(const Tag& tag)
{
    if (tag.kind != TagKind::List && tag.kind != TagKind::Item)
        m_last_was_list = false;
    switch (tag.kind) {
    case TagKind::Paragraph:
        keep_line_end_spaces();
        if (!m_at_line_start)
            newline();
        break;
    case TagKind::Heading:
        keep_line_end_spaces();
        if (!m_at_line_start)
            newline();
        // Only levels 1 and 2 become setext headings, so a level other than 1 is 2 here. The
        // underline is a line of its own and needs the prefixes as well.
        if (m_heading_setext) {
            start_line();
            m_out += tag.level == 1 ? "===" : "---";
            newline();
        }
        m_heading_level = 0;
        m_heading_setext = false;
        break;
    case TagKind::BlockQuote:
    case TagKind::FootnoteDefinition:
        if (!m_at_line_start)
            newline();
        // A quote with nothing in it is still a quote: its bare marker line keeps it.
        if (tag.kind == TagKind::BlockQuote && tag.alert == AlertKind::None && m_stack.back().blocks == 0) {
            start_line();
            while (!m_out.empty() && m_out.back() == ' ')
                m_out.pop_back();
            newline();
        }
        m_stack.pop_back();
        break;
    case TagKind::CodeBlock: {
        m_in_code = false;
        if (!m_code_fenced) {
            // Four spaces before each line; blank lines keep only the prefix.
            size_t pos = 0;
            // Code that ends in a line feed leaves `pos` at its size, so no blank line is added
            // after the last one.
            while (pos < m_code.size()) {
                size_t nl = m_code.find('\n', pos);
                size_t end = nl == std::string::npos ? m_code.size() : nl;
                start_line();
                if (end > pos) {
                    m_out += "    ";
                    m_out.append(m_code, pos, end - pos);
                } else {
                    while (!m_out.empty() && m_out.back() == ' ')
                        m_out.pop_back();
                }
                newline();
                pos = end + 1;
            }
            break;
        }
        // The fence is longer than any run of backticks in the code.
        std::string fence(std::max<size_t>(m_settings.code_fence, longest_run(m_code, '`') + 1), '`');
        start_line();
        m_out += fence;
        m_out += m_code_info;
        newline();
        size_t pos = 0;
        while (pos < m_code.size()) {
            size_t nl = m_code.find('\n', pos);
            size_t end = nl == std::string::npos ? m_code.size() : nl;
            start_line();
            m_out.append(m_code, pos, end - pos);
            newline();
            pos = end + 1;
        }
        start_line();
        m_out += fence;
        newline();
        break;
    }
    case TagKind::HtmlBlock:
        if (!m_at_line_start)
            newline();
        m_in_html_block = false;
        break;
    case TagKind::List:
        if (!m_at_line_start)
            newline();
        m_list_marker = m_stack.back().marker;
        m_last_list_ordered = m_stack.back().ordered;
        m_stack.pop_back();
        m_last_was_list = true;
        return;
    case TagKind::Item: {
        if (!m_at_line_start)
            newline();
        m_stack.pop_back();
        break;
    }
    case TagKind::TableCell:
        m_in_table = false;
        m_row.push_back(m_cell);
        break;
    case TagKind::TableHead: {
        write_table_row(m_row);
        // The delimiter row has as many cells as the head, with "---" where no alignment is given:
        // left, centre and none yield "| :-- | :-: | --- |".
        std::vector<std::string> delimiter;
        for (size_t i = 0; i < m_row.size(); ++i) {
            Alignment a = i < m_alignments.size() ? m_alignments[i] : Alignment::None;
            delimiter.push_back(a == Alignment::Left ? ":--" : a == Alignment::Center ? ":-:" : a == Alignment::Right ? "--:" : "---");
        }
        write_table_row(delimiter);
        break;
    }
    case TagKind::TableRow:
        write_table_row(m_row);
        break;
    case TagKind::Emphasis: sink() += '*'; break;
    case TagKind::Strong: sink() += "**"; break;
    case TagKind::Strikethrough: sink() += "~~"; break;
    case TagKind::Superscript: sink() += m_settings.html_sup_sub ? "</sup>" : "^"; break;
    case TagKind::Subscript: sink() += m_settings.html_sup_sub ? "</sub>" : "~"; break;
    case TagKind::Link:
    case TagKind::Image:
        if (m_autolink) {
            m_autolink = false;
            break;
        }
        write_link_end(tag);
        break;
    case TagKind::MetadataBlock:
        m_in_metadata = false;
        m_out += m_metadata_kind == MetadataKind::PlusesStyle ? "+++\n" : "---\n";
        m_at_line_start = true;
        if (!m_stack.empty())
            ++m_stack.back().blocks;
        break;
    default:
        break;
    }
}

void MarkdownWriter::feed(const Event& e)
{
    // Metadata text is copied without escapes, and any other event is dropped until the block's
    // own end.
    if (m_in_metadata) {
        if (e.kind == EventKind::Text) {
            m_out += e.text;
            if (!e.text.empty() && e.text.back() != '\n')
                m_out += '\n';
            return;
        }
        if (!(e.kind == EventKind::End && e.tag.kind == TagKind::MetadataBlock))
            return;
    }
    if (m_autolink && e.kind == EventKind::Text)
        return;
    // The position is of use just to a break that directly follows the hard break; after anything
    // else, cutting back to it would lose what was written since.
    if (e.kind != EventKind::SoftBreak && e.kind != EventKind::HardBreak)
        m_hard_break_at = std::string::npos;
    if (e.kind != EventKind::Start && e.kind != EventKind::End)
        m_last_was_list = false;
    // The mark lasts for the next event alone. A loose item's paragraph uses it to stay on the
    // line, as in "- [x] a"; in a tight item the text simply follows.
    if (!(e.kind == EventKind::Start && e.tag.kind == TagKind::Paragraph))
        m_after_task_marker = false;
    switch (e.kind) {
    case EventKind::Start:
        start(e.tag);
        break;
    case EventKind::End:
        end(e.tag);
        break;
    case EventKind::Text:
        if (m_in_code) {
            m_code += e.text;
            break;
        }
        write_text(e.text);
        break;
    case EventKind::Code:
        write_code_span(e.text);
        break;
    case EventKind::InlineMath:
        start_line();
        sink() += '$';
        sink() += e.text;
        sink() += '$';
        break;
    case EventKind::DisplayMath:
        start_line();
        sink() += "$$";
        sink() += e.text;
        sink() += "$$";
        break;
    case EventKind::Html: {
        size_t pos = 0;
        // Goes line by line so that each one gets the containers' prefixes.
        while (pos < e.text.size()) {
            size_t nl = e.text.find('\n', pos);
            size_t end = nl == std::string_view::npos ? e.text.size() : nl;
            start_line();
            m_out.append(e.text.substr(pos, end - pos));
            newline();
            pos = end + 1;
        }
        break;
    }
    case EventKind::InlineHtml:
        start_line();
        sink() += e.text;
        break;
    case EventKind::FootnoteReference:
        start_line();
        sink() += "[^";
        sink() += e.text;
        sink() += ']';
        break;
    case EventKind::SoftBreak:
    case EventKind::HardBreak:
        if (m_in_table || m_heading_level > 2) {
            sink() += ' ';
            break;
        }
        if (m_heading_level > 0 && !m_heading_setext)
            heading_to_setext();
        // A hard break ends its line, so a break right after it would write an empty
        // line, which ends the paragraph: that hard break is written as `<br>` instead,
        // which breaks the line without ending it.
        if (m_hard_break_at != std::string::npos && m_at_line_start) {
            // Two hard breaks after "a", written with backslashes: the first gives "a\" and a line
            // feed, the second cuts both off, leaves "a<br>", and then adds its own "\" and line
            // feed.
            m_out.resize(m_hard_break_at);
            m_out += "<br>";
            m_at_line_start = false;
        }
        m_hard_break_at = std::string::npos;
        // Spaces of the text before the break would read as part of the break.
        keep_line_end_spaces();
        if (e.kind == EventKind::SoftBreak) {
            newline();
            break;
        }
        // Inside HTML a line-end break means nothing; on a line with nothing before it,
        // it would leave a blank line; and a line that starts with `<br>` alone reads as
        // HTML: there the break is HTML's, and the line goes on.
        if (m_in_html_block || m_at_line_start || line_holds_only_breaks()) {
            // No position is noted for this break: it did not end its line, so a break after it
            // has nothing to cut back.
            start_line();
            m_out += "<br>";
            break;
        }
        m_hard_break_at = m_out.size();
        if (m_settings.hard_break_spaces) {
            m_out += "  ";
        } else {
            m_out += '\\';
        }
        newline();
        break;
    case EventKind::Rule:
        begin_block();
        start_line();
        m_out += m_settings.rule;
        newline();
        break;
    case EventKind::TaskListMarker:
        // Writes the item's marker first when the line has not begun, so the box comes after it.
        start_line();
        m_out += e.checked ? "[x] " : "[ ] ";
        m_after_task_marker = true;
        return;
    }
}

// Uses the writer's default settings; no events give an empty text.
std::string write_markdown(std::span<const Event> events)
{
    std::string out;
    MarkdownWriter writer(out);
    for (const auto& e : events)
        writer.feed(e);
    return out;
}

}
