/*
 * Reads user theme folders, keeps what passes the checks and turns the result into the JSON reply.
 * For each folder the name must be an id, then the manifest gives name, tokens and fonts, and the
 * style sheet and font files follow. Refused tokens and fonts are gathered in a problem list that
 * ends up joined in one message on the theme. One font budget is shared by all themes of a
 * listing, so the reading order matters, and sorting comes only after loading.
 */
#include "themes/theme_folder.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/codecs.h"
#include "base/error_json.h"
#include "base/record.h"
#include "base/utf8.h"
#include "text/base64.h"
#include "text/word_count.h"
#include "themes/color_check.h"
#include "themes/css_scoping.h"

namespace kavelu::themes {

using text::decode_utf8_at;
using text::is_valid_utf8;
using text::is_wordy;

namespace {

constexpr std::size_t NameLimit = 60;
constexpr std::size_t TokenNameLimit = 40;
constexpr std::string_view FaceUrlPrefix = "data:font/woff2;base64,";

struct Manifest {
    std::string name;
    bool dark = false;
    std::map<std::string, std::string> tokens;
    records::ThemeFonts fonts;
};

// Owns a file descriptor and closes it on every way out of a function. Copying is disabled because
// two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The entry `name` of an open folder when it is a regular file there (a link is not
// followed, a pipe never waited on): its first `limit + 1` bytes at most, so that a
// file over the limit shows as longer than it without being read whole.
std::optional<std::string> read_inside(int folder, const char* name, std::size_t limit)
{
    Descriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return std::nullopt;
    // Asked of the open descriptor and not of the name, so the file checked is the file read, even
    // if the name is given to another one meanwhile.
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::string bytes;
    // One byte more than the reported size, so that the end can be seen without growing: for a
    // 10-byte file the buffer is 11, the first read may give 10 and the next gives 0. A file over
    // the limit fills limit + 1 bytes, and callers tell it by that length.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t step = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return std::nullopt;
        if (step == 0)
            break;
        got += static_cast<std::size_t>(step);
        // A file that grew while it was read still stops one byte past the limit.
        if (got == bytes.size() && bytes.size() <= limit)
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    bytes.resize(got);
    return bytes;
}

// Cuts at character boundaries: each step adds the whole length of one UTF-8 character, so for
// "äbc" and a count of 2 the cut comes after 3 bytes.
std::string first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken)
        at += decode_utf8_at(text, at).length;
    return std::string(text.substr(0, at));
}

std::string display_name(std::string_view manifest_name, const std::string& id)
{
    auto trimmed = text::trim_white_space(manifest_name);
    return trimmed.empty() ? id : first_characters(trimmed, NameLimit);
}

std::string_view token_name(std::string_view key)
{
    // Repeated pairs go too: "----ink" gives "ink", while "---ink" keeps one dash and gives
    // "-ink".
    while (key.starts_with("--"))
        key.remove_prefix(2);
    return key;
}

bool is_token_name(std::string_view name)
{
    if (name.empty() || name.size() > TokenNameLimit)
        return false;
    return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string joined(const std::vector<std::string>& entries)
{
    std::string text;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (index > 0)
            text += ", ";
        text += entries[index];
    }
    return text;
}

// A theme shown by its id alone, so that a broken manifest reaches the page as an entry with a
// reason instead of disappearing.
UserTheme unreadable_manifest(const std::string& id, std::string detail)
{
    UserTheme theme;
    theme.id = id;
    theme.name = id;
    theme.problem = LocalizedMessage("backend.themeManifest").message_with_owned_string("detail", std::move(detail));
    return theme;
}

void take_tokens(const Manifest& manifest, UserTheme& theme, std::vector<std::string>& problems)
{
    // The map is walked in byte order, so with both "--ink" and "ink" given, "ink" comes second
    // and its value, if it passes, replaces the other. A refused entry is reported by its stripped
    // name.
    for (const auto& [key, value] : manifest.tokens) {
        auto name = token_name(key);
        if (is_token_name(name) && is_css_color(value))
            theme.tokens[std::string(name)] = std::string(trim_css_space(value));
        else
            problems.emplace_back(name);
    }
}

void take_fonts(const Manifest& manifest, UserTheme& theme, std::vector<std::string>& problems)
{
    // An empty font counts as not set and is no problem. Each refused one adds its own "fonts"
    // entry and leaves the theme's field empty.
    auto take = [&](const std::string& given, std::string& kept) {
        if (given.empty())
            return;
        if (is_font_family_list(given))
            kept = given;
        else
            problems.emplace_back("fonts");
    };
    take(manifest.fonts.interface_font, theme.fonts.interface_font);
    take(manifest.fonts.writing, theme.fonts.writing);
    take(manifest.fonts.code, theme.fonts.code);
}

void take_style_sheet(int folder, UserTheme& theme, std::vector<std::string>& problems)
{
    auto sheet = read_inside(folder, "theme.css", StyleSheetLimit);
    if (!sheet || !is_valid_utf8(*sheet))
        return;
    if (sheet->size() > StyleSheetLimit) {
        problems.emplace_back("theme.css");
        return;
    }
    theme.css = scope_theme_css(*sheet, theme.id);
}

// The faces among the first entries of "fonts"; true when one was left out because
// the reply's font bytes ran out.
bool take_faces(int folder, UserTheme& theme, FontBudget& budget)
{
    int fonts_fd = ::openat(folder, "fonts", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fonts_fd < 0)
        return false;
    // From here the listing owns the descriptor, and closedir closes it. When fdopendir fails, the
    // descriptor is still ours and is closed by hand.
    DIR* listing = ::fdopendir(fonts_fd);
    if (!listing) {
        ::close(fonts_fd);
        return false;
    }
    bool over_budget = false;
    std::size_t considered = 0;
    while (considered < FontEntryLimit) {
        errno = 0;
        dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Counted before the checks, so other files use up places too: eight text files listed
        // first leave no room for a font.
        ++considered;
        std::filesystem::path file(entry->d_name);
        if (file.extension() != ".woff2")
            continue;
        std::string family = file.stem().string();
        if (!is_font_family_list(family))
            continue;
        auto bytes = read_inside(::dirfd(listing), entry->d_name, FontFileLimit);
        if (!bytes || bytes->size() > FontFileLimit)
            continue;
        // Only this face is skipped: with 1 MiB left, a 2 MiB file is passed over and a later one
        // of 500 KiB still fits. The budget counts raw file bytes, not the longer base64 text.
        if (bytes->size() > budget.left) {
            over_budget = true;
            continue;
        }
        budget.left -= bytes->size();
        std::string url;
        // Base64 turns each started group of three bytes into four characters: 10 bytes give (10 +
        // 2) / 3 * 4 = 16. Reserving once spares regrowing the string while appending.
        url.reserve(FaceUrlPrefix.size() + (bytes->size() + 2) / 3 * 4);
        url += FaceUrlPrefix;
        text::base64_append(url, *bytes);
        theme.faces.push_back({ std::move(family), std::move(url) });
    }
    ::closedir(listing);
    return over_budget;
}

std::string lower_case(std::string_view text)
{
    std::string lower;
    // The root locale makes the sort the same whatever language the system is set to.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

}

}

namespace kavelu::records {

template<> struct RecordTraits<themes::Manifest> {
    using R = themes::Manifest;
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::make_tuple(
        defaulted("name", &R::name),
        defaulted("dark", &R::dark),
        defaulted("tokens", &R::tokens),
        defaulted("fonts", &R::fonts));
};

}

namespace kavelu::themes {

bool is_theme_id(std::string_view name)
{
    // The UTF-8 check comes first because the loop below decodes the name character by character.
    // "mein-thema_2" passes, while "my theme" stops at the space.
    if (name.empty() || name.front() == '.' || !is_valid_utf8(name))
        return false;
    for (std::size_t at = 0; at < name.size();) {
        auto decoded = decode_utf8_at(name, at);
        at += decoded.length;
        if (decoded.scalar != '-' && decoded.scalar != '_' && !is_wordy(decoded.scalar))
            return false;
    }
    return true;
}

ManifestReading read_theme_manifest(std::string_view text, const std::string& id)
{
    auto manifest = records::read_text<Manifest>(text);
    if (!manifest)
        return { unreadable_manifest(id, manifest.error().text()), {} };
    ManifestReading reading;
    reading.theme.id = id;
    reading.theme.dark = manifest->dark;
    reading.theme.name = display_name(manifest->name, id);
    take_tokens(*manifest, reading.theme, reading.problems);
    take_fonts(*manifest, reading.theme, reading.problems);
    return reading;
}

std::optional<UserTheme> load_user_theme(const std::filesystem::path& folder, FontBudget& budget)
{
    std::string id = folder.filename().string();
    if (!is_theme_id(id))
        return std::nullopt;
    // The folder itself may be a link the writer made; nothing inside it is followed.
    Descriptor theme_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (theme_folder.get() < 0)
        return std::nullopt;
    auto manifest_text = read_inside(theme_folder.get(), "theme.json", ManifestLimit);
    if (!manifest_text || !is_valid_utf8(*manifest_text))
        return std::nullopt;
    // The read stops at limit + 1 bytes, so a longer text is cut short and must not be parsed.
    if (manifest_text->size() > ManifestLimit)
        return unreadable_manifest(id, "theme.json is larger than 1 MiB");
    auto [theme, problems] = read_theme_manifest(*manifest_text, id);
    // Returns before the style sheet and the faces, so a broken manifest costs none of the shared
    // font budget.
    if (theme.problem)
        return theme;
    take_style_sheet(theme_folder.get(), theme, problems);
    if (take_faces(theme_folder.get(), theme, budget))
        problems.emplace_back("fonts");
    if (!problems.empty())
        theme.problem = LocalizedMessage("backend.themeFields").message_with_owned_string("detail", joined(problems));
    return theme;
}

std::vector<UserTheme> list_user_themes(const std::filesystem::path& data_folder)
{
    std::vector<UserTheme> themes;
    std::error_code error;
    std::filesystem::directory_iterator listing(data_folder / "themes", error);
    if (error)
        return themes;
    FontBudget budget;
    std::size_t folders = 0;
    // This form of increment reports a failure through the error code where ++ would throw, so the
    // themes read so far are kept.
    for (auto end = std::filesystem::directory_iterator(); listing != end && folders < ThemeFolderLimit; listing.increment(error)) {
        if (error)
            break;
        std::error_code kind_error;
        if (!listing->is_directory(kind_error))
            continue;
        ++folders;
        if (auto theme = load_user_theme(listing->path(), budget))
            themes.push_back(std::move(*theme));
    }
    // Sorting keys with indices lower-cases each name once and moves each theme once. The stable
    // sort leaves equal names in the order they were read.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(themes.size());
    for (std::size_t index = 0; index < themes.size(); ++index)
        order.emplace_back(lower_case(themes[index].name), index);
    std::ranges::stable_sort(order, {}, &std::pair<std::string, std::size_t>::first);
    std::vector<UserTheme> sorted;
    sorted.reserve(themes.size());
    for (const auto& [key, index] : order)
        sorted.push_back(std::move(themes[index]));
    return sorted;
}

nlohmann::json write_user_themes(const std::vector<UserTheme>& themes)
{
    // An explicit array, since a default json value is null: with no themes the reply is [].
    auto list = nlohmann::json::array();
    for (const auto& theme : themes) {
        auto faces = nlohmann::json::array();
        for (const auto& face : theme.faces)
            faces.push_back(nlohmann::json::array({ face.family, face.url }));
        list.push_back({
            { "id", theme.id },
            { "name", theme.name },
            { "dark", theme.dark },
            { "tokens", theme.tokens },
            { "fonts", { { "interface", theme.fonts.interface_font }, { "writing", theme.fonts.writing }, { "code", theme.fonts.code } } },
            { "faces", std::move(faces) },
            { "css", theme.css },
            { "problem", theme.problem ? localized_message_to_json(*theme.problem) : nlohmann::json(nullptr) },
        });
    }
    return list;
}

}
