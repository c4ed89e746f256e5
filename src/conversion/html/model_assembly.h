#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "conversion/model/model.h"
#include "records/rendered_records.h"

namespace kavelu {
struct Engine;
}

namespace kavelu::conversion {

/// What the caller of model assembly switches on.
struct ModelOptions {
    std::string lang;
    std::vector<records::Diagram> diagrams;
    /// ANDed with the language's own inverted-marks rule.
    bool inverted_marks = false;
    /// Ruby and the table of contents in their plain forms (word processors).
    bool plain = false;
    /// Upright figures for vertical writing.
    bool digit_runs = false;
    /// Soft hyphens, when the writer's "Hyphenate" setting is on too.
    bool hyphenate = false;
    bool autospace = false;
    bool emphasis_marks = false;
};

/// The export model of a Markdown text: parsed, then reworked by the typographic
/// passes in their fixed order. Only the parser can fail (nesting beyond 128 levels);
/// its warnings are appended. The engine is read for the settings only: Thai word
/// breaks and soft hyphens follow the writer's settings, as the writing view does.
Result<ConversionModel> build_conversion_model(Engine& engine, std::string_view markdown, const ModelOptions& options,
                                               std::vector<LocalizedMessage>& warnings);

}
