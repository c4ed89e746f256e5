#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "records/publish_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::publish {

// A document written as one post of a static-site generator: the Markdown file with
// its front matter, and copies of its local pictures where the generator serves them,
// the links pointing at the copies. Every path is decided here, none by the page.

/// Where a generator keeps a post and its pictures, relative to the site folder.
struct SiteLayout {
    std::filesystem::path post;
    std::filesystem::path pictures;
    /// What a picture link puts before the picture's file name.
    std::string link_prefix;
};

/// The layout of the generator for a trimmed slug and a date as given.
SiteLayout layout(records::SiteGenerator generator, std::string_view slug, std::string_view date, bool draft);

/// A front matter block as the document wrote it: "---" (YAML) or "+++" (TOML), and
/// the lines between the delimiters without their line ends.
struct FrontMatterBlock {
    std::string delimiter;
    std::vector<std::string> lines;
    bool operator==(const FrontMatterBlock&) const = default;
};

/// The document's own front matter block, if it opens the text and closes ("..."
/// closes a "---" block too), and the text after it (the whole text without one).
struct SplitFrontMatter {
    std::optional<FrontMatterBlock> block;
    std::string_view body;
};
SplitFrontMatter split_front_matter(std::string_view text);

/// A title as a double-quoted scalar both YAML and TOML read back as the same text:
/// quote and backslash escaped, every control character (C0, DEL and C1) as an escape.
std::string quoted_front_matter_text(std::string_view text);

/// The block with the post's entries: `title` and `tags` only where the block has no
/// such key, `date` and `draft` (none: no entry) replacing a value of the block with
/// its continuation lines; ends with a line break.
std::string write_front_matter(const std::optional<FrontMatterBlock>& block, std::string_view title,
                               std::string_view date, std::optional<bool> draft);

/// One picture the post shows: the file found for it and its place in the site.
struct SiteCopy {
    std::string source;
    std::filesystem::path target;
    bool operator==(const SiteCopy&) const = default;
};

/// Everything a site write does, decided before anything is written.
struct SitePost {
    SiteLayout paths;
    std::string text;
    /// One per distinct picture reference, in the order of first reference.
    std::vector<SiteCopy> copies;
    /// References with no picture behind them (not found, or not a PNG, JPEG, GIF or
    /// WebP file), as written and as often as written; their links stay as they are.
    std::vector<std::string> missing;
};

/// Checks the slug ("backend.invalid", subject "ui.publishSlug") and the date
/// ("ui.publishDate"), then rewrites the document's local picture links to their
/// copies and puts the front matter before the body. A picture outside the document's
/// folders (`resolve_cited_file`) is missing, as one that is not there; a picture file
/// that exists but cannot be read is `Io` naming it. Writes nothing.
Result<SitePost> build_site_post(Engine& engine, const filesystem::Document& document,
                                 const records::SiteOptions& site, std::string_view title);

/// The relative paths of the list that name something in the site folder (links
/// followed), in list order, with "/" between their parts.
std::vector<std::string> existing_site_files(const std::filesystem::path& site,
                                             std::span<const std::filesystem::path> relative);

/// A relative path's parts joined by "/" (bytes that are not UTF-8 as U+FFFD).
std::string path_with_forward_slashes(const std::filesystem::path& relative);

/// The reply of a site write: the files already there (nothing written), or what was
/// written.
struct SiteWritten {
    std::vector<std::string> exists;
    std::string path;
    std::string shown;
    std::uint64_t images = 0;
    std::vector<std::string> missing;
};

nlohmann::json write_site_written(const SiteWritten& written);

/// `publishSiteWrite`: the post and its pictures written into the site folder. Files
/// already there are reported unless `replace` is set; a picture already there with
/// the same bytes is left untouched. Every target, links followed, stays inside the
/// site folder ("backend.invalid", subject "backend.path", before anything is
/// written). Remembers the folder and, for a saved document, the choice.
Result<SiteWritten> handle_publish_site_write(Engine& engine, const std::string& window,
                                              const records::PublishOptions& options,
                                              const records::SiteOptions& site);

}
