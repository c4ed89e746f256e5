/*
 * Carries out the two network steps of an update. check_for_update fetches the manifest and lets
 * release_for judge it; download_release fetches the package found that way. The package is
 * written to a temporary file, synced, verified through the same descriptor and only then renamed
 * to a free name, so a failure at any step before the rename leaves no file under a package name.
 * OpenFile and TemporaryPackage clean up on every return.
 */
#include "updater/updater.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "base/ascii.h"
#include "filesystem/no_replace_rename.h"
#include "net/url.h"

namespace kavelu::updater {

namespace {

// numbered_name adds at most three characters ("-99"), so names stay below the 255 bytes that
// Linux file systems commonly allow.
constexpr std::size_t NameLimit = 200;
constexpr int FreeNameTries = 100;

// A file descriptor closed when dropped.
class OpenFile {
public:
    explicit OpenFile(int fd)
        : m_fd(fd)
    {
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another file.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The temporary file, deleted unless kept.
class TemporaryPackage {
public:
    explicit TemporaryPackage(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    TemporaryPackage(const TemporaryPackage&) = delete;
    TemporaryPackage& operator=(const TemporaryPackage&) = delete;
    ~TemporaryPackage()
    {
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    const std::filesystem::path& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    std::filesystem::path m_path;
    bool m_kept { false };
};

// The slash is left out, so a name that passes cannot lead out of the download folder.
bool plain_name_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-'
        || c == '+' || c == '~';
}

std::optional<std::string> percent_decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two more characters must follow the percent sign: "%4" has size 2 and fails at i = 0,
        // while "%41" has size 3 and gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = ascii_hex_value(text[i + 1]);
        int low = ascii_hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Debian's names for the architectures, which differ from those in platform_key: arm64 stands for
// aarch64 and amd64 for x86_64.
std::string_view debian_architecture()
{
#if defined(__aarch64__)
    return "arm64";
#else
    return "amd64";
#endif
}

std::string numbered_name(const std::string& name, int number)
{
    if (number == 0)
        return name;
    // Relies on the name ending in the four characters ".deb", which package_file_name ensures.
    // Number 2 turns "kavelu.deb" into "kavelu-2.deb".
    std::string stem = name.substr(0, name.size() - 4);
    return stem + "-" + std::to_string(number) + ".deb";
}

Result<std::filesystem::path> move_to_free_name(const std::filesystem::path& from, const std::filesystem::path& folder,
                                                const std::string& name)
{
    for (int number = 0; number < FreeNameTries; ++number) {
        auto target = folder / numbered_name(name, number);
        // The rename itself reports a taken name, so there is no gap between a test and the move
        // in which another file could appear and be overwritten. Only EEXIST leads to the next
        // number; other errors would not go away with a new name.
        int code = filesystem::rename_no_replace(from.string(), target.string());
        if (code == 0)
            return target;
        if (code != EEXIST)
            return fail(Error::io("the package could not be named " + target.string() + ": " + io_error_text(code)));
    }
    return fail(Error::io("no free name for the package is left in " + folder.string()));
}

}

std::string package_file_name(const std::string& url_text, const SemanticVersion& version)
{
    // Version 1.4.0 on x86_64 gives "kavelu_1.4.0_amd64.deb". It is built first because every
    // refusal below returns it.
    std::string fallback = "kavelu_" + version.text() + "_" + std::string(debian_architecture()) + ".deb";
    for (char& c : fallback)
        if (!plain_name_character(c))
            c = '_';
    auto url = net::parse_url(url_text);
    if (!url)
        return fallback;
    std::string_view path = url->path;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken.
    std::string_view last = path.substr(path.rfind('/') + 1);
    auto name = percent_decoded(last);
    // The tests run on the decoded name, so a slash written as %2F is caught by the character loop
    // below. A leading dot would hide the file, and a leading dash could be read as an option by
    // command-line tools.
    if (!name || name->empty() || name->size() > NameLimit || name->front() == '.' || name->front() == '-'
        || !name->ends_with(".deb") || name->size() == 4)
        return fallback;
    for (char c : *name)
        if (!plain_name_character(c))
            return fallback;
    return *name;
}

Result<std::optional<FoundRelease>> check_for_update(const UpdateConfig& config, std::string_view running,
                                                     std::chrono::milliseconds timeout, const std::atomic<bool>& stop)
{
    auto current = parse_version(running);
    if (!current)
        return fail(Error::invalid("the running version " + std::string(running) + " is no semantic version"));
    // The parsed key is not used here; an unreadable one makes the check fail before anything is
    // fetched, not later at the download.
    TRY(parse_minisign_key(config.public_key));
    std::string text = TRY(fetch_text(config.endpoint, timeout, ManifestLimit, stop));
    ReleaseManifest manifest = TRY(read_manifest(text));
    return release_for(manifest, *current, platform_key());
}

Result<std::filesystem::path> download_release(const UpdateConfig& config, const FoundRelease& release,
                                               const std::filesystem::path& folder, const DownloadEvents& events,
                                               const std::atomic<bool>& stop)
{
    MinisignKey key = TRY(parse_minisign_key(config.public_key));
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return fail(Error::io("the download folder " + folder.string() + " could not be made: " + made.message()));

    // The temporary file lies in the target folder itself, so the final rename stays within one
    // file system.
    std::string pattern = (folder / ".kavelu-update-XXXXXX.part").string();
    // mkostemps makes the file with mode 0600, so no one else reads it meanwhile.
    OpenFile file(::mkostemps(pattern.data(), 5, O_CLOEXEC));
    if (file.get() < 0)
        return fail(Error::io("the download could not be started in " + folder.string() + ": " + io_error_text(errno)));
    TemporaryPackage temporary(pattern);

    TRY(download_to_file(release.url, file.get(), PackageLimit, events, stop));
    // Brings out delayed write errors before the package is verified and named.
    if (::fsync(file.get()) != 0)
        return fail(Error::io("the download could not be written: " + io_error_text(errno)));
    TRY(verify_minisign_file(key, release.signature, file.get(), PackageLimit));
    auto target = TRY(move_to_free_name(temporary.path(), folder, package_file_name(release.url, release.version)));
    // Reached only after the rename succeeded; from then on the file belongs to the caller.
    temporary.keep();
    return target;
}

}
