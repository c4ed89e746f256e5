/*
 * Loads the built-in export templates from embedded JSON and serves them as one shared list. The
 * first request parses the files in the order of `TemplateFiles`; lookups and listings then read
 * that same list, so the pointers and text views they hand out stay valid for the life of the
 * process.
 */
#include "conversion/template/builtin_templates.h"

#include <array>
#include <string>

#include "text/builtin_data.h"

namespace kavelu::conversion {

namespace {

// The order of the template picker and of the `exportTemplates` reply.
constexpr std::array<std::string_view, 18> TemplateFiles {
    "abnt", "gost", "korea-official", "korea-report", "thai-official", "vietnam-nd30",
    "turkey-official", "indonesia-skripsi", "malaysia-thesis", "din-5008", "france-admin",
    "spain-academic", "japan-report", "china-gbt9704", "taiwan-report", "arabic-letter",
    "apa-7", "business-memo",
};

constexpr std::string_view TemplatesStop = "the templates are ours";

std::vector<Template> read_builtin_templates()
{
    std::vector<Template> list;
    list.reserve(TemplateFiles.size());
    for (auto file : TemplateFiles) {
        std::string name = "templates/" + std::string(file) + ".json";
        auto text = builtin_data(name);
        // A missing or unreadable template ends the load; the dereferences of `text` and `read`
        // below rely on the stop call not returning.
        if (!text)
            stop_on_builtin_table(TemplatesStop, name + " is missing");
        auto read = read_export_template(*text);
        if (!read)
            stop_on_builtin_table(TemplatesStop, name + ": " + read.error().text());
        list.push_back(std::move(*read));
    }
    return list;
}

}

std::span<const Template> export_templates()
{
    // A function-local static: a thread that arrives during the first read waits for it.
    static const std::vector<Template> list = read_builtin_templates();
    return list;
}

const Template* find_export_template(std::string_view id)
{
    for (const auto& t : export_templates())
        if (t.id == id)
            return &t;
    return nullptr;
}

std::vector<ExportTemplate> list_export_templates()
{
    auto all = export_templates();
    std::vector<ExportTemplate> out;
    out.reserve(all.size());
    // Bound by reference because the views pushed here must point into the shared list, not into a
    // copy that dies with the loop step.
    for (const auto& t : all)
        out.push_back({ t.id, t.lang, t.name, t.standard });
    return out;
}

}
