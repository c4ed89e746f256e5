#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/enumeration.h"

namespace kavelu::publish {

/// What a destination gives up, in its fixed order; the names are the wire form.
enum class LossKind : std::uint8_t {
    StyleDropped,
    LinksFootnotes,
    LinksText,
    HeadingsCollapsed,
    TablesText,
    TablesImage,
    CodeMono,
    CodeText,
    CodeImage,
    InlineCodeText,
    MathMathml,
    MathText,
    MathImage,
    FootnotesInline,
    FootnotesDropped,
    FootnotesEndnotes,
    TasksGlyph,
    AlertsQuote,
    AlertsText,
    RubyParens,
    RubyBase,
    ImagesSteps,
    ImagesRemote,
    ImagesMissing,
};

/// One kind of loss in a render: how often it happened and the distinct details
/// given with it (at most six, joined by ", "; none when no pass gave one).
struct PublishLoss {
    LossKind kind = LossKind::StyleDropped;
    std::uint64_t count = 0;
    std::optional<std::string> detail;
    bool operator==(const PublishLoss&) const = default;
};

/// A render's losses: one entry per kind, in the order each kind was first noted.
using PublishLosses = std::vector<PublishLoss>;

/// Counts one more loss of the kind (a new kind's entry goes at the end) and adds
/// the detail unless the entry already holds it or holds six.
void note_loss(PublishLosses& losses, LossKind kind, std::optional<std::string> detail = std::nullopt);

/// The `losses` array of a publish reply: {kind, count, detail (text or null)} each.
nlohmann::json write_publish_losses(const PublishLosses& losses);

}

namespace kavelu::records {

template<> struct EnumTraits<publish::LossKind> {
    static constexpr std::array<std::string_view, 24> names {
        "styleDropped", "linksFootnotes", "linksText", "headingsCollapsed", "tablesText", "tablesImage",
        "codeMono", "codeText", "codeImage", "inlineCodeText", "mathMathml", "mathText", "mathImage",
        "footnotesInline", "footnotesDropped", "footnotesEndnotes", "tasksGlyph", "alertsQuote", "alertsText",
        "rubyParens", "rubyBase", "imagesSteps", "imagesRemote", "imagesMissing",
    };
};

}
