/*
 * Reads a file of ignore patterns into rules and decides which rule applies to a path. Each line
 * is decoded to code points, stripped of its markers and compiled to glob tokens; a pattern simple
 * enough is reduced to a plain string comparison. Matching goes through the rules from last to
 * first and stops at the first that fits, so the order of lines in the file matters. The remaining
 * patterns are run by glob_matches, which follows all possible positions in the pattern at once
 * instead of backtracking.
 */
#include "search/ignore_rules.h"

#include <optional>

#include "base/utf8.h"

namespace kavelu::search {

namespace {

using Kind = GlobToken::Kind;

GlobToken token(Kind kind, char32_t c = 0)
{
    GlobToken t;
    t.kind = kind;
    t.c = c;
    return t;
}

// The class that opens at `text[at]` ("["); none when it never closes.
std::optional<GlobToken> read_class(std::u32string_view text, std::size_t& at)
{
    // `at` is moved past the "]" only on success; on failure the caller gives up the whole glob.
    GlobToken t = token(Kind::Class);
    std::size_t j = at + 1;
    if (j < text.size() && (text[j] == U'!' || text[j] == U'^')) {
        t.negated = true;
        ++j;
    }
    // The first item is taken literally even when it is "]", so "[]a]" is a class of "]" and "a".
    bool first = true;
    while (j < text.size() && (first || text[j] != U']')) {
        first = false;
        char32_t low = text[j];
        if (low == U'\\') {
            if (j + 1 >= text.size())
                return std::nullopt;
            low = text[++j];
        }
        ++j;
        char32_t high = low;
        // A "-" right before the closing "]" is not a range but a plain member: "[a-]" holds "a"
        // and "-".
        if (j + 1 < text.size() && text[j] == U'-' && text[j + 1] != U']') {
            high = text[j + 1];
            j += 2;
            if (high == U'\\') {
                if (j >= text.size())
                    return std::nullopt;
                high = text[j++];
            }
        }
        // A reversed range such as "z-a" adds nothing, and the rest of the class still counts.
        if (low <= high)
            t.ranges.emplace_back(low, high);
    }
    if (j >= text.size())
        return std::nullopt;
    at = j + 1;
    return t;
}

// Compiles one glob; none when it cannot be read.
std::optional<std::vector<GlobToken>> compile_glob(std::u32string_view text)
{
    std::vector<GlobToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = text[i];
        // A backslash makes the next character literal; as the last character it has nothing to
        // escape and the glob is unreadable.
        if (c == U'\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            tokens.push_back(token(Kind::Char, text[i + 1]));
            i += 2;
        } else if (c == U'*') {
            std::size_t run = i;
            while (run < text.size() && text[run] == U'*')
                ++run;
            const bool at_start = i == 0 || text[i - 1] == U'/';
            const bool at_end = run == text.size() || text[run] == U'/';
            if (run - i >= 2 && at_start && at_end) {
                if (run == text.size()) {
                    // "/**" at the end, or a pattern that is only "**": anything below.
                    tokens.push_back(token(Kind::Rest));
                    i = run;
                } else {
                    // "**/" at the start or "/**/" in the middle: any number of folders.
                    tokens.push_back(token(Kind::Dirs));
                    i = run + 1;
                }
            } else {
                // Other runs of asterisks are one plain asterisk.
                if (tokens.empty() || tokens.back().kind != Kind::Star)
                    tokens.push_back(token(Kind::Star));
                i = run;
            }
        } else if (c == U'?') {
            tokens.push_back(token(Kind::Any));
            ++i;
        } else if (c == U'[') {
            auto cls = read_class(text, i);
            if (!cls)
                return std::nullopt;
            tokens.push_back(std::move(*cls));
        } else {
            tokens.push_back(token(Kind::Char, c));
            ++i;
        }
    }
    return tokens;
}

bool in_class(const GlobToken& t, char32_t c)
{
    bool found = false;
    for (auto [low, high] : t.ranges) {
        if (c >= low && c <= high) {
            found = true;
            break;
        }
    }
    // Negation flips the result for "/" too, so glob_matches rules out "/" before it asks.
    return found != t.negated;
}

// Finds the rules that need no glob walk: "notes.txt" becomes Exact, and "*.log" becomes Suffix
// with the text ".log". Any other token makes it return early and leaves the shape untouched. A
// lone "*" is a Suffix with empty text, which fits a subject without "/".
void shape_rule(IgnoreRule& rule)
{
    std::size_t from = 0;
    if (!rule.tokens.empty() && rule.tokens[0].kind == Kind::Star)
        from = 1;
    for (std::size_t k = from; k < rule.tokens.size(); ++k)
        if (rule.tokens[k].kind != Kind::Char)
            return;
    rule.text.clear();
    for (std::size_t k = from; k < rule.tokens.size(); ++k)
        rule.text += rule.tokens[k].c;
    rule.shape = from == 0 ? IgnoreRule::Shape::Exact : IgnoreRule::Shape::Suffix;
}

// One line's rule; none for a blank line or a comment; `bad` set for a line that holds
// a glob that cannot be read.
std::optional<IgnoreRule> parse_line(std::u32string_view line, bool& bad)
{
    if (line.empty() || line[0] == U'#')
        return std::nullopt;
    // Trailing spaces go, unless the last one is escaped.
    while (!line.empty() && line.back() == U' ') {
        std::size_t slashes = 0;
        for (std::size_t k = line.size() - 1; k > 0 && line[k - 1] == U'\\'; --k)
            ++slashes;
        if (slashes % 2 == 1)
            break;
        line.remove_suffix(1);
    }
    IgnoreRule rule;
    if (!line.empty() && line[0] == U'!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    // The closing "/" is taken off before the test for `anchored`, or "build/" would count as a
    // path and no longer match by name at any depth.
    if (!line.empty() && line.back() == U'/' && !(line.size() >= 2 && line[line.size() - 2] == U'\\')) {
        rule.folders_only = true;
        line.remove_suffix(1);
    }
    if (line.empty())
        return std::nullopt;
    // A slash at the start or in the middle ties the rule to the relative path. The leading one is
    // removed only after this test, since it would otherwise be lost as a sign of anchoring.
    rule.anchored = line.find(U'/') != std::u32string_view::npos;
    if (line[0] == U'/')
        line.remove_prefix(1);
    if (line.empty())
        return std::nullopt;
    auto tokens = compile_glob(line);
    // An unreadable glob gives no rule, but is reported through `bad` so that it can be told from
    // a blank line or a comment.
    if (!tokens) {
        bad = true;
        return std::nullopt;
    }
    rule.tokens = std::move(*tokens);
    shape_rule(rule);
    return rule;
}

}

std::u32string decode_lossy(std::string_view bytes)
{
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = text::utf8_sequence_length(bytes, at);
        // A length of 0 marks a byte that starts no valid sequence. It becomes one replacement
        // character and the scan moves on by one byte, so decoding never fails or stalls.
        if (length == 0) {
            out += U'\uFFFD';
            ++at;
            continue;
        }
        out += text::decode_utf8_at(bytes, at).scalar;
        at += length;
    }
    return out;
}

IgnoreFile parse_ignore_file(std::string_view bytes)
{
    IgnoreFile file;
    // A byte order mark would otherwise become part of the first pattern.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // The last line may lack a line break; `end` is then npos and everything left is removed,
        // which ends the loop.
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        bool bad = false;
        auto rule = parse_line(decode_lossy(line), bad);
        if (bad)
            ++file.bad_lines;
        if (rule)
            file.rules.push_back(std::move(*rule));
    }
    return file;
}

bool glob_matches(const std::vector<GlobToken>& tokens, std::u32string_view text)
{
    // A set of states walked over the text: state 2i is "at token i", 2i+1 is "inside
    // token i" (a folder name of "**/", or the run of a trailing "/**").
    const std::size_t count = tokens.size();
    const std::size_t states = 2 * count + 2;
    // Kept per thread so that testing many paths reuses the same memory; both are reset on each
    // call.
    thread_local std::vector<unsigned char> current;
    thread_local std::vector<unsigned char> next;
    current.assign(states, 0);
    next.assign(states, 0);
    // Adds the states reachable without reading a character: Star and Dirs may match nothing, and
    // Rest may end once it has read something. One pass upwards is enough, because a state only
    // ever sets a later one.
    auto close = [&](std::vector<unsigned char>& set) {
        for (std::size_t i = 0; i < count; ++i) {
            Kind kind = tokens[i].kind;
            if (set[2 * i] && (kind == Kind::Star || kind == Kind::Dirs))
                set[2 * i + 2] = 1;
            if (set[2 * i + 1] && kind == Kind::Rest)
                set[2 * i + 2] = 1;
        }
    };
    current[0] = 1;
    close(current);
    for (char32_t c : text) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t i = 0; i < count; ++i) {
            const GlobToken& t = tokens[i];
            if (current[2 * i]) {
                switch (t.kind) {
                case Kind::Char:
                    if (c == t.c)
                        next[2 * i + 2] = 1;
                    break;
                case Kind::Any:
                    if (c != U'/')
                        next[2 * i + 2] = 1;
                    break;
                case Kind::Class:
                    if (c != U'/' && in_class(t, c))
                        next[2 * i + 2] = 1;
                    break;
                case Kind::Star:
                    if (c != U'/')
                        next[2 * i] = 1;
                    break;
                case Kind::Dirs:
                    if (c != U'/')
                        next[2 * i + 1] = 1;
                    break;
                case Kind::Rest:
                    next[2 * i + 1] = 1;
                    break;
                }
            }
            if (current[2 * i + 1]) {
                if (t.kind == Kind::Dirs)
                    next[c == U'/' ? 2 * i : 2 * i + 1] = 1;
                else if (t.kind == Kind::Rest)
                    next[2 * i + 1] = 1;
            }
        }
        close(next);
        for (auto s : next)
            any = any || s;
        // With no state left, the rest of the text cannot bring a match back.
        if (!any)
            return false;
        std::swap(current, next);
    }
    // Only the state behind the last token counts, so the glob must cover the whole text and not
    // just a part of it.
    return current[2 * count] != 0;
}

IgnoreVerdict match_ignore_rules(const IgnoreFile& file, std::u32string_view relative, std::u32string_view name,
                                 bool is_folder)
{
    // The last matching rule wins: after "*.log" and "!keep.log", the file "keep.log" gets Keep
    // and "a.log" gets Ignore.
    for (auto rule = file.rules.rbegin(); rule != file.rules.rend(); ++rule) {
        if (rule->folders_only && !is_folder)
            continue;
        std::u32string_view subject = rule->anchored ? relative : name;
        bool matched = false;
        switch (rule->shape) {
        case IgnoreRule::Shape::Exact:
            matched = subject == rule->text;
            break;
        case IgnoreRule::Shape::Suffix:
            // "*" never crosses a "/".
            matched = subject.ends_with(rule->text)
                && subject.substr(0, subject.size() - rule->text.size()).find(U'/') == std::u32string_view::npos;
            break;
        case IgnoreRule::Shape::Glob:
            matched = glob_matches(rule->tokens, subject);
            break;
        }
        if (matched)
            return rule->negated ? IgnoreVerdict::Keep : IgnoreVerdict::Ignore;
    }
    // None means that no rule here applies, which differs from Keep, where a negated rule matched.
    return IgnoreVerdict::None;
}

}
