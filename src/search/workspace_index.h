#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "engine.h"

namespace kavelu::database {
class Database;
}

namespace kavelu::search {

/// Rows stored per transaction.
inline constexpr std::size_t IndexBatchSize = 256;

/// Lists the Markdown and text files below `folder` with their sizes in the `files`
/// rows of the folder's key: clears the key's rows, walks (hidden entries, ignored
/// entries and links left out), stores 256 rows per transaction, and stops at the next
/// entry once `stop` is raised, keeping what it found. The number of files stored.
Result<std::uint64_t> index_workspace(const std::string& folder, database::Database& database,
                                      const std::atomic<bool>& stop);

/// The body of an indexer thread: waits until no other indexer works on the same key
/// (it raises that one's flag first), runs `index_workspace` and posts one file event:
/// the folder's path, or the error's text.
void index_thread_main(const std::string& folder, std::shared_ptr<database::Database> database,
                       std::shared_ptr<filesystem::SharedEventRing> events, std::shared_ptr<std::atomic<bool>> stop);

/// Starts the indexer of the window's new workspace on a thread of its own, after
/// raising the flag of the one the window started before; does not wait for it.
void start_workspace_indexer(Engine& engine, const std::string& label, const std::string& folder);

}
