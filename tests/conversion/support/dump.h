#pragma once

#include <string>
#include <vector>

#include "conversion/model/model.h"

namespace kavelu::conversion::testing {

/// A short written form of nodes for tables of expected models: elements as
/// `name[children]` (p, h2#id, quote!note, code:info, ul, ol3, li, fn:label, table,
/// thead, tr, td, em, strong, del, sup, sub, a(dest), img(dest), htmlblock), leaves
/// as 'text' (neighbouring texts joined), `code`, $math$, $$math$$, html'…', <inline>,
/// ^label, soft, br, hr, [x], [ ].
std::string dump(const std::vector<ModelNode>& nodes);

/// The dump of a parsed text, or "error KEY subject=…" for a failed parse.
std::string dump_parse(std::string_view text);

}
