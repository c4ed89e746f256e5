/*
 * Builds the model that exports are made from: the Markdown is parsed once, then each pass reworks
 * the same model in turn. Some passes run every time, others depend on the caller's options or on
 * the writer's settings, and hyphenation needs both. Passes see what earlier ones left, so moving
 * one changes its input.
 */
#include "conversion/html/model_assembly.h"

#include "conversion/html/typography_passes.h"
#include "conversion/model/diagrams.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/table_of_contents.h"
#include "config/settings.h"
#include "database/settings_rows.h"
#include "engine.h"

namespace kavelu::conversion {

namespace {

// The writer's settings the passes follow (Thai breaks, hyphenation); without a
// database, or with unreadable settings, the defaults: Thai breaks on, no hyphens.
config::Settings passes_settings(Engine& engine)
{
    if (engine.database)
        if (auto settings = database::load_settings(*engine.database))
            return *settings;
    return config::default_settings();
}

std::vector<Diagram> model_diagrams(const std::vector<records::Diagram>& diagrams)
{
    // The records are copied field by field in the order source, svg, png, so the caller's options
    // stay unchanged.
    std::vector<Diagram> out;
    out.reserve(diagrams.size());
    for (const auto& d : diagrams)
        out.push_back({ d.source, d.svg, d.png });
    return out;
}

}

Result<ConversionModel> build_conversion_model(Engine& engine, std::string_view markdown, const ModelOptions& options,
                                               std::vector<LocalizedMessage>& warnings)
{
    // A parse failure returns from here, before the settings are read or a pass runs.
    auto model = TRY(parse_conversion_model(markdown, warnings));
    const config::Settings settings = passes_settings(engine);
    if (options.hyphenate && settings.hyphenate)
        hyphenate_model(model, options.lang);
    typeset_model(model, options.lang, options.inverted_marks);
    if (options.autospace)
        apply_autospace(model, options.lang);
    // This pass takes the model over and returns the new one, so the result has to be assigned
    // back.
    model = apply_language_ruby(std::move(model), options.lang, !options.plain);
    substitute_diagrams(model, model_diagrams(options.diagrams), warnings);
    insert_table_of_contents(model, !options.plain);
    apply_superscripts_language(model, options.lang);
    if (settings.thai_segmentation)
        break_thai_words(model);
    if (options.emphasis_marks)
        apply_emphasis_style(model, options.lang);
    if (options.digit_runs)
        model = split_digit_runs(std::move(model));
    return model;
}

}
