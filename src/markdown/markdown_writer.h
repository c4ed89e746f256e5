#pragma once

#include <span>
#include <string>
#include <vector>

#include "markdown/event.h"

namespace kavelu::markdown {

/// The forms a writer chooses where Markdown offers several. The defaults are the
/// plain CommonMark ones.
struct WriterSettings {
    /// The shortest fence of a fenced code block.
    size_t code_fence = 3;
    /// The first bullet list's marker ('-' or '*'); a list right after a list takes the other.
    char bullet = '-';
    /// Every item of an ordered list carries the list's first number.
    bool same_item_number = false;
    std::string_view rule = "***";
    /// A hard break as two spaces before the line feed, else as a backslash.
    bool hard_break_spaces = false;
    /// Superscript and subscript as the HTML tags, else as "^" and "~".
    bool html_sup_sub = false;
    std::string_view quote_prefix = "> ";
    /// Indented code blocks written indented, else every code block fenced.
    bool indented_code = false;
    /// Reference links and pictures written as references, their definitions after
    /// the text (`finish`); else every link is written inline.
    bool reference_links = false;
};

/// Writes events back as Markdown (CommonMark with the extensions' syntax) that reads
/// as the same events: text is escaped where the parser would take it for syntax,
/// code spans and fences are made longer than any backtick run they hold.
class MarkdownWriter {
public:
    explicit MarkdownWriter(std::string& out, WriterSettings settings = {});

    void feed(const Event& event);
    /// Appends the definitions of the reference links written, once each.
    void finish();

private:
    // Where the marker of the hard break that ended the last line begins, while
    // nothing but that break has been written since.
    size_t m_hard_break_at = std::string::npos;
    bool m_in_html_block = false;
    struct Container {
        TagKind kind;
        std::string prefix;
        std::string first_prefix;
        bool first_pending = false;
        size_t blocks = 0;
        bool loose = false;
        uint64_t number = 0;
        bool ordered = false;
        int marker = 0;
    };

    std::string& sink();
    void start_line();
    void newline();
    bool line_holds_only_breaks() const;
    void blank_line();
    void begin_block();
    void keep_line_end_spaces();
    void heading_to_setext();
    void write_text(std::string_view text);
    void write_code_span(std::string_view code);
    void write_destination(const Tag& tag);
    void start(const Tag& tag);
    void end(const Tag& tag);
    void write_table_row(const std::vector<std::string>& cells);

    void write_link_end(const Tag& tag);

    std::string& m_out;
    WriterSettings m_settings;
    struct Definition {
        std::string label;
        std::string dest;
        std::string title;
    };
    std::vector<Definition> m_definitions;
    std::vector<size_t> m_link_starts;
    std::vector<Container> m_stack;
    bool m_at_line_start = true;
    bool m_line_fresh = true;
    // Where the current line's own text begins, after its prefixes and markers.
    size_t m_line_text_from = 0;
    // The open heading: its level, where its "#" marker stands, and whether a line
    // break has turned it into a setext heading.
    int m_heading_level = 0;
    size_t m_heading_at = 0;
    bool m_heading_setext = false;
    bool m_after_line_digits = false;
    std::vector<std::string> m_link_suffix;
    bool m_in_code = false;
    std::string m_code;
    std::string m_code_info;
    bool m_last_was_list = false;
    int m_list_marker = 0;
    bool m_last_list_ordered = false;
    bool m_code_fenced = true;
    bool m_after_task_marker = false;
    // Tables: each cell is written apart, then the row as a whole.
    bool m_in_table = false;
    std::string m_cell;
    std::vector<std::string> m_row;
    std::vector<Alignment> m_alignments;
    bool m_in_metadata = false;
    MetadataKind m_metadata_kind = MetadataKind::YamlStyle;
    bool m_autolink = false;
};

/// The Markdown of a list of events.
std::string write_markdown(std::span<const Event> events);

}
