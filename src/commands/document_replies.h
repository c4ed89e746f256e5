#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/result.h"
#include "database/recovery_record.h"
#include "filesystem/document.h"
#include "filesystem/document_edits.h"
#include "filesystem/document_handlers.h"

namespace kavelu::commands {

/// Reply writers; a path that is not valid UTF-8 cannot be written (`Invalid`).
Result<nlohmann::json> write_document_info(const filesystem::DocumentInfo& info);
Result<nlohmann::json> write_chunk(const filesystem::Chunk& chunk);
Result<nlohmann::json> write_authorship(const filesystem::AuthorshipReply& reply);
Result<nlohmann::json> write_recoveries(const std::vector<database::Recovery>& recoveries);

}
