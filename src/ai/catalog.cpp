/*
 * Turns catalogue JSON into checked records and decides which copy of the AI model list applies.
 * Bundled and stored texts both go through parse_ai_catalog, which reads them with the record
 * descriptions below and then applies validate_catalog. load_ai_catalog compares the two versions,
 * and default_catalog_model searches the result for a provider's model. Nothing is cached here:
 * each load parses the bundled text again, and the stored one if there is one.
 */
#include "ai/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "ai/providers/providers.h"
#include "ai/text_rules.h"
#include "base/codecs.h"
#include "base/enumeration.h"
#include "base/record.h"
#include "database/workspace_rows.h"
#include "engine.h"
#include "text/builtin_data.h"

namespace kavelu::records {

// The names follow the order of the enumerators in ModelStatus, so a new status needs its name at
// the matching place and a larger array.
template<> struct EnumTraits<ai::ModelStatus> {
    static constexpr std::array<std::string_view, 3> names { "ok", "deprecated", "disabled" };
};
template<> struct CodecFor<ai::ModelStatus> { using type = Enum<ai::ModelStatus>; };

// The strings are the JSON keys, so renaming one breaks catalogues that are already stored. A
// model without a replacement is written without that key.
template<> struct RecordTraits<ai::Model> {
    using R = ai::Model;
    static constexpr std::string_view name = "Model";
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("name", &R::name),
        defaulted("recommended", &R::recommended),
        required("status", &R::status),
        defaulted("replacement", &R::replacement).omitted_when(is_none),
        required("context", &R::context));
};
template<> struct RecordTraits<ai::Models> {
    using R = ai::Models;
    static constexpr std::string_view name = "Models";
    static constexpr auto fields = std::make_tuple(required("models", &R::models));
};
template<> struct RecordTraits<ai::Catalog> {
    using R = ai::Catalog;
    static constexpr std::string_view name = "Catalog";
    static constexpr auto fields = std::make_tuple(
        defaulted("note", &R::note).omitted_when(is_none),
        required("version", &R::version),
        required("updated", &R::updated),
        required("providers", &R::providers));
};

}

namespace kavelu::ai {

namespace {

// Every refusal gives this same error, so a caller learns that a catalogue failed but not which
// rule it broke.
Error catalogue_invalid()
{
    return Error::invalid("AI model catalogue");
}

// The limit counts bytes, not characters, and a text of exactly that size passes. Blank texts and
// those with control characters are refused.
bool fair_text(std::string_view text, std::size_t limit)
{
    return text.size() <= limit && !trim_white_space(text).empty() && !has_control_character(text);
}

}

Result<void> validate_catalog(const Catalog& catalog)
{
    // Version 0 is what a default-constructed Catalog holds, so one that was never filled in
    // cannot pass.
    if (catalog.version == 0 || !fair_text(catalog.updated, 32))
        return fail(catalogue_invalid());
    // Each built-in provider except "custom" needs an entry. Further providers are allowed, but
    // their models must meet the same rules below.
    for (const auto& row : builtin_providers()) {
        if (row.id != "custom" && !catalog.providers.contains(std::string(row.id)))
            return fail(catalogue_invalid());
    }
    for (const auto& [provider, entry] : catalog.providers) {
        // The set is new for each provider, so two providers may use the same model id but one may
        // not list it twice. It holds views into the catalogue's strings, which stay unchanged
        // during the check.
        std::set<std::string_view> ids;
        for (const auto& model : entry.models) {
            if (!fair_text(model.id, 128) || !fair_text(model.name, 128) || !ids.insert(model.id).second)
                return fail(catalogue_invalid());
        }
        if (entry.models.empty())
            return fail(catalogue_invalid());
        bool has_default = false;
        for (const auto& model : entry.models) {
            if (model.replacement) {
                bool offered = false;
                for (const auto& other : entry.models) {
                    // A replacement must be another model of the same provider and not disabled.
                    // If "a" names "b", a deprecated "b" passes and a disabled one fails; "a"
                    // naming itself fails too.
                    if (&other != &model && other.id == *model.replacement && other.status != ModelStatus::Disabled)
                        offered = true;
                }
                if (!offered)
                    return fail(catalogue_invalid());
            }
            // This is the same test as in default_catalog_model, so that function finds a model
            // for every provider listed in a validated catalogue. Keep the two in step.
            has_default = has_default || (model.recommended && model.status == ModelStatus::Ok);
        }
        if (!has_default)
            return fail(catalogue_invalid());
    }
    return {};
}

Result<Catalog> parse_ai_catalog(std::string_view text)
{
    // Empty or blank text and any top-level value other than an object are refused before the
    // reader runs.
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || text[first] != '{')
        return fail(catalogue_invalid());
    auto read = records::read_text<Catalog>(text);
    if (!read)
        return fail(catalogue_invalid());
    TRY(validate_catalog(*read));
    return std::move(*read);
}

Catalog builtin_catalog()
{
    auto text = builtin_data("ai-catalog.json");
    // A missing bundled text and one that fails the checks end the same way: the program aborts,
    // since there is no further copy to fall back on. This is why the function can return a plain
    // Catalog.
    auto catalog = text ? parse_ai_catalog(*text) : fail(catalogue_invalid());
    if (!catalog) {
        std::fputs("the bundled catalogue is valid\n", stderr);
        std::abort();
    }
    return std::move(*catalog);
}

Catalog load_ai_catalog(Engine& engine)
{
    auto database = engine_database(engine);
    return load_ai_catalog(database ? *database : nullptr);
}

Catalog load_ai_catalog(database::Database* database)
{
    Catalog builtin = builtin_catalog();
    if (!database)
        return builtin;
    auto row = database::load_ai_catalog_row(*database);
    // A row may carry no catalogue text, for instance when only the time of a check has been
    // stored.
    if (!row || !row->value)
        return builtin;
    auto stored = parse_ai_catalog(*row->value);
    // The stored copy must be strictly newer. With both at version 7 the bundled one is used, and
    // a program that ships version 8 overrides a stored 7 without deleting it.
    if (!stored || stored->version <= builtin.version)
        return builtin;
    return std::move(*stored);
}

std::optional<std::string> default_catalog_model(const Catalog& catalog, std::string_view provider)
{
    auto found = catalog.providers.find(std::string(provider));
    if (found == catalog.providers.end())
        return std::nullopt;
    // List order decides when several models qualify: the first one wins.
    for (const auto& model : found->second.models) {
        if (model.recommended && model.status == ModelStatus::Ok)
            return model.id;
    }
    return std::nullopt;
}

std::optional<std::string> default_catalog_model(Engine& engine, std::string_view provider)
{
    return default_catalog_model(load_ai_catalog(engine), provider);
}

nlohmann::json write_ai_catalog(const Catalog& catalog)
{
    // Going through text turns the record writer's value into a plain nlohmann::json. A catalogue
    // that cannot be written becomes an empty object, not an error.
    auto written = records::write_value(catalog);
    return written ? nlohmann::json::parse(written->dump()) : nlohmann::json::object();
}

}
