/*
 * Turns CSS selector text into lists of compounds and tells which elements of a static tree those
 * selectors match. Parsing is a recursive descent over one cursor that sums specificity on the way
 * and stores the compounds with the subject first. The tree is flattened into entries in document
 * order with parent, sibling and position links, so a subtree is a plain index range. Matching
 * tests the subject and then recurses leftwards, while answers for `:has()`, `~` and `of S` are
 * kept in tables held by the matcher. Those tables are keyed by the addresses of selector parts,
 * so a tree and its selectors must stay unchanged and in place while a matcher uses them.
 */
#include "publish/inline/selector.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/ascii.h"
#include "base/utf8.h"
#include "conversion/html/direction.h"
#include "publish/dom_helpers.h"
#include "publish/inline/css_text.h"

namespace kavelu::publish {

namespace {

bool sel_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Returns the value of the first attribute with exactly this name, or null. The comparison does
// not fold case, which is why the attribute parser lowers names before they get here. The pointer
// leads into the element, so it lasts only as long as that attribute list is left alone.
const std::string* sel_attribute(const DomElement& element, std::string_view name)
{
    for (const auto& a : element.attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

// ---------------------------------------------------------------- parsing

constexpr std::uint32_t SpecA = 1u << 20, SpecB = 1u << 10, SpecC = 1u;

// The packed number holds three counts of ten bits: ids from bit 20, classes from bit 10, types
// from bit 0, so a plain integer comparison ranks them. The sum is made per field and capped at
// 1023, because a carry would turn 1024 classes into an id. For example, `#a` plus `.b` plus `p`
// gives 1<<20 | 1<<10 | 1.
std::uint32_t sel_add_specificity(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t a = std::min<std::uint32_t>((x >> 20) + (y >> 20), 1023);
    std::uint32_t b = std::min<std::uint32_t>(((x >> 10) & 1023) + ((y >> 10) & 1023), 1023);
    std::uint32_t c = std::min<std::uint32_t>((x & 1023) + (y & 1023), 1023);
    return a << 20 | b << 10 | c;
}

// An empty list gives 0, which happens when every selector of an `:is()` was left out.
std::uint32_t sel_max_specificity(const SelectorList& list)
{
    std::uint32_t best = 0;
    for (const auto& s : list.selectors)
        best = std::max(best, s.specificity);
    return best;
}

// Pseudo-elements a browser knows: each matches no element of the tree.
constexpr std::array<std::string_view, 22> KnownPseudoElements {
    "after", "before", "first-line", "first-letter", "selection", "marker", "placeholder", "backdrop",
    "file-selector-button", "cue", "cue-region", "grammar-error", "spelling-error", "target-text",
    "details-content", "scroll-marker", "scroll-marker-group", "column", "search-text", "checkmark",
    "picker-icon", "view-transition",
};
// These names are accepted only when a "(" follows directly; the plain names above only when none
// does. "cue" and "cue-region" stand in both lists because both forms are accepted.
constexpr std::array<std::string_view, 9> FunctionalPseudoElements {
    "cue", "cue-region", "highlight", "part", "slotted", "picker", "scroll-button", "view-transition-group",
    "view-transition-image-pair",
};

// States of a live page that a static tree never has.
constexpr std::array<std::string_view, 33> NeverPseudoClasses {
    "hover", "active", "focus", "focus-visible", "focus-within", "visited", "target", "target-within",
    "fullscreen", "modal", "picture-in-picture", "popover-open", "autofill", "-webkit-autofill",
    "user-invalid", "user-valid", "playing", "paused", "seeking", "buffering", "stalled", "muted",
    "volume-locked", "current", "past", "future", "host", "-webkit-full-screen", "-webkit-drag",
    "xr-overlay", "indeterminate", "-internal-list-box", "active-view-transition",
};

// What may follow a -webkit- scroll bar pseudo-element.
constexpr std::array<std::string_view, 16> ScrollbarStates {
    "hover", "active", "focus", "horizontal", "vertical", "decrement", "increment", "start", "end",
    "double-button", "single-button", "no-button", "corner-present", "window-inactive", "enabled", "disabled",
};

// Compares exactly, so callers pass names already lowered to ASCII lower case.
template<std::size_t N>
bool sel_one_of(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The methods share the cursor `m_at` and return false or nullopt on a refusal without putting it
// back. A refusal therefore normally ends the whole parse; the forgiving list is the place that
// rewinds and goes on.
class SelectorParser {
public:
    explicit SelectorParser(std::string_view text)
        : m_text(text)
    {
    }

    // Succeeds only if the entire text was read as a list. Pseudo-elements are allowed at this
    // outer level and refused inside function arguments.
    bool parse(SelectorList& out)
    {
        if (!parse_list(out, false, true))
            return false;
        return m_at == m_text.size();
    }

private:
    bool at_end() const { return m_at >= m_text.size(); }
    // Past the end this yields a zero character, so callers can compare one or two characters
    // ahead without testing the length first.
    char peek(std::size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }

    // The result matters to `parse_complex`: a skipped blank is what separates the descendant
    // combinator from two pieces that merely touch.
    bool skip_space()
    {
        std::size_t start = m_at;
        while (!at_end() && sel_ascii_space(m_text[m_at]))
            ++m_at;
        return m_at > start;
    }

    // Bytes from 0x80 up count as name characters, so UTF-8 names pass through byte by byte. The
    // cast is needed because a plain char may be signed and would then compare as negative.
    static bool name_start(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-'; }
    // A backslash before a newline is no escape, but a backslash as the very last character is
    // one, and `read_escape` turns it into U+FFFD.
    bool escape_at(std::size_t at) const
    {
        return at < m_text.size() && m_text[at] == '\\' && (at + 1 >= m_text.size() || m_text[at + 1] != '\n');
    }

    // The escape at the cursor ("\" then hex digits and one blank, or any character).
    void read_escape(std::string& out)
    {
        // For example, `\31 23` reads the digits 3 and 1, drops the blank that ends them and
        // appends "1"; the following "23" is then read as ordinary characters, giving "123".
        ++m_at;
        if (at_end()) {
            text::append_utf8(out, 0xFFFD);
            return;
        }
        if (ascii_hex_value(peek()) >= 0) {
            char32_t value = 0;
            int digits = 0;
            // Six hex digits at most keep the value within 0xFFFFFF, so the multiplication cannot
            // overflow; a seventh digit is ordinary text.
            while (digits < 6 && !at_end() && ascii_hex_value(peek()) >= 0) {
                value = value * 16 + char32_t(ascii_hex_value(peek()));
                ++m_at;
                ++digits;
            }
            if (!at_end() && sel_ascii_space(peek()))
                ++m_at;
            // Zero, surrogates and values above 0x10FFFF are no characters that UTF-8 can carry
            // here, so the replacement character stands in for them.
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                value = 0xFFFD;
            text::append_utf8(out, value);
            return;
        }
        // The whole UTF-8 sequence is copied, not just its first byte, so an escaped non-ASCII
        // character stays in one piece.
        auto decoded = text::decode_utf8_at(m_text, m_at);
        out.append(m_text.substr(m_at, decoded.length));
        m_at += decoded.length;
    }

    // A name may open with a letter, "_", a non-ASCII byte or an escape, optionally after one "-",
    // or with "--" and anything. A leading digit is refused, so `#1a` and `.-5` do not parse,
    // while `.--5` does.
    bool ident_starts() const
    {
        std::size_t at = m_at;
        if (at < m_text.size() && m_text[at] == '-') {
            ++at;
            if (at < m_text.size() && m_text[at] == '-')
                return true;
        }
        return (at < m_text.size() && name_start(m_text[at])) || escape_at(at);
    }

    // Returns the name with its escapes already resolved, so later comparisons work on plain text.
    // When no name starts here the cursor has not moved.
    std::optional<std::string> ident()
    {
        if (!ident_starts())
            return std::nullopt;
        std::string out;
        while (!at_end()) {
            if (name_char(peek()))
                out += m_text[m_at++];
            else if (escape_at(m_at))
                read_escape(out);
            else
                break;
        }
        return out;
    }

    // The cursor must stand on the opening quote, which is taken as the closing one to look for. A
    // string still open at the end of the text is accepted as it is; one broken by a bare newline
    // is refused.
    std::optional<std::string> string_token()
    {
        char quote = m_text[m_at++];
        std::string out;
        while (!at_end()) {
            char c = m_text[m_at];
            if (c == quote) {
                ++m_at;
                return out;
            }
            if (c == '\n')
                return std::nullopt;
            if (c == '\\') {
                // A backslash before a newline continues the string on the next line, and both
                // characters are dropped.
                if (peek(1) == '\n') {
                    m_at += 2;
                    continue;
                }
                read_escape(out);
                continue;
            }
            out += c;
            ++m_at;
        }
        return out;
    }

    // A list up to the end of the text, or up to the ")" that ends an argument.
    bool parse_list(SelectorList& out, bool nested, bool allow_pseudo_element)
    {
        // One refused selector refuses the list, and so does an empty place: in `a,` the text
        // after the comma holds no compound. The cursor is left on whatever follows the last
        // selector, and the caller checks that it is the ")" or the end it needs.
        for (;;) {
            ComplexSelector selector;
            if (!parse_complex(selector, nested, allow_pseudo_element))
                return false;
            out.selectors.push_back(std::move(selector));
            if (peek() != ',')
                return true;
            ++m_at;
        }
    }

    // The relative selectors of :has(): each may begin with ">", "+" or "~".
    bool parse_relative_list(SelectorList& out)
    {
        for (;;) {
            skip_space();
            ComplexSelector selector;
            // Marks the selector so that matching, once it reaches the leftmost compound, also
            // tests how that compound stands to the element `:has()` is asked about.
            selector.relative = true;
            char c = peek();
            if (c == '>' || c == '+' || c == '~') {
                selector.anchor = c == '>' ? SelectorCombinator::Child
                    : c == '+'             ? SelectorCombinator::Next
                                           : SelectorCombinator::Subsequent;
                ++m_at;
            }
            if (!parse_complex(selector, true, false))
                return false;
            out.selectors.push_back(std::move(selector));
            if (peek() != ',')
                return true;
            ++m_at;
        }
    }

    // The forgiving list of :is() and :where(): a selector that is refused is left
    // out, and the rest stands.
    void parse_forgiving_list(SelectorList& out)
    {
        for (;;) {
            // The start is kept because a refused selector leaves the cursor somewhere inside
            // itself; skipping from there could begin within a bracket or string and miscount the
            // nesting.
            std::size_t start = m_at;
            ComplexSelector selector;
            // A nested selector may also stop at the end of the text, so the character after it is
            // tested too. In `:is(a, :foo, b)` the middle one is refused and skipped and the list
            // keeps `a` and `b`. `:is()` ends up with an empty list, which matches nothing.
            if (parse_complex(selector, true, false) && (peek() == ',' || peek() == ')')) {
                out.selectors.push_back(std::move(selector));
            } else {
                m_at = start;
                skip_to_argument_end();
            }
            if (peek() != ',')
                return;
            ++m_at;
        }
    }

    // Past a balanced stretch, up to the next "," or ")" at this level.
    void skip_to_argument_end()
    {
        // Strings and escapes are passed as units, so a bracket or comma inside them does not
        // count. From the start of `:foo(a, b), c` the first comma is met at depth 1 and passed,
        // and the walk stops at the second, at depth 0.
        int depth = 0;
        while (!at_end()) {
            char c = peek();
            if (c == '"' || c == '\'') {
                string_token();
                continue;
            }
            if (c == '\\') {
                std::string ignored;
                read_escape(ignored);
                continue;
            }
            if (c == '(' || c == '[')
                ++depth;
            else if (c == ')' || c == ']') {
                // A closing bracket at depth 0 belongs to the enclosing function, so it is left
                // for the caller. If it is a "]", the caller finds no ")" there and refuses the
                // pseudo-class.
                if (depth == 0)
                    return;
                --depth;
            } else if (c == ',' && depth == 0)
                return;
            ++m_at;
        }
    }

    // Reads compounds and the combinators between them from left to right, adding the specificity
    // of all compounds into the one sum of `out`. There is always one combinator fewer than
    // compounds on success.
    bool parse_complex(ComplexSelector& out, bool nested, bool allow_pseudo_element)
    {
        skip_space();
        std::vector<SelectorCompound> compounds;
        std::vector<SelectorCombinator> combinators;
        for (;;) {
            SelectorCompound compound;
            bool pseudo_element = false;
            if (!parse_compound(compound, pseudo_element, out.specificity))
                return false;
            if (pseudo_element && !allow_pseudo_element)
                return false;
            compounds.push_back(std::move(compound));
            bool space = skip_space();
            // Tested before any combinator, so that blanks before a comma, the closing ")" or the
            // end are not taken for a descendant combinator with nothing after it.
            if (at_end() || peek() == ',' || (nested && peek() == ')'))
                break;
            SelectorCombinator combinator = SelectorCombinator::Descendant;
            if (peek() == '>' || peek() == '+' || peek() == '~') {
                combinator = peek() == '>' ? SelectorCombinator::Child
                    : peek() == '+'        ? SelectorCombinator::Next
                                           : SelectorCombinator::Subsequent;
                ++m_at;
                skip_space();
            } else if (!space) {
                // Without a blank or a combinator sign the next character cannot begin a new
                // compound, so a stray ")" or a "." after a pseudo-element is refused here.
                return false;
            }
            // A pseudo-element has to be in the last compound: `p::before > a` is refused at the
            // ">".
            if (pseudo_element)
                return false;
            combinators.push_back(combinator);
        }
        // Right to left: compounds[0] is the subject; each compound's combinator links
        // it to the next one (its left neighbour).
        std::reverse(compounds.begin(), compounds.end());
        // In `a > b c` the combinators are read as ">" then descendant. After the reversal the
        // compounds are c, b, a; c takes combinators[1], descendant, and b takes combinators[0],
        // ">". The last compound, a, has no left neighbour, so its combinator is not set and must
        // not be relied on.
        for (std::size_t k = 0; k + 1 < compounds.size(); ++k)
            compounds[k].combinator = combinators[combinators.size() - 1 - k];
        out.compounds = std::move(compounds);
        return true;
    }

    // Reads an optional type or "*" and then any run of ids, classes, attributes and pseudos. The
    // result is false if nothing was consumed, which is how a missing compound, as in `a > > b`,
    // is noticed.
    bool parse_compound(SelectorCompound& out, bool& pseudo_element, std::uint32_t& specificity)
    {
        std::size_t start = m_at;
        if (peek() == '*' || peek() == '|' || ident_starts()) {
            std::optional<std::string> name;
            if (peek() == '*') {
                // "*" adds neither a simple selector nor specificity; a compound left empty this
                // way matches each element it is tried on.
                ++m_at;
            } else if (peek() != '|') {
                name = ident();
            }
            if (peek() == '|' && peek(1) != '=') {
                // A namespace prefix: only "*|" (any namespace) is known without an
                // @namespace rule.
                if (name || m_at == start)
                    return false;
                ++m_at;
                if (peek() == '*')
                    ++m_at;
                else if (!(name = ident()))
                    return false;
            }
            if (name) {
                SimpleSelector type;
                type.kind = SimpleSelector::Kind::Type;
                // Both spellings are kept and either may match: `DIV` finds an element named "div"
                // through the lowered name, and `linearGradient` finds one that keeps its capital
                // through the name as written.
                type.name = kavelu::ascii_lower(*name);
                type.value = *name;
                out.simples.push_back(std::move(type));
                specificity = sel_add_specificity(specificity, SpecC);
            }
        }
        for (;;) {
            char c = peek();
            // After a pseudo-element only further ":" parts are read. For `p::before.x` the loop
            // stops at the "." and `parse_complex` then refuses the selector.
            if (pseudo_element && c != ':')
                break;
            if (c == '#') {
                ++m_at;
                auto name = ident();
                if (!name)
                    return false;
                SimpleSelector id;
                id.kind = SimpleSelector::Kind::Id;
                id.name = std::move(*name);
                out.simples.push_back(std::move(id));
                specificity = sel_add_specificity(specificity, SpecA);
            } else if (c == '.') {
                ++m_at;
                auto name = ident();
                if (!name)
                    return false;
                SimpleSelector cls;
                cls.kind = SimpleSelector::Kind::Class;
                cls.name = std::move(*name);
                out.simples.push_back(std::move(cls));
                specificity = sel_add_specificity(specificity, SpecB);
            } else if (c == '[') {
                ++m_at;
                SimpleSelector attribute;
                if (!parse_attribute(attribute))
                    return false;
                out.simples.push_back(std::move(attribute));
                specificity = sel_add_specificity(specificity, SpecB);
            } else if (c == ':') {
                if (!parse_pseudo(out, pseudo_element, specificity))
                    return false;
            } else {
                break;
            }
        }
        return m_at > start;
    }

    // Entered just after the "[" and, on success, left just after the "]". Names are lowered to
    // fit how the tree is searched, while the value keeps its case and the comparison decides
    // whether case counts.
    bool parse_attribute(SimpleSelector& out)
    {
        out.kind = SimpleSelector::Kind::Attribute;
        skip_space();
        if (peek() == '*' && peek(1) == '|') {
            m_at += 2;
        } else if (peek() == '|' && peek(1) != '=') {
            return false;
        }
        auto name = ident();
        if (!name)
            return false;
        // Refuses a namespace prefix such as `[ns|x]`, but lets `[lang|=en]` through, where the
        // "|" is the start of the operator.
        if (peek() == '|' && peek(1) != '=')
            return false;
        out.name = kavelu::ascii_lower(*name);
        out.value.clear();
        skip_space();
        if (peek() == ']') {
            ++m_at;
            out.match = AttributeMatch::Exists;
            return true;
        }
        char c = peek();
        if (c == '=') {
            out.match = AttributeMatch::Equals;
            ++m_at;
        } else if (peek(1) == '=' && (c == '~' || c == '|' || c == '^' || c == '$' || c == '*')) {
            out.match = c == '~' ? AttributeMatch::Includes
                : c == '|'       ? AttributeMatch::DashMatch
                : c == '^'       ? AttributeMatch::Prefix
                : c == '$'       ? AttributeMatch::Suffix
                                 : AttributeMatch::Substring;
            m_at += 2;
        } else {
            return false;
        }
        skip_space();
        std::optional<std::string> value;
        // An unquoted value has to be a name, so `[width=10]` is refused while `[width="10"]` is
        // accepted.
        if (peek() == '"' || peek() == '\'')
            value = string_token();
        else
            value = ident();
        if (!value)
            return false;
        out.value = std::move(*value);
        skip_space();
        if (peek() != ']') {
            auto flag = ident();
            // Browsers know the "i" flag; "s" is refused as they refuse it.
            if (!flag || flag->size() != 1 || kavelu::ascii_lower((*flag)[0]) != 'i')
                return false;
            out.case_flag = kavelu::ascii_lower((*flag)[0]);
            skip_space();
        }
        if (peek() != ']')
            return false;
        ++m_at;
        return true;
    }

    // The text of a function's argument up to its ")", which the cursor passes.
    std::optional<std::string_view> raw_argument()
    {
        // The cursor stands just after the "(", so the bracket itself is one back. With "(" at
        // position 10 and ")" at 13 the result is the two characters 11 and 12, and the cursor
        // goes to 14. Without a matching ")" the cursor does not move.
        std::size_t open = m_at - 1;
        std::size_t close = css_matching_paren(m_text, open);
        if (close == std::string_view::npos)
            return std::nullopt;
        m_at = close + 1;
        return m_text.substr(open + 1, close - open - 1);
    }

    // Takes bare digits, the sign being the caller's business. Nine digits at most, so the largest
    // value is 999999999, which fits 32 bits; longer numbers are refused rather than wrapped.
    static bool parse_integer(std::string_view text, std::int32_t& out)
    {
        if (text.empty() || text.size() > 9)
            return false;
        std::int32_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        out = value;
        return true;
    }

    // The An+B notation: "odd", "even", "3", "-n+2", "2n - 1" …
    static bool parse_nth(std::string_view text, std::int32_t& a, std::int32_t& b)
    {
        // Splits the text at the first "n" into a step `a` and an offset `b`. `-n+2` has the head
        // "-" and the tail "+2", giving a = -1 and b = 2. On a refusal `a` may already have been
        // written, so the values count only when the result is true.
        auto trim = [](std::string_view t) {
            while (!t.empty() && sel_ascii_space(t.front()))
                t.remove_prefix(1);
            while (!t.empty() && sel_ascii_space(t.back()))
                t.remove_suffix(1);
            return t;
        };
        text = trim(text);
        std::string lower = kavelu::ascii_lower(text);
        if (lower == "odd") {
            a = 2, b = 1;
            return true;
        }
        if (lower == "even") {
            a = 2, b = 0;
            return true;
        }
        std::string_view t = lower;
        std::size_t n = t.find('n');
        if (n == std::string_view::npos) {
            std::int32_t sign = 1;
            // Without an "n" the text is one fixed position: `3` becomes a = 0, b = 3, and
            // `sel_nth` treats a step of 0 as plain equality.
            if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
                sign = t[0] == '-' ? -1 : 1;
                t.remove_prefix(1);
            }
            a = 0;
            if (!parse_integer(t, b))
                return false;
            b *= sign;
            return true;
        }
        std::string_view head = t.substr(0, n);
        // A missing number before "n" means a step of one, so `n` and `+n` give 1 and `-n` gives
        // -1.
        if (head.empty() || head == "+")
            a = 1;
        else if (head == "-")
            a = -1;
        else {
            std::int32_t sign = 1;
            if (head[0] == '+' || head[0] == '-') {
                sign = head[0] == '-' ? -1 : 1;
                head.remove_prefix(1);
            }
            if (!parse_integer(head, a))
                return false;
            a *= sign;
        }
        std::string_view tail = trim(t.substr(n + 1));
        b = 0;
        if (tail.empty())
            return true;
        std::int32_t sign = 1;
        // The offset needs its sign: `2n+1` and `2n + 1` are read, `2n1` is refused. Blanks
        // between the sign and the digits are trimmed, and a second sign fails as a non-digit.
        if (tail[0] == '+' || tail[0] == '-') {
            sign = tail[0] == '-' ? -1 : 1;
            // "n+ 2" and "n +2" are both written; the sign needs digits after it.
            tail = trim(tail.substr(1));
        } else {
            return false;
        }
        if (!parse_integer(tail, b))
            return false;
        b *= sign;
        return true;
    }

    // Arguments nested deeper than this are refused rather than read by recursion.
    static constexpr std::size_t NestingLimit = 32;

    // Counts the pseudo-classes being read at the moment, one inside the other, and not how many a
    // selector has. The count is taken back on a refusal too, because a forgiving list goes on
    // with the same parser after one.
    bool parse_pseudo(SelectorCompound& out, bool& pseudo_element, std::uint32_t& specificity)
    {
        if (m_nesting >= NestingLimit)
            return false;
        ++m_nesting;
        bool parsed = parse_pseudo_inner(out, pseudo_element, specificity);
        --m_nesting;
        return parsed;
    }

    bool parse_pseudo_inner(SelectorCompound& out, bool& pseudo_element, std::uint32_t& specificity)
    {
        // The cursor stands on the first ":"; a second one means a pseudo-element. The name is
        // lowered, and a "(" counts only when it touches the name.
        ++m_at;
        bool element = peek() == ':';
        if (element)
            ++m_at;
        auto name_text = ident();
        if (!name_text)
            return false;
        std::string name = kavelu::ascii_lower(*name_text);
        bool function = peek() == '(';
        if (function)
            ++m_at;
        // These four are pseudo-elements even with a single colon, so `p:before` is read like
        // `p::before`.
        if (!element && !function && (name == "before" || name == "after" || name == "first-line" || name == "first-letter"))
            element = true;
        if (element) {
            if (pseudo_element)
                return false;
            bool known = function ? sel_one_of(FunctionalPseudoElements, name)
                                  : sel_one_of(KnownPseudoElements, name) || name.starts_with("-webkit-")
                    || name.starts_with("view-transition");
            if (!known)
                return false;
            // The argument is passed over unread, since the pseudo-element matches no element of
            // the tree whatever it says; only its closing ")" is required.
            if (function && !raw_argument())
                return false;
            SimpleSelector pseudo;
            // The pseudo-element is kept as a part that fails every match instead of refusing the
            // text. So `p, p::before` is still a valid list, and its first selector applies.
            pseudo.kind = SimpleSelector::Kind::PseudoElement;
            pseudo.name = name;
            out.simples.push_back(std::move(pseudo));
            specificity = sel_add_specificity(specificity, SpecC);
            pseudo_element = true;
            m_webkit_element = name.starts_with("-webkit-");
            return true;
        }
        SimpleSelector pseudo;
        pseudo.kind = SimpleSelector::Kind::Pseudo;
        std::uint32_t own = SpecB;
        if (pseudo_element) {
            // Only the scroll bar pieces (::-webkit-scrollbar-thumb:hover …) take
            // states after them, and those never hold here.
            if (function || !m_webkit_element || !sel_one_of(ScrollbarStates, name))
                return false;
            pseudo.pseudo = PseudoClass::Never;
            out.simples.push_back(std::move(pseudo));
            specificity = sel_add_specificity(specificity, own);
            return true;
        }
        if (function) {
            if (name == "not" || name == "is" || name == "where" || name == "matches") {
                if (name == "matches")
                    return false;
                auto list = std::make_shared<SelectorList>();
                if (name == "not") {
                    if (!parse_list(*list, true, false))
                        return false;
                } else {
                    parse_forgiving_list(*list);
                }
                // Each list reader stops on the character it could not use, so the ")" is checked
                // here, once for both kinds.
                if (peek() != ')')
                    return false;
                ++m_at;
                pseudo.pseudo = name == "not" ? PseudoClass::Not : PseudoClass::Is;
                // `:is()` and `:not()` weigh as much as their heaviest argument, whichever one
                // matches: `:is(#a, p)` adds a full id even for a `p`. `:where()` shares the
                // matching of `:is()` and differs just in adding 0.
                own = name == "where" ? 0 : sel_max_specificity(*list);
                pseudo.list = std::move(list);
            } else if (name == "has") {
                if (m_in_has)
                    return false;
                auto list = std::make_shared<SelectorList>();
                // While this is set, a `:has()` met by this parser inside the argument is refused.
                // It is cleared before the result is tested, so a refused argument within a
                // forgiving list does not block a later `:has()`.
                m_in_has = true;
                bool parsed = parse_relative_list(*list);
                m_in_has = false;
                if (!parsed || peek() != ')')
                    return false;
                ++m_at;
                pseudo.pseudo = PseudoClass::Has;
                own = sel_max_specificity(*list);
                pseudo.list = std::move(list);
            } else if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
                auto argument = raw_argument();
                if (!argument)
                    return false;
                std::string_view anb = *argument;
                std::shared_ptr<SelectorList> of;
                bool child = name == "nth-child" || name == "nth-last-child";
                if (child) {
                    std::string lower = kavelu::ascii_lower(anb);
                    // Looks for "of" with a blank on each side. In `2n+1 of .x` it is found at
                    // position 5: the text from 7 on goes to the selector parser and "2n+1 " to
                    // `parse_nth`. Lowering keeps the length, so positions in the lowered copy
                    // hold for the original, whose case the class names need.
                    for (std::size_t k = lower.find("of"); k != std::string::npos; k = lower.find("of", k + 1)) {
                        bool before = k > 0 && sel_ascii_space(lower[k - 1]);
                        bool after = k + 2 < lower.size() && sel_ascii_space(lower[k + 2]);
                        if (before && after) {
                            of = std::make_shared<SelectorList>();
                            SelectorParser inner(anb.substr(k + 2));
                            // The separate parser takes over the depth reached so far; starting
                            // from zero would let nesting through `of` escape the limit.
                            inner.m_nesting = m_nesting;
                            if (!inner.parse_list(*of, false, false) || !inner.at_end())
                                return false;
                            anb = anb.substr(0, k);
                            break;
                        }
                    }
                }
                if (!parse_nth(anb, pseudo.a, pseudo.b))
                    return false;
                pseudo.pseudo = name == "nth-child" ? PseudoClass::NthChild
                    : name == "nth-last-child"      ? PseudoClass::NthLastChild
                    : name == "nth-of-type"         ? PseudoClass::NthOfType
                                                    : PseudoClass::NthLastOfType;
                if (of) {
                    // The pseudo-class counts as one class plus the heaviest selector of its list:
                    // `:nth-child(1 of #x)` weighs one id and one class.
                    own = sel_add_specificity(SpecB, sel_max_specificity(*of));
                    pseudo.list = std::move(of);
                }
            } else if (name == "lang") {
                auto argument = raw_argument();
                if (!argument)
                    return false;
                for (std::string_view piece : split_top_level(*argument, ','))
                    pseudo.languages.emplace_back(piece);
                if (pseudo.languages.empty())
                    return false;
                pseudo.pseudo = PseudoClass::Lang;
            } else if (name == "dir") {
                auto argument = raw_argument();
                if (!argument)
                    return false;
                std::string direction = kavelu::ascii_lower(*argument);
                while (!direction.empty() && sel_ascii_space(direction.back()))
                    direction.pop_back();
                while (!direction.empty() && sel_ascii_space(direction.front()))
                    direction.erase(0, 1);
                if (direction != "ltr" && direction != "rtl")
                    return false;
                // The direction is stored in lower case because matching compares it directly with
                // the "ltr" or "rtl" that `sel_direction` returns.
                pseudo.pseudo = PseudoClass::Dir;
                pseudo.value = direction;
            } else if (name == "host" || name == "host-context") {
                if (!raw_argument())
                    return false;
                pseudo.pseudo = PseudoClass::Never;
            } else {
                return false;
            }
        } else {
            static constexpr std::pair<std::string_view, PseudoClass> Plain[] = {
                { "root", PseudoClass::Root }, { "scope", PseudoClass::Scope }, { "empty", PseudoClass::Empty },
                { "first-child", PseudoClass::FirstChild }, { "last-child", PseudoClass::LastChild },
                { "only-child", PseudoClass::OnlyChild }, { "first-of-type", PseudoClass::FirstOfType },
                { "last-of-type", PseudoClass::LastOfType }, { "only-of-type", PseudoClass::OnlyOfType },
                { "link", PseudoClass::Link }, { "any-link", PseudoClass::Link },
                { "-webkit-any-link", PseudoClass::Link }, { "checked", PseudoClass::Checked },
                { "disabled", PseudoClass::Disabled }, { "enabled", PseudoClass::Enabled },
                { "required", PseudoClass::Required }, { "optional", PseudoClass::Optional },
                { "read-only", PseudoClass::ReadOnly }, { "read-write", PseudoClass::ReadWrite },
                { "placeholder-shown", PseudoClass::PlaceholderShown }, { "defined", PseudoClass::Defined },
                { "open", PseudoClass::Open },
            };
            bool found = false;
            for (const auto& [text, kind] : Plain)
                if (text == name) {
                    pseudo.pseudo = kind;
                    found = true;
                    break;
                }
            // An unknown name refuses the selector, whereas a known live state is kept as one that
            // does not hold. So `a, a:hover` still matches links through its first part, and
            // `:not(:hover)` holds for any element.
            if (!found) {
                if (!sel_one_of(NeverPseudoClasses, name))
                    return false;
                pseudo.pseudo = PseudoClass::Never;
            }
        }
        out.simples.push_back(std::move(pseudo));
        specificity = sel_add_specificity(specificity, own);
        return true;
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_in_has = false;
    // Set by the latest pseudo-element read and consulted while its compound goes on, to decide
    // whether a scroll bar state may follow.
    bool m_webkit_element = false;
    std::size_t m_nesting = 0;
};

// ---------------------------------------------------------------- matching

// The outcome of matching the part of a selector left of a compound: a match, a
// failure at this element only, or a failure that no other ancestor or earlier
// sibling could mend (the walk up stops there).
enum class SelMatch { Matches, FailsHere, FailsCompletely };

// Tells whether position = a*n + b for some n of 0 or more. With a = 2, b = 1, position 4 leaves
// the remainder 1 and fails. With a = -1, b = 2, position 1 gives -1 / -1 = 1 and holds, while
// position 3 gives -1 and fails. A step of 0 is dealt with first because it cannot be divided by,
// and the 64-bit type keeps the subtraction from overflowing.
bool sel_nth(std::int32_t a, std::int32_t b, std::int64_t position)
{
    if (a == 0)
        return position == b;
    std::int64_t diff = position - b;
    return diff % a == 0 && diff / a >= 0;
}

// Attributes whose values HTML compares without ASCII case.
constexpr std::array<std::string_view, 46> CaselessHtmlAttributes {
    "accept", "accept-charset", "align", "alink", "axis", "bgcolor", "charset", "checked", "clear", "codetype",
    "color", "compact", "declare", "defer", "dir", "direction", "disabled", "enctype", "face", "frame",
    "hreflang", "http-equiv", "lang", "language", "link", "media", "method", "multiple", "nohref",
    "noresize", "noshade", "nowrap", "readonly", "rel", "rev", "rules", "scope", "scrolling", "selected",
    "shape", "target", "text", "type", "valign", "valuetype", "vlink",
};

bool sel_text_equal(std::string_view a, std::string_view b, bool caseless)
{
    return caseless ? kavelu::ascii_equal_folded(a, b) : a == b;
}

bool sel_attribute_matches(const SimpleSelector& s, const DomElement& element)
{
    const std::string* found = sel_attribute(element, s.name);
    if (!found)
        return false;
    if (s.match == AttributeMatch::Exists)
        return true;
    // The "i" flag folds case for any attribute; without a flag only the attributes in the list
    // above are folded, so `[type=TEXT]` finds "text" but `[title=A]` does not find "a".
    bool caseless = s.case_flag == 'i' || (s.case_flag == 0 && sel_one_of(CaselessHtmlAttributes, s.name));
    std::string_view value = *found;
    std::string_view wanted = s.value;
    switch (s.match) {
    case AttributeMatch::Equals: return sel_text_equal(value, wanted, caseless);
    case AttributeMatch::Includes: {
        // The value is compared word by word, so an empty text or one with a blank in it could
        // equal no word.
        if (wanted.empty() || std::any_of(wanted.begin(), wanted.end(), sel_ascii_space))
            return false;
        std::size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && sel_ascii_space(value[i]))
                ++i;
            std::size_t start = i;
            while (i < value.size() && !sel_ascii_space(value[i]))
                ++i;
            if (i > start && sel_text_equal(value.substr(start, i - start), wanted, caseless))
                return true;
        }
        return false;
    }
    case AttributeMatch::DashMatch:
        // Holds for the exact value or for the text followed by "-": "en" matches "en" and
        // "en-US", where character 2 is the "-", but not "english". The length test comes first so
        // that the index stays inside the value.
        return sel_text_equal(value, wanted, caseless)
            || (value.size() > wanted.size() && value[wanted.size()] == '-'
                && sel_text_equal(value.substr(0, wanted.size()), wanted, caseless));
    case AttributeMatch::Prefix:
        // An empty text would be a prefix of any value, so it is excluded here, and likewise for
        // the suffix and substring forms below.
        return !wanted.empty() && value.size() >= wanted.size() && sel_text_equal(value.substr(0, wanted.size()), wanted, caseless);
    case AttributeMatch::Suffix:
        return !wanted.empty() && value.size() >= wanted.size()
            && sel_text_equal(value.substr(value.size() - wanted.size()), wanted, caseless);
    case AttributeMatch::Substring: {
        if (wanted.empty() || value.size() < wanted.size())
            return false;
        for (std::size_t i = 0; i + wanted.size() <= value.size(); ++i)
            if (sel_text_equal(value.substr(i, wanted.size()), wanted, caseless))
                return true;
        return false;
    }
    case AttributeMatch::Exists: return true;
    }
    return false;
}

bool sel_is_form_control(std::string_view name)
{
    return name == "button" || name == "input" || name == "select" || name == "textarea" || name == "optgroup"
        || name == "option" || name == "fieldset";
}

// Works outwards: the element's own attribute, then the `optgroup` directly around an `option`,
// then disabled fieldsets further up. Elements that are not form controls are not disabled, even
// with the attribute.
bool sel_is_disabled(const SelectorTree& tree, std::uint32_t index)
{
    const auto& e = tree.entry(index);
    const DomElement& element = *e.element;
    if (!sel_is_form_control(element.name))
        return false;
    if (sel_attribute(element, "disabled"))
        return true;
    if (element.name == "option" && e.parent != SelectorTree::None) {
        const DomElement& parent = *tree.entry(e.parent).element;
        if (parent.name == "optgroup" && sel_attribute(parent, "disabled"))
            return true;
    }
    // Options and option groups do not take over the state of a fieldset, so the walk up is for
    // the other controls.
    if (element.name == "optgroup" || element.name == "option")
        return false;
    // Inside a disabled fieldset, except within its first legend.
    std::uint32_t child = index;
    // `child` trails one step behind `p`, so on reaching a fieldset it is the direct child through
    // which the element is contained.
    for (std::uint32_t p = e.parent; p != SelectorTree::None; child = p, p = tree.entry(p).parent) {
        const DomElement& ancestor = *tree.entry(p).element;
        if (ancestor.name != "fieldset" || !sel_attribute(ancestor, "disabled"))
            continue;
        const DomElement& holder = *tree.entry(child).element;
        if (holder.name == "legend") {
            std::uint32_t first_legend = tree.entry(p).first_child;
            while (first_legend != SelectorTree::None && tree.entry(first_legend).element->name != "legend")
                first_legend = tree.entry(first_legend).next;
            // A control in the first legend escapes this fieldset only. The walk goes on, because
            // another disabled fieldset further out still disables it.
            if (first_legend == child)
                continue;
        }
        return true;
    }
    return false;
}

// Without the attribute an input counts as a text field. The value comes back in its original
// case, so callers fold it themselves.
std::string_view sel_input_type(const DomElement& element)
{
    const std::string* type = sel_attribute(element, "type");
    return type ? std::string_view(*type) : std::string_view("text");
}

// The list names the types that are not text, so a type missing from it, such as a misspelt one,
// counts as a text field.
bool sel_is_text_input(const DomElement& element)
{
    if (element.name == "textarea")
        return true;
    if (element.name != "input")
        return false;
    static constexpr std::array<std::string_view, 10> NotText {
        "hidden", "checkbox", "radio", "file", "submit", "image", "reset", "button", "range", "color",
    };
    return !sel_one_of(NotText, kavelu::ascii_lower(sel_input_type(element)));
}

// The nearest `contenteditable` with a value known here decides, starting at the element itself;
// an unknown value is passed over and the walk goes on upwards.
bool sel_is_editable(const SelectorTree& tree, std::uint32_t index)
{
    for (std::uint32_t p = index; p != SelectorTree::None; p = tree.entry(p).parent) {
        const std::string* editable = sel_attribute(*tree.entry(p).element, "contenteditable");
        if (!editable)
            continue;
        std::string value = kavelu::ascii_lower(*editable);
        if (value.empty() || value == "true" || value == "plaintext-only")
            return true;
        if (value == "false")
            return false;
    }
    return false;
}

// The nearest `lang` attribute, the element's own included, decides alone: if it fits none of the
// wanted languages the answer is no, even if an outer one would fit.
bool sel_language_matches(const SimpleSelector& s, const SelectorTree& tree, std::uint32_t index)
{
    for (std::uint32_t p = index; p != SelectorTree::None; p = tree.entry(p).parent) {
        const std::string* lang = sel_attribute(*tree.entry(p).element, "lang");
        if (!lang)
            continue;
        for (const auto& wanted : s.languages)
            if (language_is(*lang, wanted))
                return true;
        return false;
    }
    return false;
}

// The direction of an element from the nearest `dir` attribute ("auto" by its first
// strong letter); left to right without one.
std::string_view sel_direction(const SelectorTree& tree, std::uint32_t index)
{
    for (std::uint32_t p = index; p != SelectorTree::None; p = tree.entry(p).parent) {
        const DomElement& element = *tree.entry(p).element;
        const std::string* dir = sel_attribute(element, "dir");
        if (!dir)
            continue;
        // A `dir` with any other value than these three is ignored and the search moves to the
        // parent. For "auto" the text of the element that carries the attribute is read, not just
        // that of the element asked about.
        if (kavelu::ascii_equal_folded(*dir, "rtl"))
            return "rtl";
        if (kavelu::ascii_equal_folded(*dir, "ltr"))
            return "ltr";
        if (kavelu::ascii_equal_folded(*dir, "auto"))
            return conversion::first_strong_direction(text_content(element.children)) == conversion::Direction::RightToLeft ? "rtl" : "ltr";
    }
    return "ltr";
}

// One match in progress: the tree, what the matcher remembers, and the element a
// :has() is being tested on, which its relative selectors are measured from.
struct SelContext {
    const SelectorTree& tree;
    SelectorMatcher::Memory& memory;
    // None outside `:has()`. `sel_has_matches` sets it for the length of one question and puts the
    // former value back.
    std::uint32_t anchor = SelectorTree::None;
};

// Declared ahead because matching is mutually recursive: a compound can hold a list, whose
// selectors start again at their own compound 0. `compound` counts leftwards from the subject.
SelMatch sel_match_from(const ComplexSelector& selector, std::size_t compound, SelContext& cx, std::uint32_t index);
SelMatch sel_earlier_sibling(const ComplexSelector& selector, std::size_t compound, SelContext& cx, std::uint32_t index);

bool sel_complex_matches(const ComplexSelector& selector, SelContext& cx, std::uint32_t index)
{
    return !selector.compounds.empty() && sel_match_from(selector, 0, cx, index) == SelMatch::Matches;
}

// An empty list matches nothing, so an `:is()` whose arguments were all left out fails for any
// element.
bool sel_list_matches(const SelectorList& list, SelContext& cx, std::uint32_t index)
{
    for (const auto& selector : list.selectors)
        if (sel_complex_matches(selector, cx, index))
            return true;
    return false;
}

}

// The keys are bare addresses of selector parts. A selector that was moved or freed while the
// matcher lives could leave its address to another one, which would then be given the old answers.
// The tables have one cell per tree entry, so they also belong to a single tree.
struct SelectorMatcher::Memory {
    // One table a question, a cell an element, made when the question is first asked
    // and filed under the part of a selector it is about. Answers, of a :has()
    // argument or of the "~" of a compound: 0 while unknown, else 1 + the answer.
    // Counts, of the `of S` of an :nth-child() or :nth-last-child(): the siblings
    // before (or after) the element that S matches, CountUnknown while unknown.
    static constexpr std::uint32_t CountUnknown = UINT32_MAX;
    std::unordered_map<const void*, std::size_t> answer_slots, count_slots;
    std::vector<std::vector<std::uint8_t>> answers;
    std::vector<std::vector<std::uint32_t>> counts;

    template<typename Cell>
    static std::size_t slot(std::unordered_map<const void*, std::size_t>& slots, std::vector<std::vector<Cell>>& tables,
                            const void* key, std::size_t elements, Cell unknown)
    {
        // Returns a position and not a reference, since a table added later may move all the
        // others in memory. The number offered for a new key is the present count of tables, which
        // is just where the new table is appended.
        auto [found, added] = slots.try_emplace(key, tables.size());
        if (added)
            tables.emplace_back(elements, unknown);
        return found->second;
    }
    std::size_t answer_slot(const void* key, std::size_t elements)
    {
        return slot(answer_slots, answers, key, elements, std::uint8_t(0));
    }
    std::size_t count_slot(const void* key, std::size_t elements) { return slot(count_slots, counts, key, elements, CountUnknown); }
};

namespace {

// Whether some element that a relative selector of :has() reaches from `anchor`
// matches it. Its combinators bound where that element can be: the children for
// "> x" (and "> x + y", "> x ~ y"), the next sibling for "+ x", the following
// siblings for "~ x"; a selector that goes down through descendants reads the
// whole stretch of the tree after the anchor it can reach.
bool sel_relative_found(const ComplexSelector& relative, SelContext& cx, std::uint32_t anchor)
{
    const SelectorTree& tree = cx.tree;
    const auto& e = tree.entry(anchor);
    std::size_t children = relative.anchor == SelectorCombinator::Child ? 1 : 0;
    bool descendant = relative.anchor == SelectorCombinator::Descendant;
    bool only_next = relative.anchor == SelectorCombinator::Next;
    // Collects what the combinators allow before any element is tried. The last compound is left
    // out because its combinator is not set; its link is the anchor combinator, counted above.
    for (std::size_t k = 0; k + 1 < relative.compounds.size(); ++k) {
        SelectorCombinator c = relative.compounds[k].combinator;
        children += c == SelectorCombinator::Child ? 1 : 0;
        descendant = descendant || c == SelectorCombinator::Descendant;
        only_next = only_next && c == SelectorCombinator::Next;
    }
    if (!descendant && children == 0) {
        if (only_next) {
            // "+ a + b": exactly the sibling as many steps on as there are compounds.
            std::uint32_t x = e.next;
            // For `+ a + b` there are two compounds, so x moves once past the next sibling and is
            // tested as `b`; the full match then checks that its predecessor is an `a` that
            // follows the anchor.
            for (std::size_t k = 1; k < relative.compounds.size() && x != SelectorTree::None; ++k)
                x = tree.entry(x).next;
            return x != SelectorTree::None && sel_complex_matches(relative, cx, x);
        }
        // With a "~" among sibling combinators the subject may be any later sibling, so each is
        // tried until one fits.
        for (std::uint32_t x = e.next; x != SelectorTree::None; x = tree.entry(x).next)
            if (sel_complex_matches(relative, cx, x))
                return true;
        return false;
    }
    // A leading ">" with sibling combinators after it keeps the subject among the anchor's
    // children, however many siblings the selector names.
    if (!descendant && children == 1 && relative.anchor == SelectorCombinator::Child) {
        for (std::uint32_t x = e.first_child; x != SelectorTree::None; x = tree.entry(x).next)
            if (sel_complex_matches(relative, cx, x))
                return true;
        return false;
    }
    bool down = relative.anchor == SelectorCombinator::Descendant || relative.anchor == SelectorCombinator::Child;
    // Document order makes the reachable elements one index range. For an anchor at 3 whose
    // subtree ends at 7, under a parent ending at 12, "down" tries 4 to 6 and the sibling forms
    // try 7 to 11. The range is merely an outer bound; the match itself still verifies the link to
    // the anchor.
    std::uint32_t from = down ? anchor + 1 : e.subtree_end;
    std::uint32_t to = down ? e.subtree_end
        : e.parent != SelectorTree::None ? tree.entry(e.parent).subtree_end
                                         : std::uint32_t(tree.size());
    for (std::uint32_t x = from; x < to; ++x)
        if (sel_complex_matches(relative, cx, x))
            return true;
    return false;
}

// The answer of a :has() for an element is the same for every selector that asks,
// so each element's is worked out once.
bool sel_has_matches(const SelectorList& list, SelContext& cx, std::uint32_t index)
{
    std::size_t slot = cx.memory.answer_slot(&list, cx.tree.size());
    // A cell is 0 while unknown, 1 for no and 2 for yes, so any nonzero cell is a finished answer.
    if (std::uint8_t known = cx.memory.answers[slot][index])
        return known == 2;
    // The match of the argument reads the anchor from the context, so it is set to this element
    // first and restored afterwards for a question that may be in progress outside this one.
    std::uint32_t saved = cx.anchor;
    cx.anchor = index;
    bool found = false;
    for (const auto& relative : list.selectors)
        if ((found = sel_relative_found(relative, cx, index)))
            break;
    cx.anchor = saved;
    // Indexed again: a table made while the argument was matched may have moved them.
    cx.memory.answers[slot][index] = found ? 2 : 1;
    return found;
}

// How many of the element's siblings before it (:nth-child) or after it
// (:nth-last-child) the `of S` list matches. The count of a sibling is the one of the
// sibling before it plus whether that one matches, so the counts of a run of
// siblings are filled in order from the nearest known one, each sibling matched once.
std::uint32_t sel_siblings_matching(const SimpleSelector& s, SelContext& cx, std::uint32_t index)
{
    constexpr std::uint32_t Unknown = SelectorMatcher::Memory::CountUnknown;
    const SelectorTree& tree = cx.tree;
    bool forward = s.pseudo == PseudoClass::NthChild;
    auto before = [&](std::uint32_t k) { return forward ? tree.entry(k).previous : tree.entry(k).next; };
    auto after = [&](std::uint32_t k) { return forward ? tree.entry(k).next : tree.entry(k).previous; };
    std::size_t slot = cx.memory.count_slot(&s, tree.size());
    std::uint32_t k = index;
    // Walks towards the first sibling (the last one for `:nth-last-child`) until a cell is known
    // or the row ends. The sibling at the end of the row has none before it, so its count is 0.
    while (cx.memory.counts[slot][k] == Unknown && before(k) != SelectorTree::None)
        k = before(k);
    if (cx.memory.counts[slot][k] == Unknown)
        cx.memory.counts[slot][k] = 0;
    // If S matches the first and third of three siblings and the third is asked about, the walk
    // starts at the first with 0, gives the second 0 + 1 = 1 and the third 1 + 0 = 1. The caller
    // adds 1 for the element itself, making it the second match.
    while (k != index) {
        // Matched first, then indexed: a table made while matching may move them.
        std::uint32_t matches = sel_list_matches(*s.list, cx, k) ? 1 : 0;
        std::uint32_t count = cx.memory.counts[slot][k] + matches;
        k = after(k);
        cx.memory.counts[slot][k] = count;
    }
    return cx.memory.counts[slot][index];
}

bool sel_pseudo_matches(const SimpleSelector& s, SelContext& cx, std::uint32_t index)
{
    const SelectorTree& tree = cx.tree;
    const auto& e = tree.entry(index);
    const DomElement& element = *e.element;
    switch (s.pseudo) {
    case PseudoClass::Never: return false;
    case PseudoClass::Root:
    // Entry 0 is the root. In a tree built from several top-level nodes it is the first top-level
    // element, and the others are not roots.
    case PseudoClass::Scope: return index == 0;
    case PseudoClass::Empty: return e.empty;
    case PseudoClass::FirstChild: return e.previous == SelectorTree::None;
    case PseudoClass::LastChild: return e.next == SelectorTree::None;
    case PseudoClass::OnlyChild: return e.previous == SelectorTree::None && e.next == SelectorTree::None;
    case PseudoClass::FirstOfType: return e.type_position == 1;
    case PseudoClass::LastOfType: return e.type_position == e.type_count;
    case PseudoClass::OnlyOfType: return e.type_count == 1;
    case PseudoClass::NthChild:
    case PseudoClass::NthLastChild: {
        if (!s.list) {
            // Positions count from 1, so from the end the second of five siblings is 5 - 2 + 1 =
            // 4.
            std::int64_t position = s.pseudo == PseudoClass::NthChild ? e.position : e.sibling_count - e.position + 1;
            return sel_nth(s.a, s.b, position);
        }
        // The element must itself match the `of` list; the count that follows covers its siblings
        // alone.
        if (!sel_list_matches(*s.list, cx, index))
            return false;
        return sel_nth(s.a, s.b, std::int64_t(sel_siblings_matching(s, cx, index)) + 1);
    }
    case PseudoClass::NthOfType: return sel_nth(s.a, s.b, e.type_position);
    case PseudoClass::NthLastOfType: return sel_nth(s.a, s.b, std::int64_t(e.type_count) - e.type_position + 1);
    case PseudoClass::Not: return !sel_list_matches(*s.list, cx, index);
    case PseudoClass::Is: return sel_list_matches(*s.list, cx, index);
    case PseudoClass::Link: return (element.name == "a" || element.name == "area") && sel_attribute(element, "href");
    case PseudoClass::Checked:
        if (element.name == "input") {
            std::string_view type = sel_input_type(element);
            return (kavelu::ascii_equal_folded(type, "checkbox") || kavelu::ascii_equal_folded(type, "radio")) && sel_attribute(element, "checked");
        }
        return element.name == "option" && sel_attribute(element, "selected");
    case PseudoClass::Disabled: return sel_is_disabled(tree, index);
    // Elements that are not form controls are neither enabled nor disabled, so this is not the
    // plain opposite of the case above.
    case PseudoClass::Enabled: return sel_is_form_control(element.name) && !sel_is_disabled(tree, index);
    case PseudoClass::Required:
    case PseudoClass::Optional: {
        // Every input, select and text area is one or the other, as in Chromium.
        if (element.name != "input" && element.name != "select" && element.name != "textarea")
            return false;
        bool required = sel_attribute(element, "required") != nullptr;
        return s.pseudo == PseudoClass::Required ? required : !required;
    }
    case PseudoClass::ReadOnly:
    case PseudoClass::ReadWrite: {
        bool writable = false;
        // A text field is judged by its own `readonly` and disabled state and does not become
        // writable through an editable ancestor; other elements depend on `contenteditable`.
        // Read-only is the exact opposite, so an ordinary paragraph is read-only.
        if (sel_is_text_input(element))
            writable = !sel_attribute(element, "readonly") && !sel_is_disabled(tree, index);
        else
            writable = sel_is_editable(tree, index);
        return s.pseudo == PseudoClass::ReadWrite ? writable : !writable;
    }
    case PseudoClass::PlaceholderShown: {
        if (!sel_is_text_input(element))
            return false;
        const std::string* placeholder = sel_attribute(element, "placeholder");
        // A placeholder that is empty or holds just line breaks counts as none.
        if (!placeholder || placeholder->find_first_not_of("\r\n") == std::string::npos)
            return false;
        // The content of a text area is its child nodes, that of an input its `value` attribute;
        // either must be empty for the placeholder to show.
        if (element.name == "textarea")
            return element.children.empty();
        const std::string* value = sel_attribute(element, "value");
        return !value || value->empty();
    }
    case PseudoClass::Lang: return sel_language_matches(s, tree, index);
    // A name with a hyphen is that of a custom element, and in a static tree no script defines it.
    case PseudoClass::Defined: return element.name.find('-') == std::string::npos;
    case PseudoClass::Open:
        return (element.name == "details" || element.name == "dialog") && sel_attribute(element, "open");
    case PseudoClass::Has: return sel_has_matches(*s.list, cx, index);
    case PseudoClass::Dir: return sel_direction(tree, index) == s.value;
    }
    return false;
}

// All simple selectors have to hold, so the loop leaves at the first that does not. A compound
// without any, as from `*`, holds for each element.
bool sel_compound_matches(const SelectorCompound& compound, SelContext& cx, std::uint32_t index)
{
    const SelectorTree& tree = cx.tree;
    const auto& e = tree.entry(index);
    const DomElement& element = *e.element;
    for (const SimpleSelector& s : compound.simples) {
        switch (s.kind) {
        case SimpleSelector::Kind::Type:
            if (element.name != s.name && element.name != s.value)
                return false;
            break;
        case SimpleSelector::Kind::Id:
            // In quirks mode ids and classes are compared without ASCII case; otherwise `#Top`
            // does not match the id "top".
            if (!e.id || !(tree.quirks() ? kavelu::ascii_equal_folded(*e.id, s.name) : *e.id == s.name))
                return false;
            break;
        case SimpleSelector::Kind::Class: {
            bool found = false;
            for (auto* c = tree.classes_begin(e); c != tree.classes_end(e) && !found; ++c)
                found = tree.quirks() ? kavelu::ascii_equal_folded(*c, s.name) : *c == s.name;
            if (!found)
                return false;
            break;
        }
        case SimpleSelector::Kind::Attribute:
            if (!sel_attribute_matches(s, element))
                return false;
            break;
        case SimpleSelector::Kind::Pseudo:
            if (!sel_pseudo_matches(s, cx, index))
                return false;
            break;
        case SimpleSelector::Kind::PseudoElement: return false;
        }
    }
    return true;
}

// Tests one compound at `index` and, if it holds, follows its combinator to the elements that
// could match the next one on the left. Which kind of failure it returns steers the callers:
// `FailsHere` lets a descendant or "~" loop try its next candidate, anything else ends that loop.
SelMatch sel_match_from(const ComplexSelector& selector, std::size_t compound, SelContext& cx, std::uint32_t index)
{
    const SelectorTree& tree = cx.tree;
    const SelectorCompound& here = selector.compounds[compound];
    if (!sel_compound_matches(here, cx, index))
        return SelMatch::FailsHere;
    const auto& e = tree.entry(index);
    // The leftmost compound has been reached. An ordinary selector is done; a relative one must
    // also stand to the anchor as its leading combinator says.
    if (compound + 1 == selector.compounds.size()) {
        if (!selector.relative)
            return SelMatch::Matches;
        // The leftmost compound of a relative selector stands beside the anchor.
        std::uint32_t anchor = cx.anchor;
        switch (selector.anchor) {
        case SelectorCombinator::Child: return e.parent == anchor ? SelMatch::Matches : SelMatch::FailsHere;
        case SelectorCombinator::Next: return e.previous == anchor ? SelMatch::Matches : SelMatch::FailsHere;
        case SelectorCombinator::Descendant:
            for (std::uint32_t p = e.parent; p != SelectorTree::None; p = tree.entry(p).parent)
                if (p == anchor)
                    return SelMatch::Matches;
            return SelMatch::FailsHere;
        case SelectorCombinator::Subsequent:
            for (std::uint32_t q = e.previous; q != SelectorTree::None; q = tree.entry(q).previous)
                if (q == anchor)
                    return SelMatch::Matches;
            return SelMatch::FailsHere;
        }
        return SelMatch::FailsHere;
    }
    switch (here.combinator) {
    case SelectorCombinator::Child:
        // An element without a parent has no ancestors left to try, so a retry from higher up
        // would be pointless as well.
        if (e.parent == SelectorTree::None)
            return SelMatch::FailsCompletely;
        return sel_match_from(selector, compound + 1, cx, e.parent);
    case SelectorCombinator::Descendant:
        for (std::uint32_t p = e.parent; p != SelectorTree::None; p = tree.entry(p).parent) {
            // In `a > b c` a nearer `b` whose parent is no `a` yields `FailsHere`, and the next
            // `b` further up gets its turn.
            SelMatch result = sel_match_from(selector, compound + 1, cx, p);
            if (result != SelMatch::FailsHere)
                return result;
        }
        // Once the ancestors are used up, a higher starting element would have a subset of them
        // and an earlier sibling the same ones, so no retry can succeed.
        return SelMatch::FailsCompletely;
    case SelectorCombinator::Next:
        // A missing previous sibling is a failure of this place alone: an ancestor tried later may
        // well have one.
        if (e.previous == SelectorTree::None)
            return SelMatch::FailsHere;
        return sel_match_from(selector, compound + 1, cx, e.previous);
    case SelectorCombinator::Subsequent:
        if (!selector.relative)
            return sel_earlier_sibling(selector, compound, cx, index);
        // Inside :has() the answer depends on the anchor; the :has() itself is
        // remembered.
        for (std::uint32_t q = e.previous; q != SelectorTree::None; q = tree.entry(q).previous) {
            SelMatch result = sel_match_from(selector, compound + 1, cx, q);
            if (result != SelMatch::FailsHere)
                return result;
        }
        return SelMatch::FailsHere;
    }
    return SelMatch::FailsHere;
}

// The walk of a "~" over the earlier siblings of an element for the part of the
// selector left of it: the first sibling that decides (matches, or fails so that no
// earlier one can mend it) gives the answer. An element's answer is its previous
// sibling's unless that sibling decides, so the answer of every element the walk
// passes is remembered, and a run of siblings costs one walk however many ask.
SelMatch sel_earlier_sibling(const ComplexSelector& selector, std::size_t compound, SelContext& cx, std::uint32_t index)
{
    const SelectorTree& tree = cx.tree;
    // Filed under the compound to the right of the "~", so each "~" of a selector has a table of
    // its own.
    std::size_t slot = cx.memory.answer_slot(&selector.compounds[compound], tree.size());
    SelMatch result = SelMatch::FailsHere;
    std::uint32_t stop = index;
    for (;;) {
        if (std::uint8_t known = cx.memory.answers[slot][stop]) {
            result = SelMatch(known - 1);
            break;
        }
        std::uint32_t q = tree.entry(stop).previous;
        // The row of siblings is used up. The result is still `FailsHere`, because under another
        // ancestor the same part may match.
        if (q == SelectorTree::None)
            break;
        result = sel_match_from(selector, compound + 1, cx, q);
        if (result != SelMatch::FailsHere)
            break;
        stop = q;
    }
    // Writes the answer back from the asked element to the last one passed. With siblings 4, 6 and
    // 9, asking at 9 where 6 fails and 4 matches stores the answer for 9 and 6. Entry 4 gets none,
    // since its own answer concerns the siblings before it. If the walk ended on a known cell, the
    // loop stops there.
    for (std::uint32_t y = index; cx.memory.answers[slot][y] == 0; y = tree.entry(y).previous) {
        cx.memory.answers[slot][y] = std::uint8_t(int(result) + 1);
        if (y == stop)
            break;
    }
    return result;
}

}

// The root becomes entry 0 with no parent or siblings. Entries point into the DOM instead of
// copying it, so the DOM must stay alive and unchanged as long as the tree is used.
SelectorTree::SelectorTree(const DomElement& root, bool quirks)
    : m_quirks(quirks)
{
    Entry entry;
    entry.element = &root;
    m_entries.push_back(entry);
    add_children(root.children, 0);
    // Addressed by index after the recursion, because adding entries may have moved the vector's
    // storage.
    m_entries[0].subtree_end = std::uint32_t(m_entries.size());
}

// The top-level elements have the parent None but are linked as siblings of one another, so "+",
// "~" and the positions work between them.
SelectorTree::SelectorTree(const std::vector<DomNode>& roots, bool quirks)
    : m_quirks(quirks)
{
    add_children(roots, None);
}

void SelectorTree::add_children(const std::vector<DomNode>& children, std::uint32_t parent)
{
    // Each element is added with its sibling links and positions, then its subtree
    // right after it, so the entries stay in document order; the counts of the level
    // are filled in at its end.
    std::uint32_t previous = None;
    std::uint32_t count = 0;
    std::vector<std::pair<std::string_view, std::uint32_t>> type_counts;
    std::vector<std::uint32_t> level;
    bool has_text = false;
    for (const DomNode& node : children) {
        if (const std::string* text = node.text()) {
            // Any character of text, a blank included, keeps the parent from being `:empty`; a
            // text node of length zero does not.
            has_text = has_text || !text->empty();
            continue;
        }
        const DomElement& element = *node.element();
        std::uint32_t index = std::uint32_t(m_entries.size());
        Entry entry;
        entry.element = &element;
        entry.parent = parent;
        entry.previous = previous;
        entry.position = ++count;
        // Keeps a running count per element name. For the children p, div, p the type positions
        // become 1, 1 and 2, and the totals left for the end of the level are 2 for p and 1 for
        // div.
        auto slot = std::find_if(type_counts.begin(), type_counts.end(), [&](const auto& t) { return t.first == element.name; });
        if (slot == type_counts.end())
            type_counts.push_back({ element.name, entry.type_position = 1 });
        else
            entry.type_position = ++slot->second;
        // The classes of all elements share one vector, and an entry holds a begin and end index
        // into it, which stay valid as it grows. The range is closed before the children are
        // added, so their classes cannot fall inside it.
        entry.class_begin = std::uint32_t(m_classes.size());
        for (const auto& a : element.attributes) {
            if (a.name == "class") {
                std::string_view v = a.value;
                std::size_t i = 0;
                while (i < v.size()) {
                    while (i < v.size() && sel_ascii_space(v[i]))
                        ++i;
                    std::size_t start = i;
                    while (i < v.size() && !sel_ascii_space(v[i]))
                        ++i;
                    if (i > start)
                        m_classes.push_back(v.substr(start, i - start));
                }
                // Only the first `class` attribute is read, in line with `sel_attribute`, which
                // also takes the first of a name.
                break;
            }
        }
        entry.class_end = std::uint32_t(m_classes.size());
        entry.id = sel_attribute(element, "id");
        if (previous != None)
            m_entries[previous].next = index;
        else if (parent != None)
            m_entries[parent].first_child = index;
        // Pushed before the recursion, since the children write `first_child` and `empty` into
        // their parent's entry, and since a parent must precede its subtree. From here on the
        // entry is reached by index; the local copy is out of date.
        m_entries.push_back(entry);
        level.push_back(index);
        previous = index;
        add_children(element.children, index);
        // One past the last descendant. For an element at 3 with three descendants this is 7, and
        // without children it is its own index plus one.
        m_entries[index].subtree_end = std::uint32_t(m_entries.size());
    }
    // The sibling and type totals are known only after the whole level has been read, so they are
    // filled in by a second pass over its indices.
    for (std::uint32_t index : level) {
        Entry& entry = m_entries[index];
        entry.sibling_count = count;
        for (const auto& t : type_counts)
            if (t.first == entry.element->name)
                entry.type_count = t.second;
    }
    if (parent != None)
        m_entries[parent].empty = count == 0 && !has_text;
}

// The list is accepted as a whole or not at all; nullopt means the text is not a selector list
// this parser accepts.
std::optional<SelectorList> parse_selector_list(std::string_view text)
{
    SelectorList list;
    SelectorParser parser(text);
    if (!parser.parse(list))
        return std::nullopt;
    return list;
}

SelectorMatcher::SelectorMatcher(const SelectorTree& tree)
    : m_tree(tree)
    , m_memory(std::make_unique<Memory>())
{
}

// Defined here and not in the class because destroying the `unique_ptr` needs the complete
// `Memory`, which is defined in this file.
SelectorMatcher::~SelectorMatcher() = default;

bool SelectorMatcher::matches(const ComplexSelector& selector, std::uint32_t index)
{
    // Every call gets a fresh context with no anchor, but the remembered answers carry over from
    // call to call. That is what makes it worthwhile to use one matcher for many elements and
    // selectors.
    SelContext cx { m_tree, *m_memory };
    return sel_complex_matches(selector, cx, index);
}

bool SelectorMatcher::matches(const SelectorList& list, std::uint32_t index)
{
    SelContext cx { m_tree, *m_memory };
    return sel_list_matches(list, cx, index);
}

// Separates a selector that does not parse (nullopt) from one that matches nothing (0). An element
// that fits several selectors of the list is counted once.
std::optional<std::size_t> count_selector_matches(const SelectorTree& tree, std::string_view selector)
{
    auto list = parse_selector_list(selector);
    if (!list)
        return std::nullopt;
    SelectorMatcher matcher(tree);
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < tree.size(); ++i)
        if (matcher.matches(*list, i))
            ++count;
    return count;
}

// Adds the selector, in its original wording, to `lost` if its form returned by
// `strip_pseudo_classes` matches at least one element of the page. Nothing is added when there is
// no such form or it does not parse.
void selector_matches_any(const SelectorTree& page, std::string_view selector, std::vector<std::string>& lost)
{
    auto stripped = strip_pseudo_classes(selector);
    if (!stripped)
        return;
    auto list = parse_selector_list(*stripped);
    if (!list)
        return;
    SelectorMatcher matcher(page);
    for (std::uint32_t i = 0; i < page.size(); ++i) {
        if (matcher.matches(*list, i)) {
            // A selector already in the list is not added again, and the first matching element
            // settles the question, so the rest of the page is not searched.
            if (std::find(lost.begin(), lost.end(), selector) == lost.end())
                lost.emplace_back(selector);
            return;
        }
    }
}

}
