/*
 * Judges how deep markup nests without building a tree, by reading its tags and keeping a stack of
 * open elements that follows the main HTML rules for implied ends. The run method finds each tag
 * and passes it to start_tag or end_tag, which push and pop. When the stack is at the limit,
 * further elements are tracked by name in an overflow list instead. One entry point stops at the
 * first such element and answers yes or no; the other reads on and rewrites the tags beyond the
 * limit as visible text.
 */
#include "html/markup_depth.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <gumbo.h>

namespace kavelu::html {

namespace {

// Includes GUMBO_TAG_LAST itself, so every tag value, the unknown tag among them, can index the
// arrays.
constexpr std::size_t TagCount = GUMBO_TAG_LAST + 1;

// A set of tags as a table of flags: a lookup is one array read, which matters because scope
// searches ask for every element they pass.
struct TagSet {
    std::array<bool, TagCount> member {};
    TagSet(std::initializer_list<GumboTag> tags)
    {
        for (GumboTag t : tags)
            member[t] = true;
    }
    bool has(GumboTag tag) const { return member[tag]; }
};

// Elements without content. In HTML they are never pushed, as no end tag would take them off
// again; inside SVG or MathML this set is not consulted and only "/>" keeps an element from
// opening.
const TagSet void_tags { GUMBO_TAG_AREA, GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
    GUMBO_TAG_COL, GUMBO_TAG_EMBED, GUMBO_TAG_HR, GUMBO_TAG_IMG, GUMBO_TAG_IMAGE, GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN,
    GUMBO_TAG_LINK, GUMBO_TAG_META, GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE, GUMBO_TAG_TRACK, GUMBO_TAG_WBR };

// Start tags the body ignores.
const TagSet ignored_tags { GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_FRAMESET, GUMBO_TAG_FRAME };

// Elements whose text is read raw up to their end tag (outside foreign content).
const TagSet raw_text_tags { GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED,
    GUMBO_TAG_NOFRAMES, GUMBO_TAG_TEXTAREA, GUMBO_TAG_TITLE };

// Start tags that close an open paragraph.
const TagSet closes_paragraph { GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE,
    GUMBO_TAG_CENTER, GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIELDSET,
    GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_MAIN,
    GUMBO_TAG_MENU, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL,
    GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_PRE,
    GUMBO_TAG_LISTING, GUMBO_TAG_FORM, GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_PLAINTEXT,
    GUMBO_TAG_TABLE, GUMBO_TAG_HR, GUMBO_TAG_XMP };

// A heading's end tag closes whichever heading is open, so "</h2>" also ends an h1.
const TagSet headings { GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6 };
const TagSet cells { GUMBO_TAG_TD, GUMBO_TAG_TH };
const TagSet table_sections { GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT };
// End tags of these are looked up in table scope, so they cannot close a part of an outer table.
const TagSet table_parts { GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR,
    GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_COLGROUP };
const TagSet description_items { GUMBO_TAG_DD, GUMBO_TAG_DT };
// The two ruby sets differ by rtc alone: a new rb or rtc ends an open rtc, while a new rt or rp
// may stay inside it.
const TagSet ruby_parts { GUMBO_TAG_RB, GUMBO_TAG_RT, GUMBO_TAG_RP, GUMBO_TAG_RTC };
const TagSet ruby_texts { GUMBO_TAG_RB, GUMBO_TAG_RT, GUMBO_TAG_RP };

// Start tags that leave SVG or MathML content.
const TagSet breakout_tags { GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,
    GUMBO_TAG_CENTER, GUMBO_TAG_CODE, GUMBO_TAG_DD, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EM,
    GUMBO_TAG_EMBED, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
    GUMBO_TAG_HEAD, GUMBO_TAG_HR, GUMBO_TAG_I, GUMBO_TAG_IMG, GUMBO_TAG_LI, GUMBO_TAG_LISTING, GUMBO_TAG_MENU,
    GUMBO_TAG_META, GUMBO_TAG_NOBR, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PRE, GUMBO_TAG_RUBY, GUMBO_TAG_S,
    GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE, GUMBO_TAG_SUB, GUMBO_TAG_SUP,
    GUMBO_TAG_TABLE, GUMBO_TAG_TT, GUMBO_TAG_U, GUMBO_TAG_UL, GUMBO_TAG_VAR };

// Foreign elements whose content is HTML again.
const TagSet integration_points { GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE, GUMBO_TAG_MI,
    GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT, GUMBO_TAG_ANNOTATION_XML };

// Read only for end tags, where these are searched for in the default scope like the special
// elements.
const TagSet formatting_tags { GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
    GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE, GUMBO_TAG_STRONG, GUMBO_TAG_TT,
    GUMBO_TAG_U };

// The elements an unknown end tag does not look past.
const TagSet special_tags { GUMBO_TAG_ADDRESS, GUMBO_TAG_APPLET, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,
    GUMBO_TAG_BASE, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR,
    GUMBO_TAG_BUTTON, GUMBO_TAG_CAPTION, GUMBO_TAG_CENTER, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DD,
    GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EMBED, GUMBO_TAG_FIELDSET,
    GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_FORM, GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET,
    GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_HEAD,
    GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_HTML, GUMBO_TAG_IFRAME, GUMBO_TAG_IMG,
    GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN, GUMBO_TAG_LI, GUMBO_TAG_LINK, GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,
    GUMBO_TAG_MARQUEE, GUMBO_TAG_MENU, GUMBO_TAG_META, GUMBO_TAG_NAV, GUMBO_TAG_NOEMBED, GUMBO_TAG_NOFRAMES,
    GUMBO_TAG_NOSCRIPT, GUMBO_TAG_OBJECT, GUMBO_TAG_OL, GUMBO_TAG_P, GUMBO_TAG_PARAM, GUMBO_TAG_PLAINTEXT,
    GUMBO_TAG_PRE, GUMBO_TAG_SCRIPT, GUMBO_TAG_SECTION, GUMBO_TAG_SELECT, GUMBO_TAG_SOURCE, GUMBO_TAG_STYLE,
    GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TEMPLATE, GUMBO_TAG_TEXTAREA,
    GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TITLE, GUMBO_TAG_TR, GUMBO_TAG_TRACK, GUMBO_TAG_UL,
    GUMBO_TAG_WBR, GUMBO_TAG_XMP };

// Chooses which elements stop a search down the stack. A target beyond such an element counts as
// not open, which keeps a tag inside a table cell, for instance, from closing something around the
// table.
enum class Scope { Default, ListItem, Button, Table, Formatting };

const TagSet default_scope { GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
    GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE };
const TagSet table_scope { GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte characters pass
// unaltered.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// One open element. `foreign` marks SVG and MathML elements, and `integration` those among them
// whose content is read as HTML again; `integration` is never set without `foreign`.
struct Open {
    GumboTag tag;
    bool foreign;
    bool integration;
    /// The name in lower case, kept where the tag alone does not tell it.
    std::string name;
};

// Reads one text once: construct, run, then ask for the result. It keeps only a view of the text,
// which must outlive it.
class Reader {
public:
    Reader(std::string_view text, std::size_t limit, bool flatten)
        : m_text(text)
        , m_limit(limit)
        , m_flatten(flatten)
    {
    }

    /// Reads the whole text; when not flattening, stops at the first element too deep.
    void run();
    // Not the same as having changed the text: the mending of a form's end changes the output
    // without anything being too deep.
    bool went_deeper() const { return m_deeper; }
    // Nothing is returned when the text needs no change, so the caller can keep using its own.
    // Otherwise the rest after the last edit is appended and the buffer moved out, so this can be
    // called only once, after run.
    std::optional<std::string> flattened()
    {
        if (!m_changed)
            return std::nullopt;
        m_out.append(m_text.substr(m_copied));
        return std::move(m_out);
    }

private:
    std::size_t comment_end(std::size_t at) const;
    std::size_t tag_end(std::size_t at, bool& self_closing) const;
    std::size_t raw_text_end(std::size_t at, std::string_view name) const;

    void start_tag(std::size_t begin, GumboTag tag, std::string name, bool self_closing);
    void end_tag(std::size_t begin, GumboTag tag, const std::string& name);
    void start_html(std::size_t begin, GumboTag tag, std::string name);
    void end_html(std::size_t begin, GumboTag tag, const std::string& name);
    void mend_form_end(std::size_t begin);
    void open(std::size_t begin, GumboTag tag, std::string name, bool foreign);
    void overflow_start(std::size_t begin, std::string name, bool opens);
    void overflow_end(std::size_t begin, const std::string& name);

    // Looks at the innermost element alone: directly inside a foreignObject, say, the content is
    // HTML although an svg is still open further out.
    bool in_foreign() const { return !m_stack.empty() && m_stack.back().foreign && !m_stack.back().integration; }
    bool boundary(const Open& e, Scope scope) const;
    std::optional<std::size_t> find_in_scope(const TagSet& targets, Scope scope) const;
    std::optional<std::size_t> find_in_scope(GumboTag target, Scope scope) const;
    void pop_through(std::size_t index);
    void pop_top_while(const TagSet& tags);
    void close_paragraph();
    void textify(std::size_t begin);

    std::string_view m_text;
    std::size_t m_limit;
    bool m_flatten;
    bool m_deeper = false;
    bool m_changed = false;
    bool m_stopped = false;
    // The next byte to read. Handlers may move it forward, past raw text for example.
    std::size_t m_at = 0;
    std::vector<Open> m_stack;
    // How many entries of m_stack carry each tag, foreign ones included. It has to change with
    // every push and pop, or the shortcut in find_in_scope would miss open elements.
    std::array<std::size_t, TagCount> m_open_counts {};
    // Elements written as text, beyond the limit: their names and how many of each.
    std::vector<std::string> m_overflow;
    std::unordered_map<std::string, std::size_t> m_overflow_counts;
    std::string m_out;
    // Source bytes before this offset are already dealt with in m_out; each edit copies from here
    // up to its own place, so untouched stretches are copied in one go.
    std::size_t m_copied = 0;
};

std::size_t Reader::comment_end(std::size_t at) const
{
    // `at` is just after "<!--".
    if (m_text.substr(at, 1) == ">")
        return at + 1;
    // "<!-->" and "<!--->" are complete, empty comments. Without these two tests the search below
    // would run on to a later "-->" and hide the tags in between.
    if (m_text.substr(at, 2) == "->")
        return at + 2;
    // The search moves on by one dash, not two, so that "--->" is found: the first pair is
    // followed by a dash, the second by ">".
    for (std::size_t dash = m_text.find("--", at); dash != std::string_view::npos; dash = m_text.find("--", dash + 1)) {
        if (m_text.substr(dash + 2, 1) == ">")
            return dash + 3;
        if (m_text.substr(dash + 2, 2) == "!>")
            return dash + 4;
    }
    return std::string_view::npos;
}

// Returns the offset just after the tag's ">", or npos if the text ends inside the tag.
// `self_closing` is only ever set to true, so the caller must start it as false.
std::size_t Reader::tag_end(std::size_t at, bool& self_closing) const
{
    // `at` is just after the tag name: attributes, then ">" or "/>".
    std::size_t i = at;
    const std::size_t n = m_text.size();
    while (true) {
        while (i < n && is_blank(m_text[i]))
            ++i;
        if (i >= n)
            return std::string_view::npos;
        if (m_text[i] == '>')
            return i + 1;
        // A slash counts as self-closing only right before ">"; elsewhere it merely separates
        // attributes.
        if (m_text[i] == '/') {
            if (i + 1 < n && m_text[i + 1] == '>') {
                self_closing = true;
                return i + 2;
            }
            ++i;
            continue;
        }
        // An attribute name (its first character may be "="), then maybe a value.
        ++i;
        while (i < n && !is_blank(m_text[i]) && m_text[i] != '/' && m_text[i] != '>' && m_text[i] != '=')
            ++i;
        while (i < n && is_blank(m_text[i]))
            ++i;
        if (i >= n || m_text[i] != '=')
            continue;
        ++i;
        while (i < n && is_blank(m_text[i]))
            ++i;
        if (i < n && (m_text[i] == '"' || m_text[i] == '\'')) {
            // A quoted value may hold ">", as in title="a>b", so the reading jumps to the matching
            // quote. With no such quote the rest of the text belongs to the tag.
            std::size_t close = m_text.find(m_text[i], i + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 1;
            continue;
        }
        // A slash is part of an unquoted value, so <a href=x/> has the value "x/" and does not
        // count as self-closing.
        while (i < n && !is_blank(m_text[i]) && m_text[i] != '>')
            ++i;
    }
}

// Finds the end tag that ends raw text and returns the offset of its "</", not the one behind it,
// so that run reads the end tag as usual and pops the element. `name` must be in lower case, since
// only the text's side is lowered.
std::size_t Reader::raw_text_end(std::size_t at, std::string_view name) const
{
    for (std::size_t close = m_text.find("</", at); close != std::string_view::npos; close = m_text.find("</", close + 2)) {
        std::size_t after = close + 2 + name.size();
        if (after > m_text.size())
            return std::string_view::npos;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = lower(m_text[close + 2 + k]) == name[k];
        // The name must end here too: in a script, "</scripts>" matches the six letters but goes
        // on with "s", so it remains text.
        if (same && (after == m_text.size() || is_blank(m_text[after]) || m_text[after] == '/' || m_text[after] == '>'))
            return close;
    }
    return std::string_view::npos;
}

void Reader::mend_form_end(std::size_t begin)
{
    // Gumbo takes a `form` off its stack before it places the text read up to the end
    // tag, which so lands after the form; a comment there makes it place the text first
    // (the tree drops comments).
    if (!m_flatten)
        return;
    m_changed = true;
    // Copies up to the end tag and adds the comment; m_copied stays at the tag, which is copied
    // later with what follows.
    m_out.append(m_text.substr(m_copied, begin - m_copied));
    m_out += "<!---->";
    m_copied = begin;
}

// Takes the tag at `begin` out of the markup. When flattening, its "<" alone is replaced, so "<b>"
// becomes "&lt;b>" and a parser shows the tag as written; when only measuring, the reading stops
// instead.
void Reader::textify(std::size_t begin)
{
    m_deeper = true;
    m_changed = true;
    if (!m_flatten) {
        m_stopped = true;
        return;
    }
    m_out.append(m_text.substr(m_copied, begin - m_copied));
    m_out += "&lt;";
    m_copied = begin + 1;
}

bool Reader::boundary(const Open& e, Scope scope) const
{
    // Plain foreign elements stop no search. Integration points stop all but table searches.
    if (e.foreign)
        return e.integration && scope != Scope::Table;
    switch (scope) {
    case Scope::Default: return default_scope.has(e.tag);
    case Scope::ListItem: return default_scope.has(e.tag) || e.tag == GUMBO_TAG_OL || e.tag == GUMBO_TAG_UL;
    case Scope::Button: return default_scope.has(e.tag) || e.tag == GUMBO_TAG_BUTTON;
    case Scope::Table: return table_scope.has(e.tag);
    case Scope::Formatting:
        // A table is no boundary here but its cells and caption are: a link in a cell leaves a
        // link around the table open.
        return e.tag == GUMBO_TAG_HTML || e.tag == GUMBO_TAG_TD || e.tag == GUMBO_TAG_TH || e.tag == GUMBO_TAG_CAPTION
            || e.tag == GUMBO_TAG_APPLET || e.tag == GUMBO_TAG_MARQUEE || e.tag == GUMBO_TAG_OBJECT
            || e.tag == GUMBO_TAG_TEMPLATE;
    }
    return false;
}

// Gives the index of the innermost HTML element in `targets`, or nothing if a boundary comes
// first. The target is tested before the boundary, so an element that bounds its own scope, such
// as a table, can still be found.
std::optional<std::size_t> Reader::find_in_scope(const TagSet& targets, Scope scope) const
{
    for (std::size_t k = m_stack.size(); k-- > 0;) {
        const Open& e = m_stack[k];
        if (!e.foreign && targets.has(e.tag))
            return k;
        if (boundary(e, scope))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> Reader::find_in_scope(GumboTag target, Scope scope) const
{
    // Most searches are for an element that is not open at all.
    if (m_open_counts[target] == 0)
        return std::nullopt;
    for (std::size_t k = m_stack.size(); k-- > 0;) {
        const Open& e = m_stack[k];
        if (!e.foreign && e.tag == target)
            return k;
        if (boundary(e, scope))
            return std::nullopt;
    }
    return std::nullopt;
}

// Removes the entry at `index` and everything inside it. With five open elements and index 3,
// three remain.
void Reader::pop_through(std::size_t index)
{
    while (m_stack.size() > index) {
        --m_open_counts[m_stack.back().tag];
        m_stack.pop_back();
    }
}

// Ends elements only while they are innermost, unlike a scope search: an option below some other
// open element stays open.
void Reader::pop_top_while(const TagSet& tags)
{
    while (!m_stack.empty() && !m_stack.back().foreign && tags.has(m_stack.back().tag))
        pop_through(m_stack.size() - 1);
}

// Button scope means that a block inside a button leaves a paragraph around that button open.
void Reader::close_paragraph()
{
    if (auto p = find_in_scope(GUMBO_TAG_P, Scope::Button))
        pop_through(*p);
}

void Reader::open(std::size_t begin, GumboTag tag, std::string name, bool foreign)
{
    // The stack never grows past the limit: with a limit of 3, three nested elements are pushed
    // and the fourth goes to the overflow list.
    if (m_stack.size() >= m_limit) {
        overflow_start(begin, std::move(name), true);
        return;
    }
    bool integration = foreign && integration_points.has(tag);
    ++m_open_counts[tag];
    // Known HTML elements are told apart by tag, so their name is left empty to spare the memory;
    // foreign and unknown ones are matched by name later.
    m_stack.push_back({ tag, foreign, integration, tag == GUMBO_TAG_UNKNOWN || foreign ? std::move(name) : std::string() });
}

// `opens` is false for a tag with no content to wait for: it becomes text too, but no end tag is
// expected.
void Reader::overflow_start(std::size_t begin, std::string name, bool opens)
{
    textify(begin);
    if (!opens)
        return;
    // Must come before the push, which moves the name away.
    ++m_overflow_counts[name];
    m_overflow.push_back(std::move(name));
}

// While the overflow list is not empty, each end tag becomes text and m_stack stays as it is, even
// if the tag names an element there.
void Reader::overflow_end(std::size_t begin, const std::string& name)
{
    textify(begin);
    auto found = m_overflow_counts.find(name);
    // An end tag without a partner closes nothing, and the count tells so without a walk through a
    // possibly huge list.
    if (found == m_overflow_counts.end() || found->second == 0)
        return;
    // The element is open, so the walk stops at it; each name is popped once.
    while (!m_overflow.empty()) {
        // With b, i and u listed, "</i>" removes u and i and leaves b. Once the list is empty,
        // tags are read as markup again.
        std::string top = std::move(m_overflow.back());
        m_overflow.pop_back();
        --m_overflow_counts[top];
        if (top == name)
            break;
    }
}

void Reader::start_tag(std::size_t begin, GumboTag tag, std::string name, bool self_closing)
{
    // Inside an element that was turned into text, every further start tag becomes text as well,
    // void ones included, or markup would resume within it.
    if (!m_overflow.empty()) {
        bool foreign = in_foreign() && !breakout_tags.has(tag);
        bool opens = foreign ? !self_closing : !void_tags.has(tag) && !ignored_tags.has(tag);
        overflow_start(begin, std::move(name), opens);
        return;
    }
    if (in_foreign()) {
        if (!breakout_tags.has(tag)) {
            if (!self_closing)
                open(begin, tag, std::move(name), true);
            return;
        }
        // Leaves foreign content up to the nearest HTML element or integration point, then reads
        // the tag as HTML.
        while (in_foreign())
            pop_through(m_stack.size() - 1);
    }
    // An HTML start tag's "/>" closes nothing.
    start_html(begin, tag, std::move(name));
}

// The order matters: first the elements this tag implicitly ends are popped, then void tags leave,
// and only then is the new element pushed. Otherwise long lists of unclosed items would look
// deeply nested.
void Reader::start_html(std::size_t begin, GumboTag tag, std::string name)
{
    if (ignored_tags.has(tag))
        return;
    if (closes_paragraph.has(tag))
        close_paragraph();
    if (tag == GUMBO_TAG_LI) {
        // For "<ul><li>a<li>b" the second li finds the first at index 1, pops it and takes its
        // place, so the depth remains 2. A nested ul or ol stops the search and keeps the outer
        // item open.
        if (auto li = find_in_scope(GUMBO_TAG_LI, Scope::ListItem))
            pop_through(*li);
    } else if (description_items.has(tag)) {
        if (auto item = find_in_scope(description_items, Scope::Default))
            pop_through(*item);
    } else if (headings.has(tag)) {
        pop_top_while(headings);
    } else if (tag == GUMBO_TAG_OPTION) {
        pop_top_while(TagSet { GUMBO_TAG_OPTION });
    } else if (tag == GUMBO_TAG_OPTGROUP) {
        pop_top_while(TagSet { GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP });
    } else if (cells.has(tag)) {
        // Table scope ends at the nearest table, so a cell of an inner table does not close the
        // outer cell that holds it.
        if (auto cell = find_in_scope(cells, Scope::Table))
            pop_through(*cell);
    } else if (tag == GUMBO_TAG_TR) {
        // Popping the old row also removes a cell still open in it.
        if (auto row = find_in_scope(GUMBO_TAG_TR, Scope::Table))
            pop_through(*row);
    } else if (table_sections.has(tag)) {
        if (auto section = find_in_scope(TagSet { GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT }, Scope::Table))
            pop_through(*section);
    } else if (tag == GUMBO_TAG_A || tag == GUMBO_TAG_NOBR) {
        if (auto link = find_in_scope(tag, Scope::Formatting))
            pop_through(*link);
    } else if (tag == GUMBO_TAG_BUTTON || tag == GUMBO_TAG_SELECT) {
        if (auto same = find_in_scope(tag, Scope::Default))
            pop_through(*same);
    } else if (tag == GUMBO_TAG_RB || tag == GUMBO_TAG_RTC) {
        pop_top_while(ruby_parts);
    } else if (tag == GUMBO_TAG_RP || tag == GUMBO_TAG_RT) {
        pop_top_while(ruby_texts);
    }
    // Tested only after the implied ends, because a void tag can have them too: hr closes an open
    // paragraph.
    if (void_tags.has(tag))
        return;
    bool foreign = tag == GUMBO_TAG_SVG || tag == GUMBO_TAG_MATH;
    // open does not say whether it pushed the element, so the overflow size is compared. An
    // element turned into text has no raw content, and the reading must go on right after its tag.
    std::size_t depth_before = m_overflow.size();
    open(begin, tag, name, foreign);
    if (m_overflow.size() != depth_before || m_stopped)
        return;
    if (tag == GUMBO_TAG_PLAINTEXT) {
        // Everything after it is its text.
        m_at = m_text.size();
        return;
    }
    if (raw_text_tags.has(tag)) {
        // Tags inside scripts, styles and the like are skipped by moving to their end tag. Without
        // an end tag the rest of the text is raw.
        std::size_t close = raw_text_end(m_at, name);
        m_at = close == std::string_view::npos ? m_text.size() : close;
    }
}

void Reader::end_tag(std::size_t begin, GumboTag tag, const std::string& name)
{
    if (!m_overflow.empty()) {
        overflow_end(begin, name);
        return;
    }
    // Looks only through the unbroken run of foreign elements on top of the stack, comparing
    // names. If none matches before the first HTML element, the tag is treated as an HTML end tag.
    for (std::size_t k = m_stack.size(); k-- > 0 && m_stack[k].foreign;) {
        if (m_stack[k].name == name) {
            pop_through(k);
            return;
        }
    }
    end_html(begin, tag, name);
}

// Picks the kind of search by tag and pops the element found together with all that is still open
// inside it, so in "<div><b></div>" both go. An end tag whose element is not found changes
// nothing.
void Reader::end_html(std::size_t begin, GumboTag tag, const std::string& name)
{
    if (tag == GUMBO_TAG_FORM)
        mend_form_end(begin);
    std::optional<std::size_t> found;
    if (tag == GUMBO_TAG_P)
        found = find_in_scope(tag, Scope::Button);
    else if (tag == GUMBO_TAG_LI)
        found = find_in_scope(tag, Scope::ListItem);
    else if (headings.has(tag))
        found = find_in_scope(headings, Scope::Default);
    else if (table_parts.has(tag))
        found = find_in_scope(tag, Scope::Table);
    else if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BODY || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_BR)
        return;
    else if (tag != GUMBO_TAG_UNKNOWN && (special_tags.has(tag) || formatting_tags.has(tag)))
        found = find_in_scope(tag, Scope::Default);
    else {
        // Any other end tag closes the nearest element of its name, unless a special
        // element stands in between.
        for (std::size_t k = m_stack.size(); k-- > 0;) {
            const Open& e = m_stack[k];
            if (!e.foreign && e.tag == tag && (tag != GUMBO_TAG_UNKNOWN || e.name == name)) {
                found = k;
                break;
            }
            // In "<foo><div></foo>" the div stands in the way, so foo stays open.
            if (!e.foreign && special_tags.has(e.tag))
                break;
        }
    }
    if (found)
        pop_through(*found);
}

// Jumps from one "<" to the next and sorts out comments, declarations and stray characters before
// reading a tag. A construct that never ends stops the reading, since no further element can begin
// inside it.
void Reader::run()
{
    const std::size_t n = m_text.size();
    std::string name;
    while (!m_stopped && m_at < n) {
        const char* hit = static_cast<const char*>(std::memchr(m_text.data() + m_at, '<', n - m_at));
        if (!hit)
            return;
        std::size_t begin = static_cast<std::size_t>(hit - m_text.data());
        std::size_t next = begin + 1;
        if (next >= n)
            return;
        char c = m_text[next];
        if (c == '!') {
            std::size_t after = std::string_view::npos;
            if (m_text.substr(next, 3) == "!--") {
                after = comment_end(next + 3);
            } else if (m_text.substr(next, 8) == "![CDATA[" && in_foreign()) {
                std::size_t close = m_text.find("]]>", next + 8);
                after = close == std::string_view::npos ? close : close + 3;
            } else {
                std::size_t close = m_text.find('>', next);
                after = close == std::string_view::npos ? close : close + 1;
            }
            if (after == std::string_view::npos)
                return;
            m_at = after;
            continue;
        }
        if (c == '?') {
            std::size_t end = m_text.find('>', next);
            if (end == std::string_view::npos)
                return;
            m_at = end + 1;
            continue;
        }
        bool closing = c == '/';
        std::size_t name_at = closing ? next + 1 : next;
        // A "<" not followed by a letter, as in "a < b", is ordinary text, and the reading goes on
        // just behind it.
        if (name_at >= n || !is_letter(m_text[name_at])) {
            if (closing) {
                // "</>" is dropped, "</ …>" is a comment.
                std::size_t end = m_text.find('>', name_at);
                if (end == std::string_view::npos)
                    return;
                m_at = end + 1;
            } else {
                m_at = next;
            }
            continue;
        }
        std::size_t name_end = name_at;
        while (name_end < n && !is_blank(m_text[name_end]) && m_text[name_end] != '/' && m_text[name_end] != '>')
            ++name_end;
        name.assign(m_text.substr(name_at, name_end - name_at));
        for (char& ch : name)
            ch = lower(ch);
        bool self_closing = false;
        std::size_t end = tag_end(name_end, self_closing);
        if (end == std::string_view::npos)
            return;
        // Set before the tag is handled, because start_html starts from this place to look for the
        // end of raw text and may move it on.
        m_at = end;
        GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
        if (tag == GUMBO_TAG_IMAGE)
            tag = GUMBO_TAG_IMG;
        if (closing)
            end_tag(begin, tag, name);
        else
            start_tag(begin, tag, name, self_closing);
    }
}

}

// Returns a rewritten text in which elements beyond `limit` show as text, or nothing if the given
// text can be used unchanged.
std::optional<std::string> readable_markup(std::string_view html, std::size_t limit)
{
    Reader reader(html, limit, true);
    reader.run();
    return reader.flattened();
}

// True as soon as one element would be open beyond `limit`; exactly `limit` nested elements still
// give false. The text after that element is not read.
bool markup_deeper_than(std::string_view html, std::size_t limit)
{
    Reader reader(html, limit, false);
    reader.run();
    return reader.went_deeper();
}

}
