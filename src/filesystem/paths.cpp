/*
 * Works on paths mostly as text, and turns to the disk to resolve links, test for a folder or find
 * a free name. Cutting off the last component is the shared step: extension tests, numbered names
 * and document names start from file_name_of, and resolve_target_path pairs it with parent_of.
 * Comparisons go byte by byte, so paths must pass through resolve_path or resolve_target_path
 * before same_path or is_at_or_under can tell that two spellings mean one item.
 */
#include "filesystem/paths.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

#include "base/utf8.h"

namespace kavelu::filesystem {

namespace {

// Folds only A to Z, by adding 32 ('A' is 65, 'a' is 97); other bytes, those of multibyte
// characters included, must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

Error invalid_path(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

// Candidates are written without the dot. A path with no extension, or one that is not UTF-8,
// matches nothing.
bool extension_in(std::string_view path, std::initializer_list<std::string_view> set)
{
    auto extension = path_extension(path);
    if (!extension || !text::is_valid_utf8(*extension))
        return false;
    for (auto candidate : set)
        if (ascii_iequal(*extension, candidate))
            return true;
    return false;
}

}

Result<std::string> resolve_path(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return fail(Error::io_from_errno(errno));
    return std::string(buffer);
}

// Gives a view into the caller's characters, so it must not outlive them. "/a/b/" gives "b"; "/"
// keeps its one slash and gives an empty name.
std::string_view file_name_of(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name;
}

// "notes.md" gives ".", "/notes.md" gives "/", and "/a/b/" gives "/a".
std::optional<std::string> parent_of(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty() || path == "/")
        return std::nullopt;
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(".");
    if (slash == 0)
        return std::string("/");
    return std::string(path.substr(0, slash));
}

Result<std::string> resolve_target_path(const std::string& path)
{
    struct stat st;
    // stat follows links, so a link to an existing item resolves to that item, while a dangling
    // link falls through and keeps its own name under the resolved parent.
    if (::stat(path.c_str(), &st) == 0)
        return resolve_path(path);
    auto parent = parent_of(path);
    if (!parent)
        return fail(invalid_path("backend.path"));
    std::string folder = TRY(resolve_path(*parent));
    std::string_view name = file_name_of(path);
    if (name.empty() || name == ".." || name == ".")
        return fail(invalid_path("ui.imageName"));
    // The root already ends in a slash; joining it like other folders would give "//name".
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

bool same_path(std::string_view a, std::string_view b) { return a == b; }

bool is_at_or_under(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (path == folder)
        return true;
    if (folder == "/")
        return path.starts_with('/');
    // The slash check keeps siblings apart: "/a/bc" starts with "/a/b", but its byte at index 4 is
    // "c".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_valid_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t at = 0; at < name.size();) {
        // A length of zero marks a malformed sequence; going on with it would leave the loop
        // standing still.
        std::size_t length = text::utf8_sequence_length(name, at);
        if (length == 0)
            return false;
        char32_t c = text::decode_utf8_at(name, at).scalar;
        if (c == '/' || c == '\\' || c == ':' || c == 0 || c == '<' || c == '>' || c == '?' || c == '*' || c == '"' || c == '|')
            return false;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        at += length;
    }
    if (name.back() == ' ' || name.back() == '.')
        return false;
    // The stem ends at the first dot, so a device name is caught whatever follows it: "con.tar.gz"
    // is tested as "con".
    std::string_view stem = name.substr(0, name.find('.'));
    static constexpr std::array<std::string_view, 22> Reserved = { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
                                                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    for (auto reserved : Reserved)
        if (ascii_iequal(stem, reserved))
            return false;
    return true;
}

std::optional<std::string_view> path_extension(std::string_view path)
{
    std::string_view name = file_name_of(path);
    // The second dot of "..", at index 1, would otherwise count as the start of an empty
    // extension.
    if (name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return name.substr(dot + 1);
}

bool is_markdown_extension(std::string_view path) { return extension_in(path, { "md", "mkd", "mdown", "markdown" }); }

bool is_text_extension(std::string_view path) { return extension_in(path, { "txt", "text", "json", "htm", "html" }); }

bool is_document_file(std::string_view path, bool show_text_files)
{
    return is_markdown_extension(path) || (show_text_files && is_text_extension(path));
}

std::string numbered_name(std::string_view path, std::uint64_t n, bool is_folder)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::string_view name = file_name_of(path);
    std::string_view head = path.substr(0, path.size() - name.size());
    std::string_view stem = name, suffix;
    auto dot = name.rfind('.');
    // "/a/notes.md" with 2 splits into "/a/", "notes" and ".md" and gives "/a/notes 2.md"; a
    // folder's dots belong to its name, so "v1.2" becomes "v1.2 2".
    if (!is_folder && dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        suffix = name.substr(dot);
    }
    return std::string(head) + std::string(stem) + " " + std::to_string(n) + std::string(suffix);
}

std::string unique_target_name(const std::string& path, bool is_folder)
{
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as a taken name.
    if (::lstat(path.c_str(), &st) != 0)
        return path;
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = numbered_name(path, n, is_folder);
        if (::lstat(candidate.c_str(), &st) != 0)
            return candidate;
    }
}

std::string document_name(const std::optional<std::string>& path)
{
    if (path) {
        std::string_view name = file_name_of(*path);
        if (!name.empty() && name != "/" && name != "." && name != "..")
            return text::utf8_lossy(name);
    }
    return "未命名.md";
}

bool is_existing_folder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}
