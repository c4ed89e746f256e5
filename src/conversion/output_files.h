#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "filesystem/file_stamp.h"

namespace kavelu::conversion {

/// Six random letters and digits, as temporary names end.
Result<std::string> random_name_part();

/// The extension of a path's last component, A–Z lowered: the part after its last
/// "."; none for a component that begins with its only ".", for "..", for a name
/// without a dot and for one that is not UTF-8.
std::optional<std::string> lowered_extension(std::string_view path);

/// The output file an export will produce, checked before anything is written: the
/// resolved path and its stamp as it was then (none when nothing could be stamped).
struct OutputTarget {
    std::string path;
    std::optional<filesystem::FileStamp> first_stamp;
    /// Only its owner reads the file (a page preview); otherwise it takes the mode of
    /// the file it replaces, or a new file's under the umask.
    bool private_file { false };
};

/// Resolves the output path, takes its first stamp, checks its extension against the
/// format's ("backend.exportExtension" {extension}) and refuses the document's own
/// file ("backend.exportOverwrite"). Creates nothing.
Result<OutputTarget> prepare_output(const std::string& path, std::string_view extension,
                                    const std::optional<std::string>& document_path);

/// The file an export is written into beside its target: ".tmp" and six random
/// characters, made new (mode 0600 while it is written), never an existing name.
/// Until `commit` has moved it over the target, dropping it deletes it.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    TemporaryOutput(TemporaryOutput&& other) noexcept;
    TemporaryOutput& operator=(TemporaryOutput&& other) noexcept;
    ~TemporaryOutput();

    /// Makes the file in the target's folder; "backend.invalid" (subject
    /// "backend.path") for a target without a folder.
    static Result<TemporaryOutput> open_beside(const OutputTarget& target);

    /// Writes all the bytes; `Io` naming the temporary file on failure.
    Result<void> write(std::string_view bytes);

    /// Checks that the target is still as its first stamp found it (`Conflict`
    /// otherwise), gives the file its mode (the replaced file's, a new file's under the
    /// umask, or 0600 for a private target), syncs it, moves it over the target and
    /// syncs the folder.
    /// A target that was absent is only ever created, never replaced, so a file that
    /// another program made meanwhile stays.
    Result<void> commit(const OutputTarget& target);

    const std::string& path() const { return m_path; }

private:
    void drop();

    int m_fd = -1;
    std::string m_path;
};

/// The folder of an HTML page's pictures beside its output: the output's stem,
/// "-resources-" and six random characters, made new (a new folder's mode under the
/// umask, as the page beside it is shared). Deleted with its
/// contents when dropped unless kept.
class ResourcesFolder {
public:
    ResourcesFolder() = default;
    ResourcesFolder(const ResourcesFolder&) = delete;
    ResourcesFolder& operator=(const ResourcesFolder&) = delete;
    ResourcesFolder(ResourcesFolder&& other) noexcept;
    ResourcesFolder& operator=(ResourcesFolder&& other) noexcept;
    ~ResourcesFolder();

    static Result<ResourcesFolder> make_beside(const OutputTarget& target);

    const std::string& path() const { return m_path; }
    /// The folder's own name, as the page's picture links begin.
    std::string name() const;
    void keep() { m_kept = true; }

private:
    void remove();

    std::string m_path;
    bool m_kept = false;
};

/// A private folder: ".tmp" and six random characters (mode 0700) in a given folder,
/// deleted with its contents when dropped. A printed page and a page preview live in one.
class TemporaryFolder {
public:
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    ~TemporaryFolder();

    /// `Io` with the system's text when it cannot be made.
    static Result<TemporaryFolder> make_in(const std::string& folder);

    const std::string& path() const { return m_path; }
    /// The path of a file named `name` inside it.
    std::string file(std::string_view name) const;

private:
    void remove();

    std::string m_path;
};

/// The system's temporary folder: `TMPDIR` when it names an absolute path, else "/tmp".
std::string system_temporary_folder();

/// The folder part of a path: "" for a bare name, "/" for a file in the root.
std::string parent_folder(std::string_view path);

/// "preview.pdf" inside a page preview's folder.
std::string preview_pdf_path(const TemporaryFolder& folder);

}
