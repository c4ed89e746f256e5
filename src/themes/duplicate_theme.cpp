/*
 * Creates a new user theme on disk from a display name and a set of tokens. The name first becomes
 * a slug, the slug is the first folder name tried, and numbered variants follow until one can be
 * made. The manifest and the starter style sheet are then written into that folder, and the
 * folder's name goes back to the caller.
 */
#include "themes/duplicate_theme.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "filesystem/file_writer.h"
#include "text/word_count.h"

namespace kavelu::themes {

using text::decode_utf8_at;
using text::is_valid_utf8;
using text::is_white_space;
using text::is_wordy;

namespace {

constexpr std::size_t SlugLimit = 40;
constexpr int LastCandidate = 99;

}

std::string theme_slug(std::string_view name)
{
    // One entry per character, so that the cut below counts characters and never splits a
    // multi-byte one. "My Theme!" becomes "My-Theme-" and, once the ends are trimmed, "My-Theme".
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < name.size();) {
        auto decoded = decode_utf8_at(name, at);
        if (is_wordy(decoded.scalar))
            characters.emplace_back(name.substr(at, decoded.length));
        else
            characters.emplace_back("-");
        at += decoded.length;
    }
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && characters[first] == "-")
        ++first;
    while (last > first && characters[last - 1] == "-")
        --last;
    last = std::min(last, first + SlugLimit);
    std::string slug;
    for (std::size_t index = first; index < last; ++index)
        slug += characters[index];
    return slug.empty() ? "theme" : slug;
}

std::string duplicate_manifest_text(std::string_view name, const std::map<std::string, std::string>& tokens)
{
    nlohmann::json manifest = { { "dark", false }, { "name", std::string(name) }, { "tokens", tokens } };
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> duplicate_theme(const std::filesystem::path& data_folder, std::string_view name,
                                    const std::map<std::string, std::string>& tokens)
{
    auto slug = theme_slug(name);
    auto themes = data_folder / "themes";
    std::error_code error;
    std::filesystem::create_directories(themes, error);
    if (error)
        return fail(Error::io_from_errno(error.value()));
    // Making the folder is the test of whether the name is free, so two duplicates at
    // once never share a folder and nothing existing is written into.
    for (int number = 1; number <= LastCandidate; ++number) {
        // The number is added after the cut, so a 40-character slug can grow to 43 with "-99". The
        // first try is the bare slug and the second ends in "-2".
        std::string candidate = number == 1 ? slug : slug + "-" + std::to_string(number);
        auto folder = themes / candidate;
        if (::mkdir(folder.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return fail(Error::io_from_errno(errno));
        }
        TRY(filesystem::write_file_atomically(folder.native(), "theme.json", duplicate_manifest_text(name, tokens)));
        TRY(filesystem::write_file_atomically(folder.native(), "theme.css", StarterStyleSheet));
        return candidate;
    }
    return fail(Error::localized(LocalizedMessage("backend.themeNamesTaken").message_with_str("name", slug)));
}

}
