/*
 * Puts an exported file in place through a temporary file in the destination's own folder, and
 * manages the folders an export needs on the way. The target records the destination and its file
 * stamp before the work starts; the temporary file is then opened, written and committed, and the
 * commit is refused if the stamp has changed. The owning types can be moved, hold an empty path
 * when they own nothing, and delete what they hold on destruction or assignment, except a
 * resources folder marked as kept. An early error return therefore removes the unfinished output.
 */
#include "conversion/output_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/utf8.h"
#include "filesystem/file_modes.h"
#include "filesystem/file_writer.h"
#include "filesystem/no_replace_rename.h"
#include "filesystem/paths.h"

namespace kavelu::conversion {

namespace {

// Bounds the retries when a random name is already taken; any other error ends the search at once.
constexpr int NameAttempts = 100;

std::string quoted_path(std::string_view path)
{
    std::string out = "\"";
    for (char c : text::utf8_lossy(path)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

Error io_at(int os_error, std::string_view path)
{
    return Error::io(io_error_text(os_error) + " at path " + quoted_path(path));
}

// A path without a slash gives an empty string, which open_beside refuses; "/a" gives "/", and
// join knows that case so as not to double the slash.
std::string parent_of(std::string_view path)
{
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string last_component(std::string_view path)
{
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join(const std::string& folder, std::string_view name)
{
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

// Any failure to take the stamp reads as "nothing there". A file that exists but could not be
// stamped is still not overwritten, because commit then uses the rename that refuses to replace.
std::optional<filesystem::FileStamp> stamp_or_none(const std::string& path)
{
    auto stamp = filesystem::file_stamp(path);
    if (!stamp)
        return std::nullopt;
    return *stamp;
}

// A rename changes the folder, so the folder itself has to be synced for the new name to last
// through a power failure.
Result<void> sync_folder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(Error::io_from_errno(errno));
    int synced = ::fsync(fd);
    // Saved before close(), which may change errno.
    int error = errno;
    ::close(fd);
    if (synced != 0)
        return std::unexpected(Error::io_from_errno(error));
    return {};
}

}

// Six characters out of 62 give about 57 billion names, but a name can still be taken. The callers
// here therefore create with O_EXCL or mkdir, which fail on an existing name, and then draw again.
Result<std::string> random_name_part()
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != sizeof random)
        return std::unexpected(Error::io_from_errno(errno));
    std::string name;
    for (unsigned char r : random)
        name += Alphabet[r % 62];
    return name;
}

// "Report.PDF" gives "pdf" and "name." gives an empty extension. ".profile" has none, because its
// only dot comes first. Only ASCII letters are lowered.
std::optional<std::string> lowered_extension(std::string_view path)
{
    std::string name = last_component(path);
    if (name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string extension = name.substr(dot + 1);
    if (!text::is_valid_utf8(extension))
        return std::nullopt;
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

Result<OutputTarget> prepare_output(const std::string& path, std::string_view extension,
                                    const std::optional<std::string>& document_path)
{
    OutputTarget target;
    target.path = TRY(filesystem::resolve_target_path(path));
    // Taken before the export does its work, so that commit can tell whether the destination
    // changed in the meantime.
    target.first_stamp = stamp_or_none(target.path);
    // The path's extension is lowered but the wanted one is not, so callers must pass it in lower
    // case. A path without an extension never matches.
    if (lowered_extension(target.path) != extension)
        return std::unexpected(Error::localized(
            LocalizedMessage("backend.exportExtension").message_with_str("extension", extension)));
    if (document_path && filesystem::same_path(*document_path, target.path))
        return std::unexpected(localized_error("backend.exportOverwrite"));
    return target;
}

TemporaryOutput::TemporaryOutput(TemporaryOutput&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
    // A moved-from string has unspecified content; if the path were still there, the other
    // object's destructor would delete the file that now belongs to this one.
    other.m_path.clear();
}

TemporaryOutput& TemporaryOutput::operator=(TemporaryOutput&& other) noexcept
{
    if (this != &other) {
        drop();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

TemporaryOutput::~TemporaryOutput()
{
    drop();
}

// Can run more than once, and after commit: a descriptor of -1 and an empty path mean there is
// nothing left to release.
void TemporaryOutput::drop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
}

Result<TemporaryOutput> TemporaryOutput::open_beside(const OutputTarget& target)
{
    std::string folder = parent_of(target.path);
    if (folder.empty() || last_component(target.path).empty())
        return std::unexpected(Error::localized(
            LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string path = join(folder, ".tmp" + TRY(random_name_part()));
        // O_EXCL makes the call fail if the name exists, even as a symbolic link. Mode 0600 keeps
        // the unfinished file to its owner until commit sets the final mode. Creating it in the
        // destination's folder lets the rename stay within one folder.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            TemporaryOutput output;
            output.m_fd = fd;
            output.m_path = std::move(path);
            return output;
        }
        if (errno != EEXIST)
            return std::unexpected(io_at(errno, path));
    }
    return std::unexpected(Error::io("no free name for a temporary file at path " + quoted_path(folder)));
}

Result<void> TemporaryOutput::write(std::string_view bytes)
{
    if (auto written = filesystem::write_all(m_fd, bytes); !written)
        return std::unexpected(Error::io(written.error().text() + " at path " + quoted_path(m_path)));
    return {};
}

// The order carries the guarantee: the mode is set and the data synced on the temporary file
// before the rename, so the destination's name leads either to what stood there before or to the
// complete new file. On an error before the rename the path is still held, and the destructor
// removes the temporary file.
Result<void> TemporaryOutput::commit(const OutputTarget& target)
{
    auto second = stamp_or_none(target.path);
    if (second != target.first_stamp)
        return std::unexpected(Error::conflict());
    mode_t mode = target.private_file ? 0600 : filesystem::replacing_file_mode(target.path.c_str());
    if (::fchmod(m_fd, mode) != 0)
        return std::unexpected(Error::io_from_errno(errno));
    if (::fsync(m_fd) != 0)
        return std::unexpected(Error::io_from_errno(errno));
    if (target.first_stamp) {
        if (::rename(m_path.c_str(), target.path.c_str()) != 0)
            return std::unexpected(Error::io_from_errno(errno));
    } else {
        // Nothing stood there: a file that appeared since the check is not ours to replace.
        if (int failed = filesystem::rename_no_replace(m_path, target.path); failed != 0)
            return std::unexpected(failed == EEXIST ? Error::conflict() : Error::io_from_errno(failed));
    }
    // The temporary name is gone after the rename, so it is forgotten here and drop() will not try
    // to delete it. Errors from this point on are still reported, although the destination already
    // has the new file.
    m_path.clear();
    int fd = std::exchange(m_fd, -1);
    int closed = ::close(fd);
    int close_error = errno;
    TRY(sync_folder(parent_of(target.path)));
    if (closed != 0)
        return std::unexpected(Error::io_from_errno(close_error));
    return {};
}

ResourcesFolder::ResourcesFolder(ResourcesFolder&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_kept(other.m_kept)
{
    other.m_path.clear();
}

ResourcesFolder& ResourcesFolder::operator=(ResourcesFolder&& other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::move(other.m_path);
        m_kept = other.m_kept;
        other.m_path.clear();
    }
    return *this;
}

ResourcesFolder::~ResourcesFolder()
{
    remove();
}

// Errors are ignored because the destructor calls this and has nobody to report them to. A kept
// folder is only forgotten, not deleted.
void ResourcesFolder::remove()
{
    if (!m_path.empty() && !m_kept) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    m_path.clear();
}

Result<ResourcesFolder> ResourcesFolder::make_beside(const OutputTarget& target)
{
    std::string folder = parent_of(target.path);
    std::string name = last_component(target.path);
    auto dot = name.rfind('.');
    // For "report.pdf" the folder is named "report-resources-" and six random characters.
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string path = join(folder, stem + "-resources-" + TRY(random_name_part()));
        // The process's umask narrows 0777, so the folder gets the usual permissions of a new
        // folder, unlike the working folder of make_in, which is made with 0700 for its owner
        // alone.
        if (::mkdir(path.c_str(), 0777) == 0) {
            ResourcesFolder made;
            made.m_path = std::move(path);
            return made;
        }
        if (errno != EEXIST)
            return std::unexpected(io_at(errno, path));
    }
    return std::unexpected(Error::io("no free name for a resources folder at path " + quoted_path(folder)));
}

std::string ResourcesFolder::name() const
{
    return last_component(m_path);
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : m_path(std::move(other.m_path))
{
    other.m_path.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

TemporaryFolder::~TemporaryFolder()
{
    remove();
}

void TemporaryFolder::remove()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    m_path.clear();
}

Result<TemporaryFolder> TemporaryFolder::make_in(const std::string& folder)
{
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        std::string path = join(folder, ".tmp" + TRY(random_name_part()));
        if (::mkdir(path.c_str(), 0700) == 0) {
            TemporaryFolder made;
            made.m_path = std::move(path);
            return made;
        }
        if (errno != EEXIST)
            return std::unexpected(io_at(errno, path));
    }
    return std::unexpected(Error::io("no free name for a temporary folder at path " + quoted_path(folder)));
}

std::string TemporaryFolder::file(std::string_view name) const
{
    return join(m_path, name);
}

std::string system_temporary_folder()
{
    // Only an absolute TMPDIR is used; when it is unset, empty or relative, "/tmp" is taken, so
    // the result does not depend on the current folder.
    const char* folder = std::getenv("TMPDIR");
    if (folder && folder[0] == '/')
        return folder;
    return "/tmp";
}

std::string preview_pdf_path(const TemporaryFolder& folder)
{
    return folder.file("preview.pdf");
}

std::string parent_folder(std::string_view path)
{
    return parent_of(path);
}

}
