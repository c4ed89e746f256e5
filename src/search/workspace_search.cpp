#include "search/workspace_search.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

std::size_t search_threads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, SearchThreadLimit);
}

namespace {

// Files gathered before they go to the readers.
constexpr std::size_t FilesPerHandOver = 64;

// Opens the file at `relative` below the folder `root` for reading without following a
// symbolic link on the way, as the walk that found it would have (it never enters one).
int open_below(int root, const std::string& relative)
{
    open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return static_cast<int>(fd);
    // A kernel without openat2, or one that forbids it: a folder at a time.
    int folder = ::dup(root);
    std::size_t at = 0;
    while (folder >= 0) {
        std::size_t slash = relative.find('/', at);
        std::string name = relative.substr(at, slash - at);
        int next = slash == std::string::npos
            ? ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)
            : ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY);
        ::close(folder);
        if (slash == std::string::npos)
            return next;
        folder = next;
        at = slash + 1;
    }
    return -1;
}

// One item of the walk, searched on a worker and handed on in the walk's order.
struct FileJob {
    std::string path;
    // Below the search's root.
    std::string relative;
    // Written by the worker before `done`; read by the task thread after it.
    std::vector<SearchHit> hits;
    // The walk failed here, the file could not be opened, or its search failed after
    // the hits it gave.
    bool failed = false;
    std::atomic<bool> done { false };
};

// The files of one search are read on a few threads while the task thread walks; each
// file's lines are gathered whole (at most as many as a search keeps) and handed on in
// the order the walk found the files, so what goes out is what one thread reading the
// files in turn sends, batch for batch.
class ParallelSearch {
public:
    ParallelSearch(int root, const LineMatcher& matcher, const Regex* whole_word, const CancelFlag& cancel,
                   const SearchChannel& channel, std::size_t threads)
        : m_root(root)
        , m_matcher(matcher)
        , m_whole_word(whole_word)
        , m_cancel(cancel)
        , m_channel(channel)
        , m_window(threads * FilesPerHandOver * 4)
    {
        m_batch.reserve(HitsPerBatch);
        for (std::size_t i = 0; i < threads; ++i)
            m_workers.emplace_back([this] { work(); });
    }

    ~ParallelSearch()
    {
        {
            std::lock_guard guard(m_lock);
            m_closing = true;
        }
        m_wanted.notify_all();
        for (auto& worker : m_workers)
            worker.join();
        if (m_root >= 0)
            ::close(m_root);
    }

    // False once the search stops taking items: cancelled, or full.
    bool open() const { return !m_stopped && !m_cancel->load(); }

    void add_failure()
    {
        auto job = std::make_shared<FileJob>();
        job->failed = true;
        job->done = true;
        push(std::move(job), false);
    }

    void add_file(std::string path, std::string relative)
    {
        auto job = std::make_shared<FileJob>();
        job->path = std::move(path);
        job->relative = std::move(relative);
        push(std::move(job), true);
    }

    // Hands on every item still waiting; then the closing events go out.
    void finish()
    {
        hand_over();
        while (!m_order.empty() && !m_stopped)
            hand_on_first(true);
        m_stop_reading.store(true);
        if (!m_batch.empty())
            (void)send_search_event(m_channel, SearchBatch { std::move(m_batch) });
        (void)send_search_event(m_channel, SearchDone { m_count, m_cancel->load(), m_count >= HitsPerSearch, m_errors });
    }

private:
    void push(std::shared_ptr<FileJob> job, bool to_read)
    {
        m_order.push_back(job);
        if (to_read) {
            m_gathered.push_back(std::move(job));
            if (m_gathered.size() == FilesPerHandOver)
                hand_over();
        }
        // Items searched already go out between walk steps; the walk waits for the
        // oldest when too many are under way, which bounds the hits held.
        while (!m_order.empty() && !m_stopped && (ready_first() || m_order.size() > m_window))
            hand_on_first(true);
    }

    // The files gathered go to the readers together: one wake-up for many small files.
    void hand_over()
    {
        if (m_gathered.empty())
            return;
        bool wake;
        {
            std::lock_guard guard(m_lock);
            m_queue.push_back(std::move(m_gathered));
            wake = m_idle > 0;
        }
        m_gathered.clear();
        if (wake)
            m_wanted.notify_one();
    }

    bool ready_first() { return m_order.front()->done.load(std::memory_order_acquire); }

    // The oldest item's hits go out as one thread's search would have sent them: the
    // search is stopped before any hit once cancelled or full, and a failure counts
    // only when the file was searched to it.
    void hand_on_first(bool wait)
    {
        std::shared_ptr<FileJob> job;
        if (wait) {
            // The oldest may still be gathered here: the readers must have it first.
            if (std::find(m_gathered.begin(), m_gathered.end(), m_order.front()) != m_gathered.end())
                hand_over();
            m_order.front()->done.wait(false, std::memory_order_acquire);
        }
        job = std::move(m_order.front());
        m_order.pop_front();
        if (m_cancel->load() || m_count >= HitsPerSearch) {
            stop();
            return;
        }
        for (auto& hit : job->hits) {
            if (m_cancel->load() || m_count >= HitsPerSearch) {
                stop();
                return;
            }
            m_batch.push_back(std::move(hit));
            ++m_count;
            if (m_batch.size() == HitsPerBatch) {
                bool sent = send_search_event(m_channel, SearchBatch { std::move(m_batch) });
                m_batch.clear();
                m_batch.reserve(HitsPerBatch);
                if (!sent) {
                    m_cancel->store(true);
                    stop();
                    return;
                }
            }
        }
        if (job->failed)
            ++m_errors;
        // The walk would drop the next item anyway.
        if (m_cancel->load() || m_count >= HitsPerSearch)
            stop();
    }

    void stop()
    {
        m_stopped = true;
        m_stop_reading.store(true);
    }

    void work()
    {
        LineSearcher searcher;
        for (;;) {
            std::vector<std::shared_ptr<FileJob>> jobs;
            {
                std::unique_lock guard(m_lock);
                ++m_idle;
                m_wanted.wait(guard, [&] { return m_closing || !m_queue.empty(); });
                --m_idle;
                if (m_queue.empty())
                    return;
                jobs = std::move(m_queue.front());
                m_queue.pop_front();
                // More work waits: another reader may take it.
                if (!m_queue.empty() && m_idle > 0)
                    m_wanted.notify_one();
            }
            for (auto& job : jobs) {
                if (!m_stop_reading.load() && !m_cancel->load()) {
                    try {
                        read(searcher, *job);
                    } catch (const std::exception&) {
                        job->failed = true;
                    }
                }
                job->done.store(true, std::memory_order_release);
                job->done.notify_one();
            }
        }
    }

    // One matching line of the file: kept unless the search stopped, the file gave as
    // many hits as a search keeps, or (whole-word) no match in it stands as a word.
    // A line that is not UTF-8 fails the file. True to go on with the file.
    Result<bool> collect_search_hit(FileJob& job, std::uint64_t line, std::string_view bytes)
    {
        if (!text::is_valid_utf8(bytes))
            return fail(Error::invalid("line " + std::to_string(line) + " of " + job.path + " is not UTF-8"));
        if (m_stop_reading.load() || m_cancel->load() || job.hits.size() >= HitsPerSearch)
            return false;
        if (m_whole_word && !TRY(has_whole_word(*m_whole_word, bytes)))
            return true;
        job.hits.push_back(SearchHit { job.path, line, std::string(first_characters(bytes, HitTextCharacters)) });
        return true;
    }

    void read(LineSearcher& searcher, FileJob& job)
    {
        int fd = open_below(m_root, job.relative);
        if (fd < 0) {
            job.failed = true;
            return;
        }
        auto searched = searcher.search(fd, m_matcher, [&](std::uint64_t line, std::string_view bytes) {
            return collect_search_hit(job, line, bytes);
        });
        ::close(fd);
        if (!searched)
            job.failed = true;
    }

    const int m_root;
    const LineMatcher& m_matcher;
    const Regex* m_whole_word;
    const CancelFlag& m_cancel;
    const SearchChannel& m_channel;
    const std::size_t m_window;

    // Task thread only: every item not handed on yet, in the walk's order, and the
    // files gathered for the readers.
    std::deque<std::shared_ptr<FileJob>> m_order;
    std::vector<std::shared_ptr<FileJob>> m_gathered;
    std::vector<SearchHit> m_batch;
    std::uint64_t m_count = 0;
    std::uint64_t m_errors = 0;
    bool m_stopped = false;

    std::mutex m_lock;
    std::condition_variable m_wanted;
    // Under the lock: the files handed over and not taken yet.
    std::deque<std::vector<std::shared_ptr<FileJob>>> m_queue;
    std::size_t m_idle = 0;
    bool m_closing = false;
    std::atomic<bool> m_stop_reading { false };
    std::vector<std::thread> m_workers;
};

}

Result<void> search_workspace(const std::string& root, const records::Query& query, bool show_text_files,
                              const CancelFlag& cancel, const SearchChannel& channel, std::size_t threads)
{
    if (query.pattern.empty() || query.pattern.size() > SearchPatternLimit)
        return fail(localized_error("backend.searchLength"));
    const std::string expression = search_pattern(query);

    LineMatcher matcher;
    std::optional<Regex> line_regex;
    std::optional<Regex> ascii_regex;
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
        // An expression that opens with a Unicode class ("\b\d{4}") makes the matcher try
        // every position; in its ASCII form it skips to the digits. ASCII lines, nearly
        // every line of most documents, go to that form.
        if (!line_regex->skips_ahead() && ascii_classes_agree(expression)) {
            options.unicode_classes = false;
            if (auto ascii = Regex::compile(expression, options); ascii && ascii->skips_ahead()) {
                ascii_regex.emplace(std::move(*ascii));
                matcher.ascii_regex = &*ascii_regex;
            }
        }
    }
    std::optional<Regex> whole_word;
    if (query.whole_word) {
        RegexOptions options;
        options.caseless = !query.case_sensitive;
        options.size_limit = WholeWordSizeLimit;
        options.heap_limit_kib = WholeWordHeapKib;
        whole_word.emplace(TRY(Regex::compile(expression, options)));
    }

    // The files are opened below the root as the walk found them (the search owns the
    // descriptor); a root that cannot be opened is the walk's failure to report, and no
    // file below it is reached.
    const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    ParallelSearch search(root_fd, matcher, whole_word ? &*whole_word : nullptr, cancel, channel,
                          std::max<std::size_t>(threads, 1));
    // The folders are listed ahead of the walk on threads of their own: the walk on its
    // own, one folder's listing after another, keeps the readers waiting. Two do it;
    // more contend for the listings' lock and the folders' inodes and make it slower.
    walk_folder(root, [&](const WalkItem& item) {
        if (!search.open())
            return false;
        if (!item.entry) {
            search.add_failure();
            return search.open();
        }
        const WalkEntry& entry = *item.entry;
        if (entry.kind != EntryKind::File || !filesystem::is_document_file(entry.path, show_text_files))
            return true;
        std::string_view relative = entry.path.substr(std::min(root.size(), entry.path.size()));
        if (relative.starts_with('/'))
            relative.remove_prefix(1);
        search.add_file(text::utf8_lossy(entry.path), std::string(relative));
        return search.open();
    }, threads > 1 ? std::min<std::size_t>(2, threads - 1) : 0);
    search.finish();
    return {};
}

}
