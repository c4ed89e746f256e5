#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kavelu::conversion {

/// What an archive taken in may hold, and how the limit messages show it.
struct ZipLimits {
    std::size_t entries = 2048;
    std::uint64_t bytes = 104857600;
    std::string_view entries_text = "2048";
    std::string_view bytes_text = "100 MiB";
};

/// An archive in memory opened for reading, its limits checked before anything is
/// inflated: at most `entries` entries, each of which opens (an encrypted one does
/// not), whose recorded sizes add up to at most `bytes`. A read inflates no entry past
/// its recorded size and no more than `bytes` over all reads, whatever the archive
/// claims, and never sets memory aside for more than it has inflated. The bytes are
/// borrowed for the reader's life.
///
/// Failures: "backend.failed" with the value `subject` and the archive library's text
/// as `detail`; "backend.limit" with the label `subject` "backend.archiveItems" or
/// "backend.archiveSize" and the limit's text.
class ZipReader {
public:
    static Result<ZipReader> open(std::string_view bytes, std::string_view subject, ZipLimits limits = {});

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    /// The bytes of the entry of that name (matched exactly, else without regard to
    /// ASCII case, as package part names are), or none when there is no such entry.
    Result<std::optional<std::string>> read(std::string_view name);

private:
    struct State;
    explicit ZipReader(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}
