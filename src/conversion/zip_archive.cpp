/*
 * Builds a ZIP archive in memory through libzip and returns its bytes. Entries are first only
 * registered with the archive; libzip reads, compresses and writes their content when the archive
 * is closed, so the borrowed content must stay alive until then. The output goes into a growable
 * buffer source, which is read back after the close. A failure on the way discards the archive and
 * gives no partial bytes.
 */
#include "conversion/zip_archive.h"

#include <memory>

#include <zip.h>

#include "conversion/picture_table.h"

namespace kavelu::conversion {

namespace {

// The DOS date of 1980-01-01 (day 1, month 1, year 0 counted from 1980) and midnight.
constexpr zip_uint16_t FixedDate = 0x0021, FixedTime = 0;
// zlib's own default: libzip's default would be its slowest level.
constexpr zip_uint32_t DeflateLevel = 6;

struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

Error zip_failure(std::string_view subject, zip_error_t* error)
{
    return writer_failure(subject, zip_error_strerror(error));
}

// The text is read from the archive, so this must be called before `zip_discard`.
Error zip_failure(std::string_view subject, zip_t* archive)
{
    return writer_failure(subject, zip_strerror(archive));
}

Result<void> add_zip_entry(zip_t* archive, const ZipEntry& entry, std::string_view subject)
{
    zip_int64_t index = -1;
    if (entry.directory) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
        // The final 0 tells libzip not to free the content: it stays the caller's and is read only
        // at `zip_close`.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        if (!source)
            return fail(zip_failure(subject, archive));
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // `zip_file_add` takes the source over only when it succeeds; after a failure it is still
        // ours to free.
        if (index < 0)
            zip_source_free(source);
    }
    if (index < 0)
        return fail(zip_failure(subject, archive));
    auto method = entry.stored || entry.directory ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, zip_uint64_t(index), method, method == ZIP_CM_DEFLATE ? DeflateLevel : 0) != 0
        || zip_file_set_dostime(archive, zip_uint64_t(index), FixedTime, FixedDate, 0) != 0)
        return fail(zip_failure(subject, archive));
    // Unix keeps the mode in the upper 16 bits of the external attributes: 0100644 is 0x81A4 and
    // is recorded as 0x81A40000.
    if (entry.unix_mode != 0
        && zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, entry.unix_mode << 16) != 0)
        return fail(zip_failure(subject, archive));
    return {};
}

Result<std::string> read_zip_buffer(zip_source_t* source, std::string_view subject)
{
    if (zip_source_open(source) != 0)
        return fail(zip_failure(subject, zip_source_error(source)));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        zip_int64_t got = zip_source_read(source, buffer, sizeof buffer);
        if (got < 0) {
            zip_source_close(source);
            return fail(zip_failure(subject, zip_source_error(source)));
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    zip_source_close(source);
    return bytes;
}

}

Result<std::string> write_zip_archive(const std::vector<ZipEntry>& entries, std::string_view subject)
{
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        auto failure = zip_failure(subject, &error);
        zip_error_fini(&error);
        return fail(std::move(failure));
    }
    // On failure the source still belongs to `buffer`, which frees it. On success the archive owns
    // that one reference, so nothing may return between here and `zip_source_keep`, or the source
    // would be released twice.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        auto failure = zip_failure(subject, &error);
        zip_error_fini(&error);
        return fail(std::move(failure));
    }
    zip_error_fini(&error);
    // The archive takes the source over; the extra reference keeps its bytes past the close.
    zip_source_keep(buffer.get());
    for (const auto& entry : entries) {
        if (auto added = add_zip_entry(archive, entry, subject); !added) {
            zip_discard(archive);
            return fail(std::move(added.error()));
        }
    }
    // The real writing happens here. A failed close leaves the archive open, so its error can
    // still be read and it must then be discarded.
    if (zip_close(archive) != 0) {
        auto failure = zip_failure(subject, archive);
        zip_discard(archive);
        return fail(std::move(failure));
    }
    return read_zip_buffer(buffer.get(), subject);
}

}
