#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/event.h"
#include "markdown/options.h"

namespace kavelu::markdown {

/// Writes events as HTML in CommonMark's reference forms (and the usual GitHub forms
/// for tables, task lists, strikethrough and footnotes, whose definitions are gathered
/// into one closing section in the order they were first referred to). Raw HTML of the
/// source passes through unchanged: the output is only as safe as its input.
class HtmlRenderer {
public:
    explicit HtmlRenderer(std::string& out);

    void feed(const Event& event);
    /// Writes what waits for the end (the footnote section).
    void finish();

private:
    void cr();
    void start(const Tag& tag);
    void end(const Tag& tag);
    std::string& sink();

    std::string& m_out;
    size_t m_image_depth = 0;
    bool m_in_table_head = false;
    bool m_tbody_open = false;
    size_t m_cell_index = 0;
    std::vector<Alignment> m_alignments;
    bool m_in_metadata = false;

    struct Footnote {
        std::string body;
        std::string label;
        size_t number = 0;
        size_t references = 0;
    };
    std::map<std::string, Footnote> m_footnotes;
    std::vector<std::string> m_footnote_order;
    std::string* m_footnote_body = nullptr;
    std::string m_footnote_label;
};

/// The HTML of a Markdown text.
std::string render_html(std::string_view markdown, Option options);

void escape_html(std::string& out, std::string_view text);
/// A link destination made safe for an attribute: bytes outside the URL set
/// percent-encoded (existing escapes kept), then HTML-escaped.
void escape_url(std::string& out, std::string_view url);

}
