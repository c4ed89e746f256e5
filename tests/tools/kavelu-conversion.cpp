// Runs the conversion model over texts: one JSON object per line in on standard
// input, one JSON reply line out, flushed at once.
//
//   {"op":"model","text":T}        {"events":[…],"warnings":[…]} or {"error":{…}}
//   {"op":"markdown","text":T}     {"markdown":M}
//   {"op":"footnotes","text":T}    {"events":[…],"notes":[{"number":N,"events":[…]}]}
//   {"op":"toc","text":T,"linked":B}                         {"events":[…]}
//   {"op":"diagrams","text":T,"diagrams":[{source,svg,png}]}  {"events":[…],"warnings":[…]}
//   {"op":"spacingCss","spacing":N}  {"css":C}  the spacing variables of step N alone
//   {"op":"languageFonts"}           {"css":C}  the whole language style sheet

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error_json.h"
#include "conversion/html/language_fonts.h"
#include "conversion/html/spacing_steps.h"
#include "conversion/model/diagrams.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/table_of_contents.h"
#include "conversion/model/to_markdown.h"
#include "conversion/model/walkers.h"
#include "markdown/markdown_ast.h"

namespace {

using Json = nlohmann::json;
using namespace kavelu;
using namespace kavelu::conversion;

Json events_json(const std::vector<ModelNode>& nodes)
{
    Json out = Json::array();
    for (const auto& e : flatten_model(nodes))
        out.push_back(markdown::event_to_json(e));
    return out;
}

Json warnings_json(const std::vector<LocalizedMessage>& warnings)
{
    Json out = Json::array();
    for (const auto& w : warnings)
        out.push_back(localized_message_to_json(w));
    return out;
}

std::string string_member(const Json& request, const char* name)
{
    auto it = request.find(name);
    if (it == request.end() || !it->is_string())
        throw std::runtime_error(std::string("missing text member ") + name);
    return it->get<std::string>();
}

Json answer(const Json& request)
{
    std::string op = string_member(request, "op");
    if (op == "spacingCss") {
        auto it = request.find("spacing");
        if (it == request.end() || !it->is_number_unsigned())
            throw std::runtime_error("missing step number spacing");
        return { { "css", spacing_css(it->get<std::uint64_t>()) } };
    }
    if (op == "languageFonts")
        return { { "css", std::string(language_fonts()) } };
    std::string text = string_member(request, "text");
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model)
        return { { "error", error_to_json(model.error()) }, { "warnings", warnings_json(warnings) } };
    if (op == "model")
        return { { "events", events_json(*model) }, { "warnings", warnings_json(warnings) } };
    if (op == "markdown") {
        auto written = model_to_markdown(*model);
        if (!written)
            return { { "error", error_to_json(written.error()) } };
        return { { "markdown", *written } };
    }
    if (op == "footnotes") {
        auto notes = number_footnotes(*model);
        Json list = Json::array();
        for (const auto& n : notes)
            list.push_back({ { "number", n.number }, { "events", events_json(n.content) } });
        return { { "events", events_json(*model) }, { "notes", std::move(list) } };
    }
    if (op == "toc") {
        auto linked = request.find("linked");
        insert_table_of_contents(*model, linked != request.end() && linked->is_boolean() && linked->get<bool>());
        return { { "events", events_json(*model) } };
    }
    if (op == "diagrams") {
        std::vector<Diagram> diagrams;
        if (auto it = request.find("diagrams"); it != request.end() && it->is_array())
            for (const auto& d : *it) {
                if (!d.is_object())
                    throw std::runtime_error("a diagram is an object");
                diagrams.push_back({ d.value("source", std::string()), d.value("svg", std::string()), d.value("png", std::string()) });
            }
        substitute_diagrams(*model, diagrams, warnings);
        return { { "events", events_json(*model) }, { "warnings", warnings_json(warnings) } };
    }
    throw std::runtime_error("unknown op " + op);
}

}

int main()
{
    using Json = nlohmann::json;
    using kavelu::Error;
    using kavelu::error_to_json;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        Json reply;
        try {
            Json request = Json::parse(line);
            if (!request.is_object())
                throw std::runtime_error("a request is an object");
            reply = answer(request);
        } catch (const std::exception& e) {
            reply = { { "error", error_to_json(Error::invalid(e.what())) } };
        }
        std::string out = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}
