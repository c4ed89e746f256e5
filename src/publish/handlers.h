#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "documents/document.h"
#include "engine.h"
#include "publish/render.h"
#include "records/publish_records.h"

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

/// Renders the copy with the first ready built-in preset of the request's id;
/// "backend.invalid" (subject "ui.publishTitle") when there is none.
Result<RenderedArticle> render_with_preset_id(Engine& engine, const filesystem::Document& document,
                                              const records::PublishOptions& options);

/// The page the publish dialog shows a fragment in, at the destination's column: one
/// line whose policy admits no script, no fetch and no frame (pictures only as `data:`
/// URLs or web addresses, styles only inline).
std::string write_preview_page(std::string_view html, std::string_view lang, const Preset& preset);

/// `publishPreview`: the render with `html` the preview page. A Markdown or files
/// destination shows the page the "word-mail" destination makes of its text (pictures
/// kept by address, no limits), with its own losses and checks.
Result<Published> handle_publish_preview(Engine& engine, const std::string& window,
                                         const records::PublishOptions& options);

/// `publishCopy`: the render with `html` the clipboard's form ("<meta charset>" and the
/// fragment; empty for Markdown or an empty fragment, when `text` goes alone). A
/// document with a path remembers the choice; a failure to remember is ignored.
Result<Published> handle_publish_copy(Engine& engine, const std::string& window,
                                      const records::PublishOptions& options);

/// `clipboardImage`: the picture the document cites as `src`, as PNG in standard
/// Base64 ("=" padding, no line breaks), after the common step without a revision.
Result<std::string> handle_clipboard_image(Engine& engine, const std::string& window, const std::string& id,
                                           std::string_view src);

}
