/*
 * Turns one document into a post inside a static-site folder, first computing the whole plan and
 * then carrying it out. build_site_post does the planning: it picks the paths for the generator,
 * finds the document's pictures, points the links at their future copies and rebuilds the front
 * matter, without writing. handle_publish_site_write then confines each planned path to the site
 * folder, returns early when something is already there and replacing is not asked for, and
 * otherwise creates folders, copies pictures and writes the post last. The containment check is
 * repeated between these steps, because the folders on disk can change while the work goes on.
 */
#include "publish/site.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assets/image_kind.h"
#include "base/enumeration.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/walkers.h"
#include "documents/image_path.h"
#include "engine.h"
#include "filesystem/file_modes.h"
#include "filesystem/file_writer.h"
#include "filesystem/page_paths.h"
#include "filesystem/paths.h"
#include "markdown/image_targets.h"
#include "publish/handlers.h"
#include "publish/recent.h"
#include "text/front_matter.h"

namespace kavelu::publish {

namespace {

// The subject is a message key such as "ui.publishSlug", attached as a label so the reply names
// the field that was refused.
Error site_field_invalid(std::string_view subject)
{
    return Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", subject));
}

// Removes the whole run of CR and LF at the end, so "a\r\n" and "a\n" both give "a"; other
// trailing blanks stay, which keeps front matter lines as written.
std::string_view trim_line_end(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

// A fixed ASCII set, independent of the locale. The bytes of a multi-byte UTF-8 character are all
// above 0x7F, so trimming with this test cannot cut a character in half.
bool is_blank_byte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim_blank_end(std::string_view text)
{
    while (!text.empty() && is_blank_byte(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view trim_blank(std::string_view text)
{
    while (!text.empty() && is_blank_byte(text.front()))
        text.remove_prefix(1);
    return trim_blank_end(text);
}

// The next line of `text` from `at` with its line end, moving `at` past it.
std::string_view next_text_line(std::string_view text, std::size_t& at)
{
    // A last line without a newline runs to the end of the text. Callers loop while `at` is below
    // the size, and each call then moves it by at least one byte, so the loop ends.
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    return line;
}

// Tests the form only, four digits, two and two with dashes at indexes 4 and 7, as in
// "2024-05-01". The value goes unquoted into the front matter and, for Jekyll, into the file name,
// so no other character may get through.
bool is_site_date(std::string_view date)
{
    if (date.size() != 10)
        return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : !(date[i] >= '0' && date[i] <= '9'))
            return false;
    }
    return true;
}

// The slug becomes a file or folder name in every layout. Refusing a leading dot rules out "." and
// ".." as well as hidden names.
bool is_site_slug(std::string_view slug)
{
    return !slug.empty() && !slug.starts_with('.') && filesystem::is_valid_file_name(slug);
}

// A file name cut at its last "." (not a leading one): stem and extension with its ".".
std::pair<std::string, std::string> split_picture_name(const std::string& name)
{
    auto dot = name.rfind('.');
    // A name whose only dot comes first counts as all stem, so ".png" gives ".png" and an empty
    // extension, and a number added later goes at the end.
    if (dot == std::string::npos || dot == 0)
        return { name, "" };
    return { name.substr(0, dot), name.substr(dot) };
}

// Gives the name itself when free, else the first free numbered form, counting from 2: with
// "a.png" and "a-2.png" used, "a.png" becomes "a-3.png". The caller must add the result to `used`,
// since nothing is recorded here.
std::string free_picture_name(const std::string& name, const std::set<std::string>& used)
{
    if (!used.contains(name))
        return name;
    auto [stem, extension] = split_picture_name(name);
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (!used.contains(candidate))
            return candidate;
    }
}

// The link of a copied picture, between angle brackets. Besides "<" and ">", line
// ends, other control characters and backslashes of a file name are percent-encoded:
// a bracketed destination cannot hold a line end and would read a backslash as an
// escape, and the site serves the encoded address as the file's name either way.
std::string bracketed_site_link(std::string_view prefix, std::string_view name)
{
    std::string link = "<";
    link += prefix;
    // Bytes are taken as unsigned so that those of UTF-8 characters, 0x80 and up, fail the `c <
    // 0x20` test and are copied as they are. For example "a>b.png" with the prefix "/images/tea/"
    // gives "</images/tea/a%3Eb.png>".
    for (unsigned char c : name) {
        if (c == '>')
            link += "%3E";
        else if (c == '<')
            link += "%3C";
        else if (c < 0x20 || c == 0x7F || c == '\\') {
            // Room for exactly "%", two hex digits and the terminating zero; a line feed becomes
            // "%0A".
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", c);
            link += code;
        } else
            link += static_cast<char>(c);
    }
    link += ">";
    return link;
}

enum class PictureCheck { Picture, NotAPicture };

// Takes the error number as a value, so later calls made while the message is built cannot change
// what is reported.
Error unreadable_site_file(const std::string& path, int os_error)
{
    return Error::io("cannot read " + text::utf8_lossy(path) + ": " + io_error_text(os_error));
}

// Whether the file holds a picture of an accepted kind, by its first bytes. A file
// that is not there, or is not a regular file, is no picture; one that is there but
// cannot be read is an error naming it.
Result<PictureCheck> check_site_picture(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting forever on a named pipe with no writer; O_NOCTTY
    // keeps a terminal device from becoming the controlling terminal. What kind of file it is gets
    // settled by fstat below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // These errors mean that the path leads to no usable file: a part is absent or not a
        // folder, links go in a loop, the name is too long, or it is a socket or the like. Any
        // other error, such as denied permission, is reported to the user.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO || errno == ENAMETOOLONG)
            return PictureCheck::NotAPicture;
        return fail(unreadable_site_file(path, errno));
    }
    // Closes the descriptor on every return below, the error returns included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    // Asks about the open descriptor and not the path, so the answer is for the very file that is
    // read next, even if the path is switched meanwhile.
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return fail(unreadable_site_file(path, errno));
    if (!S_ISREG(status.st_mode))
        return PictureCheck::NotAPicture;
    std::array<char, assets::SignatureBytes> first {};
    std::size_t have = 0;
    // One read may return less than asked, so it goes on until the buffer is full or the file
    // ends. A shorter file is judged by the `have` bytes it has.
    while (have < first.size()) {
        ssize_t got = ::read(fd, first.data() + have, first.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(unreadable_site_file(path, errno));
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    return assets::image_kind(std::string_view(first.data(), have)) ? PictureCheck::Picture : PictureCheck::NotAPicture;
}

// A file opened for the byte comparison, or the errno of the failure.
struct ComparedFile {
    // Stays -1 when the open fails, with `error` set; the destructor closes only a descriptor that
    // was opened.
    int fd = -1;
    int error = 0;
    explicit ComparedFile(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            error = errno;
    }
    ~ComparedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Not copyable, because two owners of one descriptor would close it twice.
    ComparedFile(const ComparedFile&) = delete;
    ComparedFile& operator=(const ComparedFile&) = delete;

    // Up to `want` bytes; fewer only at the end of the file. Sets `error` on a failure.
    std::size_t read_block(char* into, std::size_t want)
    {
        std::size_t have = 0;
        while (have < want) {
            ssize_t got = ::read(fd, into + have, want - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                // The count is a partial one here, so a caller has to look at `error` before
                // trusting it.
                return have;
            }
            if (got == 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        return have;
    }
};

// Whether the target holds exactly the source's bytes. The source must be readable
// (else `Io` naming it); a target that cannot be read is not the same.
Result<bool> same_site_bytes(const std::string& source, const std::string& target)
{
    ComparedFile in(source);
    if (in.fd < 0)
        return fail(unreadable_site_file(source, in.error));
    ComparedFile out(target);
    constexpr std::size_t Block = 65536;
    std::string a(Block, '\0');
    std::string b(Block, '\0');
    // An unreadable target only makes the answer false. The source is still read to its end, so a
    // read error in it is reported whatever the target holds.
    bool same = out.fd >= 0;
    for (;;) {
        std::size_t got = in.read_block(a.data(), Block);
        if (in.error)
            return fail(unreadable_site_file(source, in.error));
        if (same) {
            std::size_t other = out.read_block(b.data(), Block);
            // Different lengths show up as different counts. With a source of 65536 bytes and a
            // target of 65537, the first blocks can match, but the second round reads 0 against 1
            // and the answer is false.
            same = !out.error && other == got && std::equal(a.begin(), a.begin() + got, b.begin());
        }
        // A short block means the source has ended. A source whose size is a multiple of the block
        // takes one more round that reads 0 bytes, which is what catches a longer target.
        if (got < Block)
            break;
    }
    return same;
}

// Follows the target's path up to the nearest part that exists and resolves it:
// through links that part must still lie inside the site folder, so that a link
// inside the site cannot carry a post, a folder or a picture elsewhere.
Result<void> require_inside_site(const std::string& site, const std::filesystem::path& target)
{
    std::filesystem::path probe = target;
    // Example: for "/s/content/posts/tea/index.md" where only "/s/content" exists, the file, "tea"
    // and "posts" fail to resolve in turn, and "/s/content" is the part compared with the site.
    // The site passed in must be resolved already, since it is compared with a resolved path.
    for (;;) {
        auto resolved = filesystem::resolve_path(probe.string());
        if (resolved) {
            if (!filesystem::is_at_or_under(*resolved, site))
                return fail(filesystem::invalid_path_error());
            return {};
        }
        // At the root, or with no parts left, there is nothing further up to try, so the target is
        // refused; without this stop the loop would not end.
        if (!probe.has_relative_path() || probe == probe.parent_path())
            return fail(filesystem::invalid_path_error());
        probe = probe.parent_path();
    }
}

// Makes the folder with its parents; a folder that already exists is not an error.
Result<void> create_site_folders(const std::string& site, const std::filesystem::path& folder)
{
    TRY(require_inside_site(site, folder));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(Error::io_from_errno(error.value()));
    // The first check could only resolve the part that existed then. Now the full folder exists,
    // so this one follows the real path to its end.
    TRY(require_inside_site(site, folder));
    return {};
}

// Puts one planned picture in place, creating its folder first. `site` is the resolved site folder
// and `copy.target` is relative to it.
Result<void> copy_site_picture(const std::string& site, const SiteCopy& copy)
{
    std::filesystem::path target = std::filesystem::path(site) / copy.target;
    TRY(create_site_folders(site, target.parent_path()));
    TRY(require_inside_site(site, target));
    // The copy is part of the post the writer shares: a new file's mode, or the mode of
    // the picture it replaces, never the private mode a source may have.
    mode_t mode = filesystem::new_file_mode();
    struct stat existing;
    // lstat looks at the entry itself, so a link is not taken for the file it points to: its mode
    // is not inherited, and the unlink below removes the link, not what it leads to.
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISREG(existing.st_mode))
            mode = existing.st_mode & 0777;
        // Equal bytes end the work here, so publishing again leaves unchanged pictures with their
        // times and modes.
        if (TRY(same_site_bytes(copy.source, target.string())))
            return {};
        if (::unlink(target.c_str()) != 0)
            return fail(Error::io_from_errno(errno));
    }
    // Looked at again just before the copy: the file may have changed since.
    if (TRY(check_site_picture(copy.source)) != PictureCheck::Picture)
        return fail(Error::io("not a picture any more: " + text::utf8_lossy(copy.source)));
    return filesystem::copy_file_keeping_times(copy.source, target.string(), mode);
}

// Picks the title in order: a non-blank front matter title, the first level 1 heading, the slug. A
// document that cannot be parsed falls through to the slug, and parse warnings are dropped, since
// only the title is wanted.
std::string site_title(const filesystem::Document& document, std::string_view slug)
{
    if (auto value = text::front_matter_value(document.text, "title");
        value && !conversion::trim_unicode_space(*value).empty())
        return *value;
    std::vector<LocalizedMessage> warnings;
    if (auto model = conversion::parse_conversion_model(document.text.to_string(), warnings)) {
        std::vector<conversion::HeadingRecord> headings;
        conversion::collect_headings(*model, headings);
        for (const auto& heading : headings) {
            if (heading.level != 1)
                continue;
            auto text = conversion::trim_unicode_space(heading.text);
            if (!text.empty())
                return std::string(text);
            // Only the first level 1 heading counts. If it is blank the slug is used, even when a
            // later one has text.
            break;
        }
    }
    return std::string(conversion::trim_unicode_space(slug));
}

}

SiteLayout layout(records::SiteGenerator generator, std::string_view slug, std::string_view date, bool draft)
{
    using records::SiteGenerator;
    std::string name(slug);
    switch (generator) {
    case SiteGenerator::Hugo:
        // The pictures lie in the same folder as index.md, so the link prefix is empty and a link
        // is just the file name.
        return { std::filesystem::path("content") / "posts" / name / "index.md",
                 std::filesystem::path("content") / "posts" / name, "" };
    case SiteGenerator::Jekyll:
        // Only a published post has the date in its name: slug "tea" on 2024-05-01 gives
        // "_posts/2024-05-01-tea.md", a draft "_drafts/tea.md". The picture folder is the same for
        // both, so links do not depend on the draft state.
        return { draft ? std::filesystem::path("_drafts") / (name + ".md")
                       : std::filesystem::path("_posts") / (std::string(date) + "-" + name + ".md"),
                 std::filesystem::path("assets") / "images" / name, "/assets/images/" + name + "/" };
    case SiteGenerator::Astro:
        // The generator serves "public" as the site root, so the file path has that part and the
        // link prefix does not.
        return { std::filesystem::path("src") / "content" / "blog" / (name + ".md"),
                 std::filesystem::path("public") / "images" / name, "/images/" + name + "/" };
    case SiteGenerator::Hexo:
        break;
    }
    return { std::filesystem::path("source") / (draft ? "_drafts" : "_posts") / (name + ".md"),
             std::filesystem::path("source") / "images" / name, "/images/" + name + "/" };
}

// The body is a view into `text`, which must outlive the result and stay unchanged. "---\ntitle:
// A\n---\nHi" gives the one line "title: A" and the body "Hi".
SplitFrontMatter split_front_matter(std::string_view text)
{
    std::size_t at = 0;
    std::string_view first = trim_blank_end(trim_line_end(next_text_line(text, at)));
    if (first != "---" && first != "+++")
        return { std::nullopt, text };
    FrontMatterBlock block { std::string(first), {} };
    while (at < text.size()) {
        std::string_view line = trim_line_end(next_text_line(text, at));
        std::string_view bare = trim_blank_end(line);
        // The closing line must match the opening one, so a "---" inside a "+++" block is an
        // ordinary line.
        if (bare == block.delimiter || (block.delimiter == "---" && bare == "..."))
            return { std::move(block), text.substr(at) };
        block.lines.emplace_back(line);
    }
    // An opening line that is never closed is no front matter, for instance a thematic break at
    // the top of the document; the gathered lines are dropped and the text returned whole.
    return { std::nullopt, text };
}

std::string quoted_front_matter_text(std::string_view text)
{
    std::string out;
    json::append_json_string(text, out, json::StringEscapes::AllControls);
    return out;
}

namespace {

// Whether the line names the key: not indented, commented or a list item, and the
// text before the first separator, trimmed and unquoted, is the key.
bool is_front_matter_key_line(std::string_view line, char separator, std::string_view key)
{
    // An indented line belongs to a value above it, so a nested "  title: x" is not taken for the
    // post's own title.
    if (line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == '#' || line[0] == '-')
        return false;
    // Splitting at the first separator leaves later ones to the value: "date: 10:30" has the key
    // "date".
    auto at = line.find(separator);
    if (at == std::string_view::npos)
        return false;
    std::string_view name = trim_blank(line.substr(0, at));
    while (!name.empty() && (name.front() == '"' || name.front() == '\''))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == '"' || name.back() == '\''))
        name.remove_suffix(1);
    return name == key;
}

// Indented lines belong to the value above, and so do list items at column zero, which YAML allows
// under a key. An empty line ends the value.
bool continues_front_matter_value(std::string_view line)
{
    return line.starts_with('\t') || line.starts_with(' ') || line.starts_with("- ");
}

}

std::string write_front_matter(const std::optional<FrontMatterBlock>& block, std::string_view title,
                               std::string_view date, std::optional<bool> draft)
{
    std::string delimiter = block ? block->delimiter : "---";
    std::vector<std::string> lines = block ? block->lines : std::vector<std::string> {};
    bool toml = delimiter == "+++";
    // The separator decides both how existing keys are recognised and how new entries are written;
    // the delimiter alone chooses the language.
    char separator = toml ? '=' : ':';
    auto entry = [&](std::string_view key, std::string_view value) {
        return std::string(key) + (toml ? " = " : ": ") + std::string(value);
    };
    struct Entry {
        std::string_view key;
        std::string value;
        // False keeps what the document already says for this key; true lets the publishing choice
        // win.
        bool replaces;
    };
    std::vector<Entry> entries { { "title", quoted_front_matter_text(title), false },
                                 { "date", std::string(date), true } };
    // Without a value no entry is added, and a `draft` line the document already has is left
    // alone.
    if (draft)
        entries.push_back({ "draft", *draft ? "true" : "false", true });
    entries.push_back({ "tags", "[]", false });

    for (const auto& one : entries) {
        // Searching afresh for each entry is needed because the step before may have added or
        // erased lines, which invalidates older iterators.
        auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](const std::string& line) { return is_front_matter_key_line(line, separator, one.key); });
        if (found == lines.end()) {
            lines.push_back(entry(one.key, one.value));
            continue;
        }
        if (!one.replaces)
            continue;
        *found = entry(one.key, one.value);
        // The new value fits on one line, so leftovers of the old one must go. With "date:", "
        // 2020-01-01", "title: A", the first line is replaced, the second erased, and the third
        // stops the search.
        auto rest = std::next(found);
        auto end = std::find_if(rest, lines.end(), [](const std::string& line) { return !continues_front_matter_value(line); });
        lines.erase(rest, end);
    }

    std::string out = delimiter + "\n";
    for (const auto& line : lines)
        out += line + "\n";
    out += delimiter + "\n";
    return out;
}

Result<SitePost> build_site_post(Engine& engine, const filesystem::Document& document,
                                 const records::SiteOptions& site, std::string_view title)
{
    // The slug is trimmed before the check, and this trimmed form is what the paths are built
    // from.
    std::string slug(conversion::trim_unicode_space(site.slug));
    if (!is_site_slug(slug))
        return fail(site_field_invalid("ui.publishSlug"));
    if (!is_site_date(site.date))
        return fail(site_field_invalid("ui.publishDate"));

    SitePost post;
    post.paths = layout(site.generator, slug, site.date, site.draft);
    std::string text = document.text.to_string();
    auto targets = TRY(markdown::find_image_targets(text));

    // `given` maps a reference to its copy's name, so a picture cited twice is copied once. `used`
    // holds the names handed out, which keeps "a/x.png" and "b/x.png" apart as "x.png" and
    // "x-2.png".
    std::map<std::string, std::string> given;
    std::set<std::string> used;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> replacements;
    for (const auto& [range, reference] : targets) {
        auto known = given.find(reference);
        if (known == given.end()) {
            auto found = assets::resolve_cited_file(engine, document, reference);
            if (!found || TRY(check_site_picture(*found)) != PictureCheck::Picture) {
                // Not entered in `given`, so a repeated reference is looked up again and listed
                // again.
                post.missing.push_back(reference);
                continue;
            }
            std::string name = text::utf8_lossy(std::filesystem::path(*found).filename().native());
            if (name.empty())
                name = "image";
            name = free_picture_name(name, used);
            used.insert(name);
            post.copies.push_back({ *found, post.paths.pictures / name });
            known = given.emplace(reference, name).first;
        }
        replacements.emplace_back(range, bracketed_site_link(post.paths.link_prefix, known->second));
    }
    // Going from the last range to the first keeps the earlier offsets valid, as a new link may be
    // longer or shorter than the old one. This counts on the targets coming in text order.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        text.replace(it->first.first, it->first.second - it->first.first, it->second);

    // Done only after the links are replaced, because the ranges count from the start of the whole
    // text and `split.body` is a view that a later change to `text` would break.
    auto split = split_front_matter(text);
    // Hugo and Astro use the same path for drafts, so the state has to stand in the front matter;
    // for Jekyll and Hexo the "_drafts" folder already says it.
    bool draft_entry = site.generator == records::SiteGenerator::Hugo || site.generator == records::SiteGenerator::Astro;
    post.text = write_front_matter(split.block, title, site.date, draft_entry ? std::optional<bool>(site.draft) : std::nullopt);
    std::string_view body = split.body;
    // Leading line ends are dropped so that exactly one empty line parts the front matter from the
    // body, however many the document had. An empty body gets no such line.
    while (!body.empty() && (body.front() == '\r' || body.front() == '\n'))
        body.remove_prefix(1);
    if (!body.empty()) {
        post.text += "\n";
        post.text += body;
    }
    if (!post.text.ends_with('\n'))
        post.text += "\n";
    return post;
}

std::vector<std::string> existing_site_files(const std::filesystem::path& site,
                                             std::span<const std::filesystem::path> relative)
{
    std::vector<std::string> found;
    for (const auto& path : relative) {
        struct stat status;
        // A path that stat cannot reach, for whatever reason, is not listed.
        if (::stat((site / path).c_str(), &status) == 0)
            found.push_back(path_with_forward_slashes(path));
    }
    return found;
}

std::string path_with_forward_slashes(const std::filesystem::path& relative)
{
    std::string out;
    for (const auto& part : relative) {
        if (!out.empty())
            out += "/";
        out += text::utf8_lossy(part.native());
    }
    return out;
}

nlohmann::json write_site_written(const SiteWritten& written)
{
    // A non-empty `exists` selects the refusal form of the reply, with that one key and nothing
    // about written files.
    if (!written.exists.empty())
        return { { "exists", written.exists } };
    return {
        { "path", written.path },
        { "shown", written.shown },
        { "images", written.images },
        { "missing", written.missing },
    };
}

Result<SiteWritten> handle_publish_site_write(Engine& engine, const std::string& window,
                                              const records::PublishOptions& options,
                                              const records::SiteOptions& site)
{
    auto document = TRY(publish_document_text(engine, window, options.id, options.revision));
    std::string given = site.folder.string();
    // Resolved once here, so that all later containment checks compare resolved paths with a
    // resolved folder.
    std::string folder = TRY(filesystem::resolve_existing_path(given));
    if (!filesystem::is_existing_folder(folder))
        return fail(filesystem::path_missing_error(folder));

    std::string title = site_title(document, site.slug);
    SitePost post = TRY(build_site_post(engine, document, site, title));

    std::vector<std::filesystem::path> targets { post.paths.post };
    for (const auto& copy : post.copies)
        targets.push_back(copy.target);
    // Nothing is written unless every target stays inside the site.
    for (const auto& target : targets)
        TRY(require_inside_site(folder, std::filesystem::path(folder) / target));
    SiteWritten written;
    written.exists = existing_site_files(folder, targets);
    if (!written.exists.empty() && !site.replace)
        return written;
    // With `replace` set the list must be emptied, or write_site_written would report a finished
    // write as a refusal.
    written.exists.clear();

    std::filesystem::path post_path = std::filesystem::path(folder) / post.paths.post;
    TRY(create_site_folders(folder, post_path.parent_path()));
    // Pictures go before the post, so a failed copy returns while the post is still unwritten and
    // no new post links to absent pictures. Copies made before the failure stay in place.
    for (const auto& copy : post.copies)
        TRY(copy_site_picture(folder, copy));
    // Checked once more because the copying above took time and the post path itself may now lead
    // somewhere else.
    TRY(require_inside_site(folder, post_path));
    TRY(filesystem::write_new_text_file(post_path.string(), text::Rope(post.text), false));

    std::int64_t now = std::time(nullptr);
    if (auto database = engine_database(engine)) {
        // The post stands even when the choices cannot be remembered.
        std::string generator(records::enum_name(site.generator));
        (void)remember_site_folder(**database, generator, folder, now);
        // An unsaved document has no path to file the choice under, so only the folder is
        // remembered.
        if (document.path)
            (void)record_publish_recent(**database, *document.path, options.preset, generator, "embed", now);
    }

    written.path = text::utf8_lossy(post_path.native());
    // A Hugo post is a folder holding index.md and its pictures, so the folder is shown, as in
    // "content/posts/tea/"; for the others it is the Markdown file.
    written.shown = site.generator == records::SiteGenerator::Hugo
                        ? path_with_forward_slashes(post.paths.post.parent_path()) + "/"
                        : path_with_forward_slashes(post.paths.post);
    // Counts planned copies, including those left untouched because the same bytes were already
    // there.
    written.images = post.copies.size();
    written.missing = std::move(post.missing);
    return written;
}

}
