#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"
#include "filesystem/file_stamp.h"
#include "text/rope.h"

namespace kavelu::filesystem {

/// What a caller believes the target of a write is.
struct DiskExpectation {
    /// The target's stamp as last seen; none when no file is expected there.
    std::optional<FileStamp> stamp;
    /// SHA-256 of the bytes expected, when the caller has it.
    std::optional<std::string> digest;
    /// The conflicts log a failed check is appended to.
    std::optional<std::string> log;
};

/// Writes a document's text beside the target and moves it over the target in one
/// step, after checking just before writing and again just before replacing that
/// the target is still what the caller expects. The text goes out in the encoding
/// (a WHATWG name; an unknown one is refused), with a byte-order mark when asked and
/// every LF as CR LF for "CRLF". A target that exists and is not a regular file once
/// links are followed (a folder, a FIFO, a device node) is refused with
/// "backend.notRegularFile" before anything is written. The target is never left half written: on any
/// failure it is untouched and the temporary file is gone. Answers the digest of the
/// bytes written (none for a text over 32 MiB).
Result<std::optional<std::string>> write_document_file(const std::string& target, const text::Rope& text, bool bom,
                                                       std::string_view eol, std::string_view encoding,
                                                       const DiskExpectation& expectation);

/// The check made before writing and before replacing: passes when the stamp is the
/// expected one or the bytes still have the expected digest; otherwise writes a
/// "Save conflict" line to standard error (and to the log) and answers `Conflict`.
Result<void> verify_written_file(const std::string& path, const DiskExpectation& expectation, std::string_view moment);

/// SHA-256 of a file's bytes; none for a file over 32 MiB.
Result<std::optional<std::string>> file_digest(const std::string& path);

/// Writes a text as a document is written, expecting the file to stay as it is now.
Result<std::optional<std::string>> write_text_file(const std::string& path, const text::Rope& text, bool bom,
                                                   std::string_view eol, std::string_view encoding);
/// The same in UTF-8 with LF line ends.
Result<std::optional<std::string>> write_new_text_file(const std::string& path, const text::Rope& text, bool bom);

/// Writes all the bytes to the descriptor, going on after a short write or a signal.
Result<void> write_all(int fd, std::string_view bytes);

/// Replaces folder/name with the bytes in one step (the folder made when missing);
/// for small state files, without the checks of a document write.
Result<void> write_file_atomically(const std::string& folder, std::string_view name, std::string_view bytes);

/// Copies a file to a new target (failing when the target exists) with the source's
/// permissions (or `mode` when given) and times, synced to the disk; no partial target
/// is left behind.
Result<void> copy_file_keeping_times(const std::string& source, const std::string& target,
                                     std::optional<mode_t> mode = std::nullopt);

/// Notes every temporary file a write makes in `folder` (one small entry per file, made
/// before the file and removed once the file is moved into place or removed), so that
/// what a write killed halfway left can be told from anyone else's files. None stops
/// the noting. An entry that cannot be written never holds a write up.
void set_temporary_ledger(std::optional<std::string> folder);

/// Removes what interrupted writes left, as the ledger in `folder` names them: only a
/// regular file whose name is ".tmp" and six letters or digits, at the path its entry
/// gives; then the entries. Answers how many files were removed. Called at start-up,
/// with the data folder held, so no write of a running copy is touched.
std::size_t remove_interrupted_writes(const std::string& folder);

/// The steps of `write_document_file` at which a test may step in.
enum class WriteStep { BeforeWriting, BeforeSecondCheck, BeforeReplacing };

/// Installs a hook called at each step (an empty function removes it); a failure it
/// answers ends the write with that failure, as a real one would. For tests only.
void set_write_hook(std::function<Result<void>(WriteStep, const std::string& temporary)> hook);

}
