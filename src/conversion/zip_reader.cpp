/*
 * Reads entries by name from a ZIP archive held in the caller's memory, with limits on entry count
 * and total size. Opening checks the count, opens each entry once and adds up the recorded sizes,
 * so an archive that claims too much is refused early. Reading does not rely on those claims: it
 * inflates piece by piece, comparing the output with the entry's recorded size and with a running
 * total that all reads of one reader share.
 */
#include "conversion/zip_reader.h"

#include <algorithm>
#include <limits>

#include <zip.h>

#include "conversion/picture_table.h"

namespace kavelu::conversion {

namespace {

constexpr std::size_t ReadPiece = 65536;

Error limit_error(std::string_view subject, std::string_view limit)
{
    return Error::localized(
        LocalizedMessage("backend.limit").message_with_label("subject", subject).message_with_str("limit", limit));
}

// Discarding rather than closing fits here, as the archive is opened read-only and has nothing to
// write back.
struct ArchiveClose {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using File = std::unique_ptr<zip_file_t, FileClose>;

// The test subtracts instead of adding, so it cannot itself overflow. With a two below the maximum
// and b = 3, 3 > 2 gives the maximum; a plain sum would wrap to 0 and slip under the size limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}

// Defined here so that the header needs no libzip. `subject` is a copy, but the texts inside
// `limits` are views, and `bytes_text` is used by later reads, so its characters must outlive the
// reader. `inflated` is never reset: reading the same entry twice counts it twice.
struct ZipReader::State {
    Archive archive;
    std::string subject;
    ZipLimits limits;
    std::uint64_t inflated = 0;

    Error failure(std::string detail) const { return writer_failure(subject, std::move(detail)); }
    Error failure_of_archive() const { return failure(zip_strerror(archive.get())); }
};

ZipReader::ZipReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
// The destructor and moves are defaulted here because `unique_ptr` needs the complete `State` to
// delete it.
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::open(std::string_view bytes, std::string_view subject, ZipLimits limits)
{
    auto state = std::make_unique<State>();
    state->subject = subject;
    state->limits = limits;

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // The text is copied first because `zip_error_fini` releases it. A source that
        // `zip_open_from_source` did not accept is still ours and is freed below.
        std::string detail = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (source)
            zip_source_free(source);
        return fail(writer_failure(subject, std::move(detail)));
    }
    zip_error_fini(&error);
    state->archive.reset(archive);

    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        return fail(state->failure_of_archive());
    if (std::uint64_t(count) > limits.entries)
        return fail(limit_error("backend.archiveItems", limits.entries_text));
    // Every entry must open, and what they all claim to hold must fit, before a byte
    // of any is inflated.
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        File file(zip_fopen_index(archive, zip_uint64_t(i), 0));
        if (!file)
            return fail(state->failure_of_archive());
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0)
            return fail(state->failure_of_archive());
        // An entry without a recorded size adds nothing here; `read` then takes its size as 0 and
        // refuses it once it yields a byte.
        if (stat.valid & ZIP_STAT_SIZE)
            total = saturating_add(total, stat.size);
        if (total > limits.bytes)
            return fail(limit_error("backend.archiveSize", limits.bytes_text));
    }
    return ZipReader(std::move(state));
}

Result<std::optional<std::string>> ZipReader::read(std::string_view name)
{
    State& state = *m_state;
    zip_t* archive = state.archive.get();
    std::string key(name);
    // The exact name is tried first, so where two names differ only in case, each is found by its
    // own spelling.
    zip_int64_t index = zip_name_locate(archive, key.c_str(), 0);
    if (index < 0)
        index = zip_name_locate(archive, key.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::optional<std::string>();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0)
        return fail(state.failure_of_archive());
    std::uint64_t recorded = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    File file(zip_fopen_index(archive, zip_uint64_t(index), 0));
    if (!file)
        return fail(state.failure_of_archive());

    std::string out;
    for (;;) {
        // One byte past the recorded size is asked for, so an entry that holds more
        // than it claims is seen without inflating the rest of it.
        std::uint64_t room = recorded + 1 - std::min<std::uint64_t>(out.size(), recorded + 1);
        std::size_t piece = std::size_t(std::min<std::uint64_t>(ReadPiece, std::max<std::uint64_t>(room, 1)));
        std::size_t at = out.size();
        // The string grows by one piece at a time and is trimmed to what arrived, so a large
        // claimed size reserves nothing up front.
        out.resize(at + piece);
        zip_int64_t got = zip_fread(file.get(), out.data() + at, piece);
        if (got < 0)
            return fail(state.failure(zip_file_strerror(file.get())));
        out.resize(at + std::size_t(got));
        state.inflated += std::uint64_t(got);
        if (out.size() > recorded || state.inflated > state.limits.bytes)
            return fail(limit_error("backend.archiveSize", state.limits.bytes_text));
        if (got == 0)
            break;
    }
    return std::optional<std::string>(std::move(out));
}

}
