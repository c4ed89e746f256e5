#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kavelu::conversion {

/// One entry of an archive to write. The content is borrowed until the archive is
/// written.
struct ZipEntry {
    std::string name;
    std::string_view content;
    /// A folder entry: `name` ends in "/" and there is no content.
    bool directory = false;
    /// Stored as it is rather than DEFLATE-compressed.
    bool stored = false;
    /// The Unix file type and permission bits recorded for the entry (0100644 is a
    /// regular file, rw-r--r--); 0 leaves them unrecorded.
    std::uint32_t unix_mode = 0;
};

/// The bytes of a ZIP archive of the entries, in their order: DEFLATE at zlib's
/// default level unless stored, every entry dated 1980-01-01 00:00:00, none
/// encrypted, names marked UTF-8. A failure of the archive library is
/// "backend.failed" with the value `subject` and the library's text.
Result<std::string> write_zip_archive(const std::vector<ZipEntry>& entries, std::string_view subject);

}
