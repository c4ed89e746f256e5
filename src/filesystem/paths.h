#pragma once

#include <string>
#include <string_view>
#include <optional>
#include <cstdint>

#include "base/result.h"

namespace kavelu::filesystem {

/// The one form of an existing item's path that the engine keeps, compares, stores
/// and watches: absolute, every link followed, no "." or ".." components. `Io` when
/// the item cannot be reached.
Result<std::string> resolve_path(const std::string& path);

/// The resolved form of a path that may not exist yet: its resolved parent joined
/// with the file name as given. Fails with "backend.invalid" (`subject`
/// "backend.path" without a parent, "ui.imageName" without a file name) or `Io`.
Result<std::string> resolve_target_path(const std::string& path);

/// Whether two resolved paths name the same item: exact comparison, letter case and
/// all, since Linux file systems tell case apart.
bool same_path(std::string_view a, std::string_view b);

/// Whether a path lies at or under another: the other's components are a leading run
/// of its components.
bool is_at_or_under(std::string_view path, std::string_view folder);

/// Whether a name can be used as one file or folder name on every system the
/// program's files travel to (no separators, reserved characters or device names).
bool is_valid_file_name(std::string_view name);

/// The last component of a path ("" when there is none).
std::string_view file_name_of(std::string_view path);
/// Whether the path names an existing folder (links followed).
bool is_existing_folder(const std::string& path);
/// The folder part of a path; none when the path has no parent.
std::optional<std::string> parent_of(std::string_view path);

/// The text after the file name's last "." when that is not its first character;
/// a name such as ".md" or ".gitignore" has none.
std::optional<std::string_view> path_extension(std::string_view path);
bool is_markdown_extension(std::string_view path);
bool is_text_extension(std::string_view path);
bool is_document_file(std::string_view path, bool show_text_files);

/// The path with its file name replaced by the numbered variant for n ("notes 2.md").
std::string numbered_name(std::string_view path, std::uint64_t n, bool is_folder);
/// The path itself, or its first numbered variant that names nothing on disk.
std::string unique_target_name(const std::string& path, bool is_folder);

/// The name a document shows: the path's last component (U+FFFD for bytes that are
/// not UTF-8), or "未命名.md" without one.
std::string document_name(const std::optional<std::string>& path);

}
