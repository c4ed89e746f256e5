#pragma once

#include "base/result.h"
#include "conversion/hwpx/writer_context.h"

namespace kavelu::conversion {

/// The paragraph holding one table: columns as wide as their texts ask, spread over
/// the text width, a bold head row that repeats on every page, one paragraph per cell.
Result<HwpxParagraph> hwpx_table(HwpxWriterContext& writer, const ModelNode& table);

}
