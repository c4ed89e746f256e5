#include "search/workspace_search.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/error_json.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "filesystem/paths.h"
#include "search/line_searcher.h"
#include "search/pattern.h"
#include "search/walker.h"

namespace kavelu::search {

namespace {

constexpr std::size_t LineMatcherSizeLimit = 100u << 20;
constexpr std::uint32_t LineMatcherHeapKib = 1'024'000;
constexpr std::size_t WholeWordSizeLimit = 10u << 20;
constexpr std::uint32_t WholeWordHeapKib = 2048;

// The first `limit` characters of valid UTF-8.
std::string_view first_characters(std::string_view text, std::size_t limit)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < limit && at < text.size(); ++n)
        at += text::decode_utf8_at(text, at).length;
    return text.substr(0, at);
}

// Whether a match of the whole-word expression in the line stands as a word; a candidate
// refused lets the next one begin one character further, so candidates may overlap.
Result<bool> has_whole_word(const Regex& regex, std::string_view line)
{
    std::size_t start = 0;
    while (start <= line.size()) {
        auto found = TRY(regex.find_bounds(line, start));
        if (!found)
            return false;
        auto [begin, end] = *found;
        if (end > begin && is_whole_word_match(line, begin, end))
            return true;
        start = begin + step_at(line, begin);
    }
    return false;
}

}

std::string search_event_json(const SearchEvent& event)
{
    std::string out;
    if (auto* batch = std::get_if<SearchBatch>(&event)) {
        out = R"({"type":"batch","hits":[)";
        bool first = true;
        for (const auto& hit : batch->hits) {
            if (!first)
                out += ',';
            first = false;
            out += R"({"path":)";
            json::append_json_string(hit.path, out);
            out += R"(,"line":)";
            out += std::to_string(hit.line);
            out += R"(,"text":)";
            json::append_json_string(hit.text, out);
            out += '}';
        }
        out += "]}";
    } else if (auto* done = std::get_if<SearchDone>(&event)) {
        out = R"({"type":"done","count":)" + std::to_string(done->count) + R"(,"cancelled":)"
            + (done->cancelled ? "true" : "false") + R"(,"truncated":)" + (done->truncated ? "true" : "false")
            + R"(,"errors":)" + std::to_string(done->errors) + "}";
    } else {
        out = R"({"type":"error","message":)";
        write_error_object(std::get<SearchFailure>(event).message, out);
        out += '}';
    }
    return out;
}

bool send_search_event(const SearchChannel& channel, const SearchEvent& event)
{
    try {
        return channel(search_event_json(event));
    } catch (...) {
        return false;
    }
}

Result<bool> collect_search_hit(SearchSink& sink, std::uint64_t line, std::string_view bytes)
{
    if (!text::is_valid_utf8(bytes))
        return fail(Error::invalid("line " + std::to_string(line) + " of " + sink.path + " is not UTF-8"));
    if (sink.cancel.load() || sink.count >= HitsPerSearch)
        return false;
    if (sink.whole_word && !TRY(has_whole_word(*sink.whole_word, bytes)))
        return true;
    sink.batch.push_back(SearchHit { sink.path, line, std::string(first_characters(bytes, HitTextCharacters)) });
    ++sink.count;
    if (sink.batch.size() == HitsPerBatch) {
        bool sent = send_search_event(sink.channel, SearchBatch { std::move(sink.batch) });
        sink.batch.clear();
        sink.batch.reserve(HitsPerBatch);
        if (!sent) {
            sink.cancel.store(true);
            return false;
        }
    }
    return true;
}

Result<void> search_workspace(const std::string& root, const records::Query& query, bool show_text_files,
                              const CancelFlag& cancel, const SearchChannel& channel)
{
    if (query.pattern.empty() || query.pattern.size() > SearchPatternLimit)
        return fail(localized_error("backend.searchLength"));
    const std::string expression = search_pattern(query);

    LineMatcher matcher;
    std::optional<Regex> line_regex;
    if (!query.regex && query.case_sensitive) {
        matcher.literal = query.pattern;
    } else {
        RegexOptions options;
        options.caseless = !query.case_sensitive;
        options.multiline = true;
        options.size_limit = LineMatcherSizeLimit;
        options.heap_limit_kib = LineMatcherHeapKib;
        line_regex.emplace(TRY(Regex::compile(expression, options)));
        matcher.regex = &*line_regex;
        matcher.over_lines = can_search_whole_lines(expression);
    }
    std::optional<Regex> whole_word;
    if (query.whole_word) {
        RegexOptions options;
        options.caseless = !query.case_sensitive;
        options.size_limit = WholeWordSizeLimit;
        options.heap_limit_kib = WholeWordHeapKib;
        whole_word.emplace(TRY(Regex::compile(expression, options)));
    }

    std::uint64_t count = 0;
    std::uint64_t errors = 0;
    std::vector<SearchHit> batch;
    batch.reserve(HitsPerBatch);
    LineSearcher searcher;
    std::string path_text;

    walk_folder(root, [&](const WalkItem& item) {
        if (cancel->load() || count >= HitsPerSearch)
            return false;
        if (!item.entry) {
            ++errors;
            return true;
        }
        const WalkEntry& entry = *item.entry;
        if (entry.kind != EntryKind::File || !filesystem::is_document_file(entry.path, show_text_files))
            return true;
        path_text = text::utf8_lossy(entry.path);
        std::string name(entry.name);
        int fd = ::openat(entry.folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            ++errors;
            return true;
        }
        SearchSink sink { *cancel, count, whole_word ? &*whole_word : nullptr, batch, channel, path_text };
        auto searched = searcher.search(fd, matcher, [&](std::uint64_t line, std::string_view bytes) {
            return collect_search_hit(sink, line, bytes);
        });
        ::close(fd);
        if (!searched)
            ++errors;
        return true;
    });

    if (!batch.empty())
        (void)send_search_event(channel, SearchBatch { std::move(batch) });
    (void)send_search_event(channel, SearchDone { count, cancel->load(), count >= HitsPerSearch, errors });
    return {};
}

}
