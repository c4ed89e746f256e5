#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavelu::filesystem {

/// The folders being read page by page, each enumerated and sorted once for as long
/// as its entries stay as they were: every page answers from the same sorted entries,
/// so reading a whole folder page by page costs one enumeration and one sort. A folder
/// whose modification or change time moved (an entry was made, removed or renamed)
/// is enumerated afresh; asked in another language, it is sorted again.
class FolderListings {
public:
    struct Entry {
        std::string name;
        /// `d_type` as enumerated, asked of the file system when it did not say.
        unsigned char type = 0;
    };
    struct Listing;

    FolderListings();
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    /// Folders kept at most; the one used longest ago goes first.
    static constexpr std::size_t Kept = 8;

    std::mutex lock;
    /// Guarded by `lock`; the most recently used last.
    std::vector<std::unique_ptr<Listing>> listings;
};

}
