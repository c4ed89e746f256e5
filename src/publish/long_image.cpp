/*
 * Draws an article as one tall PNG or as a series of pages, and either returns the pictures or
 * saves them into a folder. The article becomes one HTML page with its pictures embedded; its
 * hashed inputs are looked up in a cache of one drawing, and on a miss the page is captured in
 * stretches, cut between blocks, pasted onto sheets with margins and encoded on worker threads.
 * Layout positions are CSS pixels and pictures are device pixels, so positions are scaled on the
 * way. Saving reserves every file name before it writes the first page.
 */
#include "publish/long_image.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assets/image_reader.h"
#include "assets/png_writer.h"
#include "base/path_json.h"
#include "base/utf8.h"
#include "conversion/model/walkers.h"
#include "conversion/page_capture.h"
#include "engine.h"
#include "filesystem/paths.h"
#include "publish/handlers.h"
#include "publish/long_image_marks.h"
#include "publish/preset.h"
#include "publish/recent.h"
#include "publish/render.h"
#include "text/base64.h"
#include "text/front_matter.h"
#include "text/sha256.h"

namespace kavelu::publish {

namespace {

constexpr std::size_t LongWatermarkCharacters = 40;
constexpr std::size_t LongBaseNameCharacters = 60;
// The most rows of the article all pages of one long image show together.
constexpr std::uint64_t MaxLongImageRows = 1048576;

// Guards the three hooks below. The key and stage hooks run while it is held, so they must not set
// a hook themselves; the file hook is copied and runs without it.
std::mutex g_long_hook_mutex;
std::function<std::uint64_t(std::uint64_t)> g_long_image_key_hook;
std::function<void(const std::string&)> g_long_image_file_hook;
std::function<void(const LongImageStages&)> g_long_image_stage_hook;

// Adds the time from its making to its end to a stage's total.
class StageTimer {
public:
    explicit StageTimer(double& total) : m_total(total) { }
    StageTimer(const StageTimer&) = delete;
    StageTimer& operator=(const StageTimer&) = delete;
    // Adding in the destructor counts a stage that leaves early through TRY as well.
    ~StageTimer() { m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }

private:
    double& m_total;
    std::chrono::steady_clock::time_point m_start { std::chrono::steady_clock::now() };
};

Error long_image_invalid(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

// The first `count` characters of the text.
std::string long_image_prefix(std::string_view text, std::size_t count)
{
    // Cutting works on code points, so a character of several UTF-8 bytes is never split.
    std::u32string characters = conversion::to_u32(text);
    if (characters.size() > count)
        characters.resize(count);
    return conversion::to_utf8(characters);
}

std::string long_watermark(std::string_view given)
{
    // Trimming comes first, so blanks around the text use up none of its characters.
    return long_image_prefix(conversion::trim_unicode_space(given), LongWatermarkCharacters);
}

// The drawn article and its footer strip are kept once per process: the last drawing,
// under its 64-bit key and the SHA-256 of every input the key was made of, so that two
// inputs sharing a 64-bit key never answer each other's pages.
struct LongImageCacheEntry {
    std::uint64_t key { 0 };
    std::string digest;
    LongImagePages pages;
};

std::mutex g_long_cache_mutex;
// The caller must hold g_long_cache_mutex for as long as it uses the reference.
std::optional<LongImageCacheEntry>& long_image_cache()
{
    static std::optional<LongImageCacheEntry> entry;
    return entry;
}

// Every input of a drawing, each with its length before it, so no two lists of inputs
// run together into the same bytes.
std::string long_image_key_inputs(const std::string& page, const records::LongOptions& options,
                                  const std::string& watermark)
{
    std::string inputs;
    // The pieces "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
    auto add = [&inputs](std::string_view piece) {
        inputs += std::to_string(piece.size());
        inputs += ':';
        inputs += piece;
    };
    // The page already carries the article's text, styles and pictures; the rest are the options
    // that act after it is made. An option that changes the drawing must be added here, or the
    // cache answers with the old pages.
    add(page);
    add(records::enum_name(options.ratio));
    add(std::to_string(options.width));
    add(std::to_string(options.scale));
    add(records::enum_name(options.breaks));
    add(watermark);
    add(options.page_numbers ? "1" : "0");
    return inputs;
}

// FNV-1a over the inputs.
std::uint64_t long_image_key_hash(std::string_view inputs)
{
    // The 64-bit offset basis of FNV-1a, and below it the prime; the multiplication is meant to
    // wrap modulo 2^64.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : inputs) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A page count of pixels from a double: rounded half away from zero, 0 … 2^32 − 1.
std::uint32_t long_image_rounded_pixels(double value)
{
    // Written as a negation so that NaN gives 0 as well.
    if (!(value > 0))
        return 0;
    double rounded = std::round(value);
    // Tested before the cast, because converting a double that does not fit the integer type is
    // undefined.
    if (rounded >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

// Copies `rows` rows of `from` starting at `first` into `into` at row `at`, clipped.
void copy_long_rows(assets::RgbaPicture& into, const assets::RgbaPicture& from, std::uint32_t first,
                    std::uint32_t rows, std::uint32_t at)
{
    // With these starts ruled out, the subtractions below cannot wrap around.
    if (at >= into.height || first >= from.height)
        return;
    rows = std::min({ rows, from.height - first, into.height - at });
    // The narrower picture sets how much of a row is copied, while each picture is stepped through
    // by its own width.
    std::size_t bytes = std::size_t(std::min(into.width, from.width)) * 4;
    for (std::uint32_t row = 0; row < rows; ++row)
        std::memcpy(into.rgba.data() + (std::size_t(at) + row) * into.width * 4,
                    from.rgba.data() + (std::size_t(first) + row) * from.width * 4, bytes);
}

// The rows stand one under the other, each `margin` CSS pixels high, so one capture yields the
// footers of all pages and a page finds its own by its number.
std::string footer_page_html(const unsigned char background[4], std::uint32_t margin, const std::string& rows)
{
    // The policy lets nothing load; only the inline style applies.
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
                       "content=\"default-src 'none'; style-src 'unsafe-inline'\"><style>html,body{margin:0;background:rgb(";
    page += std::to_string(background[0]) + "," + std::to_string(background[1]) + "," + std::to_string(background[2]);
    page += ")}article{margin:0;padding:0}.row{position:relative;height:";
    page += std::to_string(margin);
    page += "px;display:flex;align-items:center;justify-content:center;font:12px/1 -apple-system,BlinkMacSystemFont,"
            "\"PingFang SC\",\"Microsoft YaHei\",sans-serif;color:#999}.mark{position:absolute;right:24px}</style></head>"
            "<body><article>";
    page += rows;
    page += "</article></body></html>";
    return page;
}

// The article's pictures as `data:` addresses in the HTML; what cannot be embedded is
// noted and its address left empty.
std::string embed_long_image_pictures(const Article& article, PublishLosses& losses)
{
    std::string html = article.html;
    for (const auto& picture : article.images) {
        std::optional<std::string> address;
        // An address that is already there is used whatever its size; a file is read only up to
        // EmbeddedImageLimit bytes.
        if (picture.data && picture.mime) {
            address = *picture.data;
        } else if (picture.path && picture.mime && picture.bytes <= EmbeddedImageLimit) {
            if (auto url = assets::image_to_data_url(std::nullopt, *picture.path))
                address = std::move(*url);
        }
        if (!address)
            note_loss(losses, LossKind::ImagesMissing, picture.src);
        // The quotes are part of the search, so a placeholder that another one begins with is not
        // found inside the longer one.
        std::string quoted = "\"" + picture.placeholder + "\"";
        std::string replacement = "\"";
        if (address)
            conversion::escape_html(*address, replacement);
        replacement += "\"";
        // The search goes on behind the replacement, so an embedded address is not searched
        // itself.
        for (std::size_t at = html.find(quoted); at != std::string::npos; at = html.find(quoted, at + replacement.size()))
            html.replace(at, quoted.size(), replacement);
    }
    return html;
}


// Every way out of a drawing lets the capturer go.
struct LongImageRelease {
    platform::PageCapturer& capturer;
    ~LongImageRelease() { capturer.release(); }
};

// The article's capture read stretch by stretch as the pages need its rows, so that no
// bitmap of the whole article is ever made: the stretches a page has passed are dropped.
class LongImageStretches {
public:
    LongImageStretches(platform::PageCapturer& capturer, const std::string& page, std::uint32_t width, float scale,
                       double& capture_seconds)
        : m_capturer(capturer)
        , m_page(page)
        , m_width(width)
        , m_scale(scale)
        , m_capture_seconds(capture_seconds)
    {
        // The capturer's limit is in device pixels and a stretch is in CSS pixels. Rounding down
        // keeps a stretch within it: 4000 rows at scale 3 give 1333, which is 3999 rows.
        float css = std::floor(static_cast<float>(capturer.max_capture_height()) / scale);
        // At least one row, or the captures would never get further down the article.
        m_stretch = css >= 4294967295.0f ? 4294967295u : std::max<std::uint32_t>(css > 0 ? std::uint32_t(css) : 0, 1);
    }

    // The first stretch, with the page's layout.
    Result<void> start()
    {
        // The article's height is not known yet, so this asks for a full stretch; the layout that
        // comes with it tells the height.
        auto first = TRY(capture(0, m_stretch));
        m_layout = first.layout;
        // Must be set before keep(), which limits the next stretch's start to it.
        m_height = std::max<std::uint32_t>(m_layout.height, 1);
        m_pixel_width = platform::device_pixels(static_cast<float>(m_width) * m_scale);
        keep(0, std::move(first.picture));
        return {};
    }

    const platform::Layout& layout() const { return m_layout; }
    std::uint32_t pixel_width() const { return m_pixel_width; }

    // Needs start() to have run, and to give the article's own first pixel it must be called
    // before copy_rows() drops the first stretch. White stands in for an empty picture.
    void first_pixel(unsigned char out[4]) const
    {
        static const unsigned char white[4] = { 255, 255, 255, 255 };
        const auto& first = m_kept.front().picture;
        std::memcpy(out, first.rgba.size() >= 4 ? first.rgba.data() : reinterpret_cast<const char*>(white), 4);
    }

    // Copies `rows` rows of the article from device row `from` into the sheet at `at`;
    // rows past the article's end stay as they are.
    Result<void> copy_rows(assets::RgbaPicture& sheet, std::uint32_t from, std::uint32_t rows, std::uint32_t at)
    {
        // In 64 bits, so the sum cannot wrap. Calls must move down the article, because stretches
        // above `end` are dropped when the copying is done.
        std::uint64_t end = std::uint64_t(from) + rows;
        while (m_next < m_height && device_row(m_next) < end) {
            // The last stretch is shorter: 2500 rows in stretches of 1000 are captured as 1000,
            // 1000 and 500.
            std::uint32_t height = std::min(m_height - m_next, m_stretch);
            auto next = TRY(capture(m_next, height));
            keep(m_next, std::move(next.picture));
        }
        for (const auto& kept : m_kept) {
            std::uint64_t top = kept.top;
            std::uint64_t bottom = top + kept.picture.height;
            // The rows that this stretch and the page share. A stretch of rows 1000 to 2000 and a
            // page of rows 900 to 1500 share 1000 to 1500, which go 100 rows below `at`.
            std::uint64_t first = std::max<std::uint64_t>(top, from);
            std::uint64_t last = std::min(bottom, end);
            if (first >= last)
                continue;
            copy_long_rows(sheet, kept.picture, std::uint32_t(first - top), std::uint32_t(last - first),
                           at + std::uint32_t(first - from));
        }
        // Later pages start at or below `end`.
        while (m_kept.size() > 1 && m_kept.front().top + m_kept.front().picture.height <= end)
            m_kept.pop_front();
        return {};
    }

private:
    struct Kept {
        // In device rows of the article, unlike `m_next` and `m_height`, which are CSS pixels.
        std::uint64_t top;
        assets::RgbaPicture picture;
    };

    // Worked out from the article's top rather than by adding up stretch heights, so rounding does
    // not pile up.
    std::uint64_t device_row(std::uint32_t css) const { return platform::device_pixels(static_cast<float>(css) * m_scale); }

    Result<conversion::CapturedStretch> capture(std::uint32_t top, std::uint32_t height)
    {
        StageTimer timer(m_capture_seconds);
        return conversion::capture_stretch(m_capturer, m_page, m_width, m_scale,
                                           platform::CaptureClip { top, m_width, height });
    }

    void keep(std::uint32_t css_top, assets::RgbaPicture picture)
    {
        m_kept.push_back({ device_row(css_top), std::move(picture) });
        // Ends exactly at `m_height` after the last stretch, which is what stops the capturing in
        // copy_rows().
        std::uint64_t following = std::uint64_t(css_top) + m_stretch;
        m_next = following >= m_height ? m_height : std::uint32_t(following);
    }

    platform::PageCapturer& m_capturer;
    // Held by reference, so the page's text must outlive this object.
    const std::string& m_page;
    std::uint32_t m_width;
    float m_scale;
    double& m_capture_seconds;
    std::uint32_t m_stretch { 1 };
    platform::Layout m_layout;
    std::uint32_t m_height { 1 };
    std::uint32_t m_pixel_width { 0 };
    std::uint32_t m_next { 0 };
    std::deque<Kept> m_kept;
};

// The pages encoded as PNG on a few threads of the drawing's own while it captures and
// cuts the next ones. At most two pages per thread wait, so that a drawing holds a few
// pages' pixels at a time whatever its length. The first failure is the result, and no
// page waiting then is encoded any more.
class PageEncoders {
public:
    PageEncoders(std::size_t pages, double& encode_seconds)
        : m_done(pages)
        , m_encode_seconds(encode_seconds)
    {
        // Three pages on eight cores get three threads. hardware_concurrency() may answer 0 when
        // it does not know, which counts as one.
        std::size_t threads = std::min<std::size_t>({ MaxEncoders, pages, std::max(1u, std::thread::hardware_concurrency()) });
        try {
            for (std::size_t i = 0; i < threads; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // With fewer threads, or none, the pages are encoded all the same: without a
            // thread, the drawing's own thread encodes each page as it hands it over.
        }
        // Set after the threads have started, which is fine because work() does not read it; four
        // threads allow eight waiting pages.
        m_waiting_limit = 2 * m_threads.size();
    }
    PageEncoders(const PageEncoders&) = delete;
    PageEncoders& operator=(const PageEncoders&) = delete;
    // Joins the threads when the drawing leaves early. After finish() there are none left and this
    // does nothing more.
    ~PageEncoders() { stop(); }

    std::size_t threads() const { return m_threads.size(); }

    // Hands page `index` over, waiting while the queue is full; false once a page
    // failed, when the drawing stops.
    bool encode(std::size_t index, assets::RgbaPicture sheet)
    {
        // The encoding itself runs outside the lock here too; only storing the page and the time
        // needs it.
        if (m_threads.empty()) {
            double seconds = 0;
            auto page = encode_page(sheet, seconds);
            std::lock_guard lock(m_mutex);
            m_encode_seconds += seconds;
            settle(index, std::move(page));
            return !m_failure;
        }
        std::unique_lock lock(m_mutex);
        // A failure has to end the wait too: the workers leave then, and no one would make room
        // any more.
        m_room.wait(lock, [this] { return m_waiting.size() < m_waiting_limit || m_failure; });
        if (m_failure)
            return false;
        m_waiting.push_back({ index, std::move(sheet) });
        m_work.notify_one();
        return true;
    }

    // Every page in order once all are encoded, or the first failure.
    Result<std::vector<LongImagePage>> finish()
    {
        // Once the threads are joined, the results can be read without the lock and each thread
        // has added its time.
        stop();
        if (m_failure)
            return fail(*m_failure);
        std::vector<LongImagePage> pages;
        pages.reserve(m_done.size());
        for (auto& page : m_done) {
            // A slot stays empty when its page was not handed over; that is reported rather than
            // leaving a gap in the order.
            if (!page)
                return fail(Error::invalid("a page of the long image was not encoded"));
            pages.push_back(std::move(*page));
        }
        return pages;
    }

private:
    static constexpr std::size_t MaxEncoders = 4;

    struct Waiting {
        std::size_t index { 0 };
        assets::RgbaPicture sheet;
    };

    // Touches no member, so it may run without the lock.
    static Result<LongImagePage> encode_page(const assets::RgbaPicture& sheet, double& seconds)
    {
        StageTimer timer(seconds);
        try {
            auto png = assets::encode_rgba_png(sheet.width, sheet.height, sheet.rgba, assets::RowFilter::Sub);
            if (!png)
                return fail(Error::invalid(display_error(png.error())));
            return LongImagePage { std::move(*png), sheet.width, sheet.height };
        } catch (const std::exception& error) {
            // An exception that left a thread would end the process, so it becomes an error like
            // any other.
            return fail(Error::io(error.what()));
        }
    }

    // Under the lock.
    void settle(std::size_t index, Result<LongImagePage> page)
    {
        // Only the first failure is kept, and the drawing thread is woken in case it waits for
        // room.
        if (!page) {
            if (!m_failure)
                m_failure = page.error();
            m_room.notify_all();
        } else if (index < m_done.size()) {
            // Pages may finish in any order; the index puts each in its place.
            m_done[index] = std::move(*page);
        }
    }

    void work()
    {
        // Summed by the thread alone and added to the total at the end, under the lock. The total
        // covers all threads, so it can exceed the time that passed.
        double seconds = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_waiting.empty() || m_closing || m_failure; });
            // Closing alone does not end the loop: pages still waiting are encoded first, unless
            // one has failed.
            if (m_waiting.empty() || m_failure)
                break;
            Waiting next = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_room.notify_one();
            // Encoding is the long part, so the lock is given up for it and others can hand over
            // or take pages.
            lock.unlock();
            auto page = encode_page(next.sheet, seconds);
            // Frees the sheet's pixels before the thread waits for the lock or another page.
            next.sheet = {};
            lock.lock();
            settle(next.index, std::move(page));
            // Wakes the other sleeping workers so that they leave as well.
            if (m_failure)
                m_work.notify_all();
        }
        m_encode_seconds += seconds;
    }

    void stop()
    {
        {
            // Set under the lock, so a worker that has just tested the flag and is about to sleep
            // cannot miss the change.
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
        for (auto& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    std::vector<std::optional<LongImagePage>> m_done;
    double& m_encode_seconds;
    std::size_t m_waiting_limit { 0 };
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::condition_variable m_work;
    std::deque<Waiting> m_waiting;
    std::optional<Error> m_failure;
    bool m_closing { false };
    std::vector<std::thread> m_threads;
};

// A block taller than a page is cut through, above the line the cut would split when
// that line starts below the page's top.
std::uint32_t cut_above_line(const platform::Block& block, std::uint32_t top, std::uint32_t cut)
{
    // The list holds each line's top and bottom in turn; an odd last entry is ignored.
    for (std::size_t i = 0; i + 1 < block.lines.size(); i += 2) {
        std::uint32_t line_top = block.lines[i];
        std::uint32_t line_bottom = block.lines[i + 1];
        // With a line from 100 to 120 and a cut at 110, a page from 40 ends at 100. A page from
        // 100 keeps the cut at 110, since moving it up would leave the page empty.
        if (line_top < cut && cut < line_bottom)
            return line_top > top ? line_top : cut;
    }
    return cut;
}

// A cut inside a block at or above `cut` that leaves at least the block's first line
// above it: above the line the cut would split, or at the cut where it falls between
// lines. None when the first line does not end above the cut.
std::optional<std::uint32_t> cut_below_first_line(const platform::Block& block, std::uint32_t cut)
{
    // `lines[1]` is the bottom of the first line.
    if (block.lines.size() < 2 || block.lines[1] > cut)
        return std::nullopt;
    for (std::size_t i = 2; i + 1 < block.lines.size(); i += 2) {
        if (block.lines[i] < cut && cut < block.lines[i + 1])
            return block.lines[i];
    }
    return cut;
}

// Where the page from `top` ends when the proposed cut `wanted` (below `top`, above the
// content's end) meets the blocks: above a block it would split, through a block that
// began above the page, and never right below a heading.
std::uint32_t cut_between_blocks(const std::vector<platform::Block>& blocks, std::uint32_t top, std::uint32_t wanted,
                                 std::uint32_t space)
{
    // Both comparisons are strict, so a cut on a block's edge splits nothing. The searches here
    // count on blocks listed from top to bottom.
    auto split = std::find_if(blocks.begin(), blocks.end(),
                              [wanted](const platform::Block& block) { return block.top < wanted && wanted < block.bottom; });
    // This block began at or above the page's top, so ending the page above it would make no
    // progress.
    if (split != blocks.end() && split->top <= top)
        return cut_above_line(*split, top, wanted);
    std::uint32_t cut = split != blocks.end() ? split->top : wanted;
    // The page's blocks: from the first that reaches below its top to the last that
    // starts above the cut.
    auto first = std::find_if(blocks.begin(), blocks.end(), [top](const platform::Block& block) { return block.bottom > top; });
    // `after` is the first block that is not on the page, and never lies before `first`, which the
    // walk back below relies on to stop.
    auto after = split != blocks.end()
        ? split
        : std::find_if(first, blocks.end(), [cut](const platform::Block& block) { return block.top >= cut; });
    auto heading = [](const platform::Block& block) { return block.level != 0; };
    // The headings that end the page.
    auto run = after;
    while (run != first && heading(*std::prev(run)))
        --run;
    if (run == after)
        return cut;
    // The headings move on with the text they head. With a paragraph from 0 to 500, a heading at
    // 510 and a block from 550 to 900, a cut wanted at 700 first moves to 550 and then to 510.
    if (run != first && run->top > top)
        return run->top;
    // The page would hold nothing but headings. The block they head begins on it (else
    // the headings fill the page): the page ends inside that block below its first
    // lines, or through it where it is taller than a page anyway; a block that fits a
    // page of its own is never cut, and the headings stay alone.
    if (split == blocks.end())
        return cut;
    // A result at or above `top` is refused, since the page would be empty.
    if (auto inside = cut_below_first_line(*split, wanted); inside && *inside > top)
        return *inside;
    // Such a block has to be cut somewhere in any case, so the page is filled to the wanted cut.
    if (split->bottom - split->top > space)
        return wanted;
    return cut;
}

}

void set_long_image_key_hook(std::function<std::uint64_t(std::uint64_t)> key)
{
    std::lock_guard lock(g_long_hook_mutex);
    // The key the hook returns replaces the computed one for lookup and storing alike; the digest
    // is still compared. An empty function removes the hook.
    g_long_image_key_hook = std::move(key);
}

void set_page_file_hook(std::function<void(const std::string& path)> before_create)
{
    std::lock_guard lock(g_long_hook_mutex);
    g_long_image_file_hook = std::move(before_create);
}

void set_long_image_stage_hook(std::function<void(const LongImageStages&)> stages)
{
    std::lock_guard lock(g_long_hook_mutex);
    // The hook gets the times only after a drawing has succeeded, not when the cache answers.
    g_long_image_stage_hook = std::move(stages);
}

std::string long_image_page_html(const Article& article, std::string_view article_html, std::string_view math_style)
{
    std::string page = "<!doctype html><html lang=\"";
    conversion::escape_html(article.lang, page);
    // Pictures and fonts load only from `data:` addresses, which is why the pictures are embedded
    // beforehand.
    page += "\"><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "img-src data:; style-src 'unsafe-inline'; font-src data:\"><style>";
    page += article.css;
    // Math styles that contain "</" are left out whole, as they could close the style element and
    // go on as markup.
    if (math_style.find("</") == std::string_view::npos)
        page += math_style;
    // Stands behind the article's own styles, so it wins over rules of equal weight. Without the
    // outer margins the first and last blocks sit flush with the article's edges.
    page += "</style><style>article{max-width:none;margin:0;padding:0 24px}article>:first-child{margin-top:0}"
            "article>:last-child{margin-bottom:0}</style></head><body><article";
    if (!article.heading_rules)
        page += " data-heading-rules=\"off\"";
    page += ">";
    page += article_html;
    page += "</article></body></html>";
    return page;
}

std::vector<PageRange> long_image_page_ranges(const std::vector<platform::Block>& blocks, std::uint32_t content,
                                              std::uint32_t space, records::LongImageBreaks breaks)
{
    // At least one row of content and of space, so there is always a page and each page moves on.
    content = std::max<std::uint32_t>(content, 1);
    space = std::max<std::uint32_t>(space, 1);
    std::vector<PageRange> ranges;
    std::uint32_t top = 0;
    while (top < content) {
        std::uint64_t wanted = std::uint64_t(top) + space;
        std::uint32_t cut = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 4294967295u));
        if (cut < content && !blocks.empty())
            cut = cut_between_blocks(blocks, top, cut, space);
        // Without blocks the pages are simply filled: 2500 rows in a space of 1000 end at 1000,
        // 2000 and 2500.
        if (cut >= content || blocks.empty())
            cut = std::min(cut, content);
        if (breaks == records::LongImageBreaks::Headings) {
            // A heading in the page's upper half goes on with what stands above it.
            std::uint64_t half = std::uint64_t(top) + space / 2;
            // The first such heading ends the page. On a page from 0 with a space of 1000, a
            // heading at 300 stays and one at 600 starts the next page.
            for (const auto& block : blocks) {
                if ((block.level == 1 || block.level == 2) && block.top > top && block.top >= half && block.top < cut) {
                    cut = block.top;
                    break;
                }
            }
        }
        ranges.push_back({ top, cut });
        // Each page starts where the last one ended, so no row is lost or shown twice. The cut
        // always lies below `top`, which is what ends the loop.
        top = cut;
    }
    return ranges;
}

Result<std::vector<LongImagePage>> cut_long_image_pages(platform::PageCapturer& capturer, const std::string& page,
                                                        const records::LongOptions& long_options, LongImageStages* stages)
{
    LongImageStages own;
    // Without a caller's record the times go into a local one, so the code below need not ask.
    LongImageStages& times = stages ? *stages : own;
    // Made before the stretches and the encoders, so it is destroyed after them and the capturer
    // is released last.
    LongImageRelease release { capturer };
    float scale = static_cast<float>(long_options.scale);
    // The width asked for is in device pixels: 1080 at scale 3 lays the article out 360 CSS pixels
    // wide.
    std::uint32_t css_width = long_options.width / std::max<std::uint32_t>(long_options.scale, 1);
    LongImageStretches article(capturer, page, css_width, scale, times.capture);
    TRY(article.start());
    const auto& layout = article.layout();
    std::uint32_t width = article.pixel_width();
    unsigned char background[4];
    // The article's top left pixel becomes the colour of the margins. It is read before the first
    // copying, which may drop the stretch it lies in.
    article.first_pixel(background);

    // The content ends at the lowest block, so empty space below it is not drawn; without blocks
    // the layout's height counts.
    std::uint32_t content = std::max<std::uint32_t>(layout.height, 1);
    if (!layout.blocks.empty()) {
        std::uint32_t lowest = 0;
        for (const auto& block : layout.blocks)
            lowest = std::max(lowest, block.bottom);
        content = lowest == 0 ? 1 : std::max<std::uint32_t>(std::min(lowest, layout.height), 1);
    }

    bool whole = long_options.ratio == records::LongImageRatio::Whole;
    std::uint32_t page_height = 0;
    std::uint32_t margin = 32;
    std::vector<PageRange> ranges;
    if (whole) {
        ranges.push_back({ 0, content });
    } else {
        // For a width of 1080 the heights are 1440, 1920, 1080 and, for the cinema ratio, 460.
        double w = width;
        switch (long_options.ratio) {
        case records::LongImageRatio::ThreeByFour: page_height = long_image_rounded_pixels(w * 4.0 / 3.0); break;
        case records::LongImageRatio::NineBySixteen: page_height = long_image_rounded_pixels(w * 16.0 / 9.0); break;
        case records::LongImageRatio::Square: page_height = width; break;
        case records::LongImageRatio::Cinema: page_height = long_image_rounded_pixels(w / 2.35); break;
        case records::LongImageRatio::Whole: break;
        }
        float inner = static_cast<float>(page_height) / scale;
        // An eighth of the page's height, up to 32 CSS pixels. A page of 460 rows at scale 3 is
        // 153.3 high, so its margin is 19 and 153 less 38 leaves room for 115.
        margin = static_cast<std::uint32_t>(std::floor(std::min(inner * 0.125f, 32.0f)));
        double room = std::floor(double(inner)) - 2.0 * margin;
        std::uint32_t space = room > 0 ? static_cast<std::uint32_t>(room) : 0;
        ranges = long_image_page_ranges(layout.blocks, content, space, long_options.breaks);
    }
    std::uint32_t margin_px = platform::device_pixels(static_cast<float>(margin) * scale);
    auto count = static_cast<std::uint32_t>(ranges.size());
    // One picture holds at most what one page picture may hold; the pages together at
    // most MaxLongImageRows rows of the article.
    std::uint64_t content_px = platform::device_pixels(static_cast<float>(content) * scale);
    // Checked before any sheet is allocated. A whole picture also counts its two margins, and the
    // sums are in 64 bits so that they cannot wrap.
    if (content_px > MaxLongImageRows
        || (whole && (content_px + 2ull * margin_px > conversion::MaxPageImageHeight
                      || std::uint64_t(width) * (content_px + 2ull * margin_px) > conversion::MaxPageImagePixels)))
        return fail(platform::png_too_tall_error());

    LongImageMarks marks;
    // A single page gets no number.
    marks.page_numbers = long_options.page_numbers && count >= 2;
    conversion::escape_html(long_options.watermark, marks.watermark_html);
    marks.page_count = count;
    std::optional<assets::RgbaPicture> footer;
    if (marks.page_numbers || !long_options.watermark.empty()) {
        std::string rows;
        // One row per page in page order, even if only the watermark is shown, because the copying
        // below finds a page's row by its position.
        for (std::uint32_t number = 1; number <= count; ++number)
            long_image_mark_row(number, marks, rows);
        StageTimer timer(times.capture);
        footer = TRY(conversion::capture_page_pixels(capturer, footer_page_html(background, margin, rows), css_width, scale))
                     .image;
    }

    // Made last, so on an early return its threads are joined before anything else here goes.
    PageEncoders encoders(count, times.encode);
    times.encoders = encoders.threads();
    times.pages = count;
    for (std::uint32_t k = 0; k < count; ++k) {
        const auto& range = ranges[k];
        std::uint32_t top_px = platform::device_pixels(static_cast<float>(range.top) * scale);
        std::uint32_t slice_px = platform::device_pixels(static_cast<float>(range.bottom - range.top) * scale);
        // A whole picture is as high as its content with both margins; the other ratios keep their
        // fixed height.
        std::uint64_t base = whole ? std::uint64_t(margin_px) * 2 + slice_px : page_height;
        // The sheet grows if the slice below its top margin would not fit, so no row of the
        // article is cut off.
        auto height = static_cast<std::uint32_t>(std::max<std::uint64_t>(base, std::uint64_t(margin_px) + slice_px));
        assets::RgbaPicture sheet;
        {
            StageTimer timer(times.cut);
            sheet.width = width;
            sheet.height = height;
            sheet.rgba.resize(std::size_t(width) * height * 4);
            // Fills every pixel first, so whatever the article and the footer leave uncovered
            // shows the background.
            for (std::size_t at = 0; at < sheet.rgba.size(); at += 4)
                std::memcpy(sheet.rgba.data() + at, background, 4);
        }
        // Copying the article's rows captures the stretches they lie in first; those
        // captures count as capture, the copying itself as cut.
        double before = times.capture;
        {
            StageTimer timer(times.cut);
            TRY(article.copy_rows(sheet, top_px, slice_px, margin_px));
            if (footer) {
                // Page k's footer starts k margins down the strip, limited to the strip's end in
                // case rounding made it shorter.
                std::uint64_t first64 = std::min<std::uint64_t>(std::uint64_t(k) * margin_px, footer->height);
                auto first = static_cast<std::uint32_t>(first64);
                if (height >= margin_px)
                    copy_long_rows(sheet, *footer, first, std::min(footer->height - first, margin_px), height - margin_px);
            }
        }
        // Must come after the block above, whose timer adds its time as it closes. If that took
        // 0.5 seconds with 0.3 of capturing, 0.2 stay as cut.
        times.cut -= times.capture - before;
        // False means that an encoding failed; finish() then returns that failure.
        if (!encoders.encode(k, std::move(sheet)))
            break;
    }
    return encoders.finish();
}

Result<DrawnLongImage> draw_long_image(Engine& engine, const filesystem::Document& document,
                                       const records::PublishOptions& options,
                                       const records::LongOptions& long_options)
{
    // Other sizes are refused before anything is rendered.
    if ((long_options.width != 750 && long_options.width != 1080 && long_options.width != 1242)
        || (long_options.scale != 2 && long_options.scale != 3))
        return fail(long_image_invalid("ui.publishLongImage"));
    records::LongOptions drawing = long_options;
    // Cut to its final form before the key is made, so watermarks that differ only in outer blanks
    // share one drawing.
    drawing.watermark = long_watermark(long_options.watermark);
    const Preset* preset = find_ready_preset(options.preset);
    if (!preset || preset->output != PresetOutput::Image)
        return fail(long_image_invalid("ui.publishTitle"));

    LongImageStages stages;
    DrawnLongImage drawn;
    std::string page;
    {
        // Rendering comes before the cache lookup because the key is made from the finished page.
        // A cached answer therefore still carries the losses of this call.
        StageTimer timer(stages.render);
        Article article = TRY(render_article_html(engine, document, article_options_for(options, *preset)));
        std::string html = embed_long_image_pictures(article, drawn.losses);
        page = long_image_page_html(article, html, options.math_style);
    }

    std::string inputs = long_image_key_inputs(page, drawing, drawing.watermark);
    std::uint64_t key = long_image_key_hash(inputs);
    {
        std::lock_guard lock(g_long_hook_mutex);
        if (g_long_image_key_hook)
            key = g_long_image_key_hook(key);
    }
    std::string digest = text::sha256_hex(inputs);
    {
        std::lock_guard lock(g_long_cache_mutex);
        auto& entry = long_image_cache();
        // The digest decides when two different inputs share a key.
        if (entry && entry->key == key && entry->digest == digest) {
            drawn.pages = entry->pages;
            return drawn;
        }
    }
    auto capturer = engine.pages.capturer();
    if (!capturer)
        return fail(platform::pdf_desktop_error());
    // Drawn without the cache lock, so other calls are not held up. Two calls at once may both
    // draw, and the later one's pages stay in the cache.
    auto pages
        = std::make_shared<const std::vector<LongImagePage>>(TRY(cut_long_image_pages(*capturer, page, drawing, &stages)));
    {
        std::lock_guard lock(g_long_hook_mutex);
        if (g_long_image_stage_hook)
            g_long_image_stage_hook(stages);
    }
    {
        std::lock_guard lock(g_long_cache_mutex);
        long_image_cache() = LongImageCacheEntry { key, std::move(digest), pages };
    }
    drawn.pages = std::move(pages);
    return drawn;
}

Result<nlohmann::json> handle_publish_long_image(Engine& engine, const std::string& window,
                                                 const records::PublishOptions& options,
                                                 const records::LongOptions& long_options)
{
    auto document = TRY(publish_document_text(engine, window, options.id, options.revision));
    auto drawn = TRY(draw_long_image(engine, document, options, long_options));
    nlohmann::json pages = nlohmann::json::array();
    // The PNG bytes go as Base64 because a JSON string holds text.
    for (const auto& page : *drawn.pages)
        pages.push_back({ { "png", text::base64_encode(page.png) }, { "width", page.width }, { "height", page.height } });
    return nlohmann::json { { "pages", std::move(pages) }, { "losses", write_publish_losses(drawn.losses) } };
}

PageFiles::PageFiles(PageFiles&& other) noexcept
    : m_paths(std::move(other.m_paths))
    , m_files(std::move(other.m_files))
    , m_written(std::move(other.m_written))
{
    // Emptied so that the other object's destructor neither closes nor deletes the files that have
    // moved here.
    other.m_paths.clear();
    other.m_files.clear();
    other.m_written.clear();
}

PageFiles& PageFiles::operator=(PageFiles&& other) noexcept
{
    // Without this test, moving an object onto itself would discard its own files.
    if (this != &other) {
        discard();
        m_paths = std::move(other.m_paths);
        m_files = std::move(other.m_files);
        m_written = std::move(other.m_written);
        other.m_paths.clear();
        other.m_files.clear();
        other.m_written.clear();
    }
    return *this;
}

PageFiles::~PageFiles()
{
    discard();
}

void PageFiles::discard()
{
    // The three lists run in parallel, one entry per page, and a descriptor of -1 marks a file
    // that is already closed.
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i] >= 0)
            ::close(m_files[i]);
        // Only the files this save made and never finished go again.
        if (!m_written[i])
            ::unlink(m_paths[i].c_str());
    }
    m_paths.clear();
    m_files.clear();
    m_written.clear();
}

Result<void> PageFiles::write(std::size_t index, std::string_view bytes)
{
    int file = m_files.at(index);
    std::size_t done = 0;
    // One call may write fewer bytes than asked, so this goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (done < bytes.size()) {
        ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return fail(Error::io(std::strerror(errno)));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Makes the system report errors it would otherwise meet only after the call returned.
    if (::fsync(file) != 0)
        return fail(Error::io(std::strerror(errno)));
    int closed = ::close(file);
    // Marked closed before the result is looked at, so that discard() does not close the same
    // number again, which might belong to another file by then.
    m_files[index] = -1;
    if (closed != 0)
        return fail(Error::io(std::strerror(errno)));
    // Set only once everything has succeeded; until then discard() deletes the file.
    m_written[index] = true;
    return {};
}

Result<PageFiles> free_page_paths(const std::string& folder, const std::string& base, std::size_t count)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_long_hook_mutex);
        // Copied under the lock and called without it, so the hook may itself take that lock.
        hook = g_long_image_file_hook;
    }
    for (std::uint64_t k = 1;; ++k) {
        std::string name = k == 1 ? base : base + " " + std::to_string(k);
        // Lives for one attempt. If a name is taken, its destructor deletes the files this attempt
        // made, so all pages end up with the same number.
        PageFiles files;
        bool taken = false;
        for (std::size_t page = 1; page <= count && !taken; ++page) {
            std::string file = name;
            if (count == 1) {
                file += ".png";
            } else {
                std::string number = std::to_string(page);
                // Three pages named "Trip" become "Trip-01.png" to "Trip-03.png"; if one of them
                // exists, the next attempt starts at "Trip 2-01.png". Page 100 keeps its three
                // digits.
                file += "-" + (number.size() < 2 ? "0" + number : number) + ".png";
            }
            std::string path = (std::filesystem::path(folder) / file).string();
            if (hook)
                hook(path);
            // O_EXCL makes the test for a free name and the creation one step, so no file is
            // overwritten even if another program takes the name at that moment.
            int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made < 0) {
                if (errno == EEXIST) {
                    taken = true;
                    break;
                }
                return fail(Error::io(std::strerror(errno)));
            }
            files.m_paths.push_back(std::move(path));
            files.m_files.push_back(made);
            files.m_written.push_back(false);
        }
        if (!taken)
            return files;
        if (k == std::numeric_limits<std::uint64_t>::max())
            return fail(Error::io("no free file name"));
    }
}

std::string long_image_base_name(const filesystem::Document& document)
{
    std::string name;
    // A saved document goes by its file name without the extension, and the front matter's title
    // counts only when there is no path.
    if (document.path)
        name = text::utf8_lossy(std::filesystem::path(*document.path).stem().string());
    else if (auto title = text::front_matter_value(document.text, "title"))
        name = *title;
    std::u32string characters = conversion::to_u32(name);
    if (characters.size() > LongBaseNameCharacters)
        characters.resize(LongBaseNameCharacters);
    for (char32_t& c : characters) {
        // Control characters and those that separate or are barred in paths become "-", so "a/b:
        // c?" gives "a-b- c-" and cannot lead into another folder.
        if (c < 32 || (c >= 127 && c <= 159) || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos)
            c = U'-';
    }
    std::string cleaned(conversion::trim_unicode_space(conversion::to_utf8(characters)));
    // Dots go from both ends, so "..notes." becomes "notes" and the file is not hidden. Blanks
    // that this lays bare are trimmed once more below.
    std::size_t first = cleaned.find_first_not_of('.');
    cleaned = first == std::string::npos ? std::string() : cleaned.substr(first, cleaned.find_last_not_of('.') - first + 1);
    cleaned = std::string(conversion::trim_unicode_space(cleaned));
    return cleaned.empty() ? std::string("Kavelu") : cleaned;
}

Result<nlohmann::json> handle_publish_long_image_save(Engine& engine, const std::string& window,
                                                      const records::PublishOptions& options,
                                                      const records::LongOptions& long_options,
                                                      const std::string& folder)
{
    auto document = TRY(publish_document_text(engine, window, options.id, options.revision));
    auto missing = [](const std::string& path) {
        return Error::localized(LocalizedMessage("backend.pathMissing").message_with_path(path));
    };
    std::error_code error;
    // The folder is settled before the drawing, so a missing one fails without the work of
    // drawing.
    auto canonical = std::filesystem::canonical(folder, error);
    if (error)
        return fail(missing(folder));
    auto resolved = filesystem::resolve_path(canonical.string());
    if (!resolved)
        return fail(missing(folder));
    if (!filesystem::is_existing_folder(*resolved))
        return fail(missing(*resolved));

    // Pages just drawn with the same inputs come from the cache, so saving them need not capture
    // again.
    auto drawn = TRY(draw_long_image(engine, document, options, long_options));
    auto files = TRY(free_page_paths(*resolved, long_image_base_name(document), drawn.pages->size()));
    // If a page fails, `files` deletes it and those not yet written as it goes out of scope; the
    // pages finished before it stay.
    for (std::size_t i = 0; i < drawn.pages->size(); ++i)
        TRY(files.write(i, (*drawn.pages)[i].png));
    // A document without a path has nothing to remember the choice under.
    if (document.path) {
        if (auto database = engine_database(engine)) {
            // The pages stand even when the choice cannot be remembered.
            (void)record_publish_recent(**database, *document.path, options.preset, options.theme, "embed",
                                        std::int64_t(std::time(nullptr)));
        }
    }
    return nlohmann::json { { "paths", TRY(write_path_list(files.paths())) } };
}

}
