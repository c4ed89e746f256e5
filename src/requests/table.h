#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/payload_fwd.h"
#include "base/result.h"
#include "requests/request_kind.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::requests {

/// A kind's payload reader, run for its verdict when the request arrives.
using PayloadCheckFunction = PayloadVerdict (*)(const RequestPayload& payload);
/// A kind's handler, run on the blocking pool for the calling window.
using HandlerFunction = Result<nlohmann::json> (*)(const RequestPayload& payload, Engine& engine, const std::string& window);
/// The same handler writing its reply as JSON text itself, for a kind whose reply is
/// too large to build as a tree of values first.
using TextHandlerFunction = Result<std::string> (*)(const RequestPayload& payload, Engine& engine, const std::string& window);

/// One request kind: its wire name, whether it carries no payload, whether another
/// window's document may not be touched through it, its payload check (none for a
/// unit kind) and its handler (every kind has one: the table does not build without).
/// A kind with a text handler answers the page's calls through it; `run` gives the same
/// reply as a value.
struct KindRow {
    RequestKind kind;
    std::string_view name;
    bool unit { false };
    bool ownership { false };
    PayloadCheckFunction check { nullptr };
    HandlerFunction run { nullptr };
    TextHandlerFunction run_text { nullptr };
};

/// Every kind, in declared order: row `i` is the kind whose value is `i`.
extern const std::array<KindRow, RequestKindCount> KindTable;

/// The row of a kind.
const KindRow& kind_row(RequestKind kind);

}
