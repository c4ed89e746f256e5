#pragma once

#include <span>
#include <string>

#include "base/result.h"
#include "conversion/hwpx/writer_context.h"

namespace kavelu::conversion {

/// Appends the runs of inline nodes to `out`, each of the character property of
/// `base` and the flags in force: text, code, math, breaks, check boxes, links to
/// addresses as hyperlink fields, pictures, and footnotes as notes at their first
/// reference ("<mark>" and "</mark>" switch the highlight). On an error `out` holds
/// what was written so far.
Result<void> hwpx_paragraph(HwpxWriterContext& writer, std::span<const ModelNode> nodes, const HwpxCharStyle& base,
                            HwpxRunFlags flags, std::string& out);

}
