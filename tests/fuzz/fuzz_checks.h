// What the fuzz targets share: a fault that says what broke and stops the run, the
// message key of an engine error, and a ZIP package's entries read back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zip.h>

#include "base/error.h"

namespace kavelu::fuzzing {

[[noreturn]] inline void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

inline bool has_key(const Error& error, std::string_view key)
{
    const LocalizedMessage* message = error.message();
    return message && message->key() == key;
}

/// Every entry of the package in stored order, its name and its bytes; a fault when
/// the package does not open or an entry does not read back.
inline std::vector<std::pair<std::string, std::string>> package_entries(const std::string& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive)
        fault("the package does not open");
    std::vector<std::pair<std::string, std::string>> entries;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file || zip_fread(file, content.data(), stat.size) != zip_int64_t(stat.size))
            fault("a part does not read back");
        zip_fclose(file);
        entries.emplace_back(stat.name, std::move(content));
    }
    zip_discard(archive);
    return entries;
}

}
