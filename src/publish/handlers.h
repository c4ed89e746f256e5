#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"

namespace kavelu::publish {

/// The most text a publish request renders, in UTF-8 bytes (that many pass).
constexpr std::uint64_t PublishTextLimit = 10 * 1024 * 1024;

/// The step every request on an open document begins with: refuses a document held
/// by another window (`OtherWindow`), a closed one ("backend.closed"), a revision
/// other than `revision` when one is given (`Revision`) and a text over 10 MiB
/// ("backend.limit", subject "ui.publishTitle"); else a copy of the document, taken
/// under its lock, so nothing stays locked while the article renders.
Result<filesystem::Document> publish_document_text(Engine& engine, const std::string& window, const std::string& id,
                                                   std::optional<std::uint64_t> revision);

/// The `publishPresets` reply: `presets`, every built-in destination's summary in table
/// order; `last`, the choice of the document's path (or the latest of any document)
/// or null; `folders`, each static-site generator's last folder. With an id, the
/// document goes through `publish_document_text` first.
Result<nlohmann::json> handle_publish_presets(Engine& engine, const std::string& window,
                                              const std::optional<std::string>& id);

}
