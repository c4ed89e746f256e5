#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "database/recovery_record.h"
#include "documents/document.h"
#include "documents/document_edits.h"
#include "documents/document_handlers.h"

namespace kavelu::documents {

/// Reply writers; a path that is not valid UTF-8 cannot be written (`Invalid`).
Result<nlohmann::json> write_document_info(const filesystem::DocumentInfo& info);
Result<nlohmann::json> write_chunk(const filesystem::Chunk& chunk);
Result<nlohmann::json> write_authorship(const filesystem::AuthorshipReply& reply);
Result<nlohmann::json> write_recoveries(const std::vector<database::Recovery>& recoveries);

}
