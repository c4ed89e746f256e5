// The dragged list of files over outside bytes: never a crash; every path it gives is
// absolute and holds no NUL, and the paths written back as a list read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/uri_list.h"

namespace {

std::string file_uri(const std::string& path)
{
    static const char* digits = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '_';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view list(reinterpret_cast<const char*>(data), size);
    auto paths = kavelu::platform::local_paths_of_uri_list(list);
    if (!paths)
        return 0;
    if (paths->empty())
        std::abort();
    std::string written;
    for (const auto& path : *paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
            std::abort();
        written += file_uri(path) + "\r\n";
    }
    auto again = kavelu::platform::local_paths_of_uri_list(written);
    if (!again || *again != *paths)
        std::abort();
    return 0;
}
