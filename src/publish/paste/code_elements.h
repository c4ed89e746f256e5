#pragma once

#include <string_view>
#include <vector>

#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/paste/paste_context.h"
#include "publish/preset.h"

namespace kavelu::publish::paste {

// Formulas, inline code and code blocks, which web editors keep worst: each is kept,
// restyled, drawn, or written as text as the destination asks, and what it gives up
// is noted as a loss.

/// One step of the top-down rewrite: a formula (class "katex" or "katex-display") by
/// the preset's `math`, inline `code` by `code.inline`, a `pre` by `code.block`. A
/// replaced element is not walked further, so nothing inside a formula or a code
/// block is transformed twice. Pictures that cannot be drawn take the text route for
/// formulas and the monospaced one for code blocks.
RewriteStep transform_code_elements(DomElement element, const Preset& preset, PublishLosses& losses,
                                    const PasteContext& context);

/// One `p` of monospaced lines on the code background, `dir="ltr"`, holding the text
/// of `children`; nothing of the code block's own markup is carried. Notes `codeMono`.
std::vector<DomNode> style_code_block(const std::vector<DomNode>& children,
                                      const std::map<std::string, std::string>& palette, PublishLosses& losses);

/// The lines of a code text as texts and `br` elements: line feeds at the end dropped,
/// tabs four spaces, leading spaces and all but the last space of inner runs as
/// no-break spaces, spaces at a line's end dropped.
std::vector<DomNode> code_lines_with_breaks(std::string_view code);

}
