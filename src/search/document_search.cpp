/*
 * Runs a query over UTF-8 text and reports its matches, and the changes that would replace them,
 * in UTF-16 offsets. Both the search over text segments and the one over a rope end in
 * search_text, which compiles the pattern, walks the matches and fills the plan. They differ in
 * the `units_at` function they hand it: one counts forward through the text, the other asks the
 * rope. A failure to compile or to match comes back as a localized error and no partial plan is
 * returned.
 */
#include "search/document_search.h"

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/utf8.h"
#include "search/pattern.h"
#include "search/workspace_search.h"

namespace kavelu::search {

namespace {

// Null for a fault without a message of its own; search_text then falls back to invalid_regex,
// which carries the engine's text.
const char* fault_key(RegexFault fault)
{
    switch (fault) {
    case RegexFault::Escape:
        return "backend.regexEscape";
    case RegexFault::ClassUnclosed:
        return "backend.regexClassUnclosed";
    case RegexFault::GroupUnclosed:
        return "backend.regexGroupUnclosed";
    case RegexFault::GroupUnopened:
        return "backend.regexGroupUnopened";
    case RegexFault::RepetitionMissing:
        return "backend.regexRepetitionMissing";
    case RegexFault::Other:
        break;
    }
    return nullptr;
}

Error invalid_regex(const Error& failure)
{
    return Error::localized(LocalizedMessage("backend.regexInvalid")
                                .message_with_details(Error::invalid(regex_failure_text(failure.text()))));
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text of the group a reference names; empty for a group that does not exist or
// took no part in the match.
std::string_view group_text(std::string_view name, const Regex& regex, std::string_view subject,
                            const RegexMatch& match)
{
    std::optional<std::size_t> number;
    // A reference made only of digits is a group number, and other names are looked up in the
    // expression, so "1a" is a name. The length test also keeps std::stoul within range, since it
    // throws on a number that is too large.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
        // A number too long for any group names none.
        if (name.size() <= 6)
            number = std::stoul(std::string(name));
    } else {
        number = regex.group_number(name);
    }
    if (!number || *number >= match.groups.size())
        return {};
    auto [begin, end] = match.groups[*number];
    // A group that took no part in the match has no offsets to cut by, so this test must come
    // before the substr.
    if (begin == RegexMatch::npos)
        return {};
    return subject.substr(begin, end - begin);
}

}

std::string regex_failure_text(std::string_view message)
{
    // Keeps the last line. One line break at the very end is dropped first, or the last line would
    // be empty: "x\nerror: y\n" becomes "error: y", and then "y" once the lead is off.
    if (auto last_break = message.find_last_of('\n'); last_break != std::string_view::npos) {
        if (last_break + 1 == message.size()) {
            message.remove_suffix(1);
            last_break = message.find_last_of('\n');
        }
        if (last_break != std::string_view::npos)
            message.remove_prefix(last_break + 1);
    }
    constexpr std::string_view Lead = "error: ";
    if (message.starts_with(Lead))
        message.remove_prefix(Lead.size());
    constexpr std::string_view Blank = " \t\r\n\v\f";
    auto first = message.find_first_not_of(Blank);
    if (first == std::string_view::npos)
        return {};
    auto last = message.find_last_not_of(Blank);
    return std::string(message.substr(first, last - first + 1));
}

std::string expand_replacement(std::string_view replacement, const Regex& regex, std::string_view subject,
                               const RegexMatch& match)
{
    std::string out;
    out.reserve(replacement.size());
    std::size_t i = 0;
    while (i < replacement.size()) {
        char c = replacement[i];
        // A "$" that ends the replacement has nothing to name and is copied as it is.
        if (c != '$' || i + 1 == replacement.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = replacement[i + 1];
        if (next == '$') {
            out += '$';
            i += 2;
            continue;
        }
        if (next == '{') {
            auto close = replacement.find('}', i + 2);
            // Without a closing brace only the "$" is copied here; the loop then copies the "{"
            // and goes on reading, so "${1" stays "${1".
            if (close == std::string_view::npos) {
                out += '$';
                ++i;
                continue;
            }
            out += group_text(replacement.substr(i + 2, close - i - 2), regex, subject, match);
            i = close + 1;
            continue;
        }
        // The name is the longest run of name characters: "$1a" asks for a group called "1a",
        // while "${1}a" gives group 1 followed by "a".
        std::size_t end = i + 1;
        while (end < replacement.size() && is_name_char(replacement[end]))
            ++end;
        // No name follows, as in "$-", so the "$" stands for itself.
        if (end == i + 1) {
            out += '$';
            ++i;
            continue;
        }
        out += group_text(replacement.substr(i + 1, end - i - 1), regex, subject, match);
        i = end;
    }
    return out;
}

namespace {

// Every match of `query` in `text`; `units_at(byte)` gives the UTF-16 offset of a byte
// offset of the text, called with offsets that never go down.
template<typename UnitsAt>
Result<SearchPlan> search_text(std::string_view text, UnitsAt&& units_at, std::uint64_t revision,
                               const records::Query& query, const std::optional<std::string>& replacement)
{
    if (query.pattern.empty() || query.pattern.size() > SearchPatternLimit)
        return fail(localized_error("backend.searchLength"));

    RegexOptions options;
    options.caseless = !query.case_sensitive;
    options.multiline = true;
    options.size_limit = DocumentRegexSizeLimit;
    options.size_counts_jit = false;
    RegexFault fault = RegexFault::Other;
    auto compiled = Regex::compile(search_pattern(query), options, fault);
    if (!compiled) {
        if (const char* key = fault_key(fault))
            return fail(localized_error(key));
        return fail(invalid_regex(compiled.error()));
    }
    const Regex& regex = *compiled;

    SearchPlan plan;
    plan.revision = revision;
    // Adds one match to the plan and returns false when the walk should stop. The limit is tested
    // before adding, so `truncated` is set only when a match beyond the 2000 kept was really
    // found.
    auto take = [&](const RegexMatch& match) -> bool {
        if (plan.matches.size() == DocumentMatchLimit) {
            plan.truncated = true;
            return false;
        }
        // The start is converted before the end because `units_at` may only be called with offsets
        // that do not go down.
        const std::uint64_t from = units_at(match.begin);
        const std::uint64_t to = units_at(match.end);
        if (replacement) {
            // Group references are expanded only for a regex query; in a plain one a "$1" in the
            // replacement is inserted literally.
            std::string insert = query.regex ? expand_replacement(*replacement, regex, text, match) : *replacement;
            plan.changes.push_back(records::Change { from, to, std::move(insert) });
        }
        plan.matches.push_back(SearchMatch { from, to });
        return true;
    };

    if (!query.whole_word) {
        MatchIterator matches(regex, text, false);
        while (true) {
            auto found = matches.next();
            if (!found)
                return fail(invalid_regex(found.error()));
            if (!*found || !take(**found))
                break;
        }
        return plan;
    }

    // Whole-word search walks by hand, because a refused match must not use up the text it covers.
    // If "a a" is refused at byte 1 of "ba a a", the search resumes at byte 2 and can still find
    // the one at byte 3; going on from the refused match's end would skip it.
    std::size_t position = 0;
    while (position <= text.size()) {
        auto found = regex.find(text, position);
        if (!found)
            return fail(invalid_regex(found.error()));
        if (!*found)
            break;
        const RegexMatch& match = **found;
        // Empty matches are refused here, so a match that is taken moves `position` forward.
        if (match.begin < match.end && is_whole_word_match(text, match.begin, match.end)) {
            if (!take(match))
                break;
            position = match.end;
        } else {
            // The step has to be at least one byte, even at the end of the text, or an empty match
            // there would be found again without end.
            position = match.begin + step_at(text, match.begin);
        }
    }
    return plan;
}

}

Result<SearchPlan> search_document(std::string_view text, std::uint64_t base, std::uint64_t revision,
                                   const records::Query& query, const std::optional<std::string>& replacement)
{
    // Offsets are carried forward from the previous match, so the text is counted once.
    std::size_t counted_to = 0;
    // Running total for `counted_to`, starting at `base`. With base 10 and the text "aéb", byte 3
    // adds two units and gives 12. A byte below `counted_to` would wrap the subtraction and count
    // the rest of the text.
    std::uint64_t counted_units = base;
    auto units_at = [&](std::size_t byte) {
        counted_units += text::utf16_length(text.substr(counted_to, byte - counted_to));
        counted_to = byte;
        return counted_units;
    };
    return search_text(text, units_at, revision, query, replacement);
}

Result<SearchPlan> handle_text_search(std::uint64_t revision, const std::vector<records::TextSegment>& segments,
                                      const records::Query& query, const std::optional<std::string>& replacement)
{
    std::size_t text_bytes = 0;
    for (const auto& segment : segments)
        text_bytes += segment.text.size();
    // The limits are tested before the first segment is searched, so an oversized request is
    // refused without compiling the pattern.
    if (segments.size() > TextSearchSegmentLimit || text_bytes > TextSearchTextLimit
        || (replacement && replacement->size() > TextSearchReplacementLimit))
        return fail(localized_error("backend.searchRangeLimit"));

    SearchPlan plan;
    plan.revision = revision;
    for (const auto& segment : segments) {
        // A failure in one segment ends the whole search and drops the matches gathered so far.
        auto found = TRY(search_document(segment.text, segment.from, revision, query, replacement));
        plan.matches.insert(plan.matches.end(), found.matches.begin(), found.matches.end());
        plan.changes.insert(plan.changes.end(), std::make_move_iterator(found.changes.begin()),
                            std::make_move_iterator(found.changes.end()));
        plan.truncated = plan.truncated || found.truncated;
        // Exactly 2000 matches do not stop the loop, since only a later match proves that
        // something was left out. With 1999 gathered and 3 more found, the 2002 are cut to 2000
        // and marked truncated.
        if (plan.matches.size() > DocumentMatchLimit) {
            plan.matches.resize(DocumentMatchLimit);
            // Without a replacement the list of changes is empty, and an unconditional resize
            // would fill it with blank changes.
            if (plan.changes.size() >= DocumentMatchLimit)
                plan.changes.resize(DocumentMatchLimit);
            plan.truncated = true;
            break;
        }
    }
    // Summed after the cut, so changes that were dropped do not count towards the limit.
    std::size_t inserted = 0;
    for (const auto& change : plan.changes)
        inserted += change.insert.size();
    if (inserted > TextSearchInsertLimit)
        return fail(Error::localized(
            LocalizedMessage("backend.limit").message_with_str("subject", "Markdown").message_with_str("limit", "4 MiB")));
    return plan;
}

Result<SearchPlan> handle_file_search(const text::Rope& text, std::uint64_t revision, const records::Query& query,
                                      std::uint64_t from, std::uint64_t to,
                                      const std::optional<std::string>& replacement)
{
    // search_text makes the same test, but doing it here refuses a bad pattern before the range is
    // copied out of the rope.
    if (query.pattern.empty() || query.pattern.size() > SearchPatternLimit)
        return fail(localized_error("backend.searchLength"));
    // The range must be valid before it is turned into byte offsets. An empty range, with `from`
    // equal to `to`, is accepted.
    if (from > to || to > text.utf16_length())
        return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.editRange")));
    const std::uint64_t first = text.utf16_to_byte(from);
    const std::uint64_t last = text.utf16_to_byte(to);
    // The expression runs over this copy alone, so text outside the range takes no part in a match
    // or in the whole-word test. Offsets in the copy start at 0, which is why `first` is added
    // back below.
    const std::string stretch = text.substring(first, last);
    // The rope knows the UTF-16 units of each of its chunks: a match's offset is found
    // through its tree rather than by counting the text before it.
    auto units_at = [&](std::size_t byte) { return text.byte_to_utf16(first + byte); };
    return search_text(stretch, units_at, revision, query, replacement);
}

nlohmann::json write_search_plan(const SearchPlan& plan)
{
    // Both lists start as arrays so that an empty one is written as [] and not as null.
    auto matches = nlohmann::json::array();
    for (const auto& match : plan.matches)
        matches.push_back({ { "from", match.from }, { "to", match.to } });
    auto changes = nlohmann::json::array();
    for (const auto& change : plan.changes)
        changes.push_back({ { "from", change.from }, { "to", change.to }, { "insert", change.insert } });
    return { { "revision", plan.revision }, { "matches", std::move(matches) }, { "changes", std::move(changes) },
             { "truncated", plan.truncated } };
}

}
