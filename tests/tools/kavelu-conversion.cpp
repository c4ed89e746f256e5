// Runs the conversion model over texts: one JSON object per line in on standard
// input, one JSON reply line out, flushed at once.
//
//   {"op":"model","text":T}        {"events":[…],"warnings":[…]} or {"error":{…}}
//   {"op":"markdown","text":T}     {"markdown":M}
//   {"op":"footnotes","text":T}    {"events":[…],"notes":[{"number":N,"events":[…]}]}
//   {"op":"toc","text":T,"linked":B}                         {"events":[…]}
//   {"op":"diagrams","text":T,"diagrams":[{source,svg,png}]}  {"events":[…],"warnings":[…]}
//   {"op":"resolveTemplate","lang":L,"template":ID|null,"date":D|null}   the resolved layout
//   {"op":"hijri","year":Y,"month":M,"day":D}    {"year":…,"month":…,"day":…}
//   {"op":"pageFields","text":T,"align":A,"rtl":B}                      {"xml":X}
//   {"op":"hwpxRun","buffer":B,"id":N,"text":T}                         {"buffer":B}
//   {"op":"docx","text":T,"lang":L,"template":ID|null,"date":D|null,"images":{DEST:FILE},"path":P}
//       writes the Word export of T to P: {"bytes":N} or {"error":{…}}
// and the typography rules and passes, positions in Unicode scalar values:
//   {"op":"rules","lang":L}                     {"rules":{…} or null}
//   {"op":"hyphenateWord","lang":L,"word":W}    {"points":[…] or null when L has no set}
//   {"op":"hyphenateText","lang":L,"text":T}    {"points":[…]}
//   {"op":"superscripts","lang":L,"text":T}     {"edits":[{start,end,text}]}
//   {"op":"ruby","text":T}                      {"rubies":[{from,to,base_from,base_to,readings}],"plain":P}
//   {"op":"thaiBreaks","text":T,"preceded":B}   {"breaks":[…]}
//   {"op":"autospace","text":T,"space":S}       {"edits":[{start,end,text}]}
//   {"op":"typeset","lang":L,"text":T,"inverted":B}  {"edits":[{start,end,text}],"text":the typeset text}
//   {"op":"spacingCss","spacing":N}  {"css":C}  the spacing variables of step N alone
//   {"op":"languageFonts"}           {"css":C}  the whole language style sheet
// "runs":N on typeset and hyphenateText runs the pass N times and adds the best time of
// the pass alone as "seconds", for the benchmarks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include <nlohmann/json.hpp>

#include "base/enumeration.h"
#include "base/error_json.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/autospace.h"
#include "conversion/languages/language_rules.h"
#include "conversion/html/language_fonts.h"
#include "conversion/html/typeset.h"
#include "conversion/html/spacing_steps.h"
#include "conversion/model/diagrams.h"
#include "conversion/model/footnotes.h"
#include "conversion/model/parse_model.h"
#include "conversion/model/table_of_contents.h"
#include "conversion/model/to_markdown.h"
#include "conversion/model/walkers.h"
#include "conversion/ruby/ruby.h"
#include "conversion/superscript/superscript.h"
#include "conversion/template/builtin_templates.h"
#include "conversion/template/hijri.h"
#include "conversion/template/resolve_template.h"
#include "conversion/model/alerts.h"
#include "conversion/word/docx_writer.h"
#include "conversion/word/page_fields.h"
#include "markdown/markdown_ast.h"
#include "text/thai_breaks.h"

namespace {

using Json = nlohmann::json;
using namespace kavelu;
using namespace kavelu::conversion;

// Flattens the node tree into one list of events in the order flatten_model gives them. The model,
// footnotes, toc and diagrams replies share this form, so a change here shows in all four.
Json events_json(const std::vector<ModelNode>& nodes)
{
    // Starting from an array matters for an empty model: a default Json is null, and with no
    // push_back the reply would hold null where its reader expects [].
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

// A missing member and one of another type end the same way, in an exception that main turns into
// an error reply. An empty text is accepted.
std::string string_member(const Json& request, const char* name)
{
    auto it = request.find(name);
    if (it == request.end() || !it->is_string())
        throw std::runtime_error(std::string("missing text member ") + name);
    return it->get<std::string>();
}

// Keeps "not set" apart from "set to nothing": an absent text becomes null, an empty one stays "".
Json optional_text(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

Json fonts_json(const Fonts& fonts)
{
    return { { "latin", optional_text(fonts.latin) }, { "east_asia", optional_text(fonts.east_asia) },
             { "complex", optional_text(fonts.complex) } };
}

// An absent size is written as null rather than left out, so a reader finds the same keys in each
// style.
Json style_json(const HeadingStyle& style)
{
    return { { "size", style.size ? Json(*style.size) : Json(nullptr) }, { "bold", style.bold }, { "italic", style.italic },
             { "caps", style.caps }, { "align", records::enum_name(style.align) }, { "font", fonts_json(style.font) } };
}

Json resolved_json(const ResolvedTemplate& r)
{
    Json headings = Json::array();
    for (const auto& h : r.headings)
        headings.push_back(style_json(h));
    // Each entry goes out as a two-element array, [format, text], and not as an object, which
    // keeps the order of the list and lets a format occur twice. The font table below has the same
    // shape.
    Json numbering = Json::array();
    for (const auto& [format, text] : r.numbering)
        numbering.push_back({ format, text });
    Json table = Json::array();
    for (const auto& [name, alternate] : r.font_table)
        table.push_back({ name, alternate });
    // The keys do not come out in this order, because nlohmann::json sorts object members by name.
    // The arrays built above do keep their order.
    return {
        { "exact_line", r.exact_line },
        { "line_spacing", r.line_spacing },
        { "title", r.title ? style_json(*r.title) : Json(nullptr) },
        { "headings", headings },
        { "numbering", numbering },
        { "font_table", table },
        { "digits", r.digits },
        { "word_languages", { { "latin", optional_text(r.word_languages.latin) }, { "east_asia", optional_text(r.word_languages.east_asia) },
                              { "complex", optional_text(r.word_languages.complex) } } },
        { "body_fonts", fonts_json(r.body_fonts) },
        { "heading_fonts", fonts_json(r.heading_fonts) },
        { "title_fonts", fonts_json(r.title_fonts) },
        { "code_fonts", fonts_json(r.code_fonts) },
        { "page_number_format", optional_text(r.page_number_format) },
        { "page_number_from", r.page_number_from },
        { "page_number_at", records::enum_name(r.page_number_at) },
        { "page_number_align", records::enum_name(r.page_number_align) },
        { "date_text", optional_text(r.date_text) },
        { "date_align", records::enum_name(r.date_align) },
        { "date_italic", r.date_italic },
        { "first_line_indent", r.first_line_indent ? Json(*r.first_line_indent) : Json(nullptr) },
        { "page_width", r.page_width },
        { "page_height", r.page_height },
        { "margin_top", r.margin_top },
        { "margin_right", r.margin_right },
        { "margin_bottom", r.margin_bottom },
        { "margin_left", r.margin_left },
        { "size_half_points", r.size_half_points },
        { "heading_space", r.heading_space ? Json { r.heading_space->first, r.heading_space->second } : Json(nullptr) },
        { "space_after", r.space_after },
        { "rtl", r.rtl },
        { "align", records::enum_name(r.align) },
    };
}

// Treats a missing member and an explicit null alike, as no value. Any other type throws, so a
// number passed as a date is reported and not taken for "no date".
std::optional<std::string> nullable_text(const Json& request, const char* name)
{
    auto it = request.find(name);
    if (it == request.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string(name) + " is a text or null");
    return it->get<std::string>();
}

// The ops over the export templates, none of which parses a document.
std::optional<Json> template_answer(const std::string& op, const Json& request)
{
    if (op == "resolveTemplate") {
        // Without an id, chosen stays null and resolve_export_template decides what that means. An
        // id that is given must be found. Here "default" is looked up like any other id, whereas
        // the docx op takes it to mean no template.
        auto id = nullable_text(request, "template");
        const Template* chosen = nullptr;
        if (id) {
            chosen = find_export_template(*id);
            if (!chosen)
                throw std::runtime_error("no template " + *id);
        }
        auto date = nullable_text(request, "date");
        // The view points into the string held by date, so date has to stay alive through this
        // call. Both branches are spelled as optionals because the conditional needs one common
        // type.
        auto resolved = resolve_export_template(string_member(request, "lang"), chosen,
                                                date ? std::optional<std::string_view>(*date) : std::nullopt);
        return resolved_json(resolved);
    }
    if (op == "hijri") {
        // at() throws when a part of the date is missing and get() when it is not a number, so an
        // incomplete date becomes an error reply before any conversion.
        auto date = gregorian_to_hijri(request.at("year").get<std::int32_t>(), request.at("month").get<std::uint32_t>(),
                                       request.at("day").get<std::uint32_t>());
        return Json { { "year", date.year }, { "month", date.month }, { "day", date.day } };
    }
    if (op == "pageFields") {
        // A missing "align" means "start". A name the enumeration does not know throws below
        // instead of falling back to that default.
        auto align = records::enum_from_name<Align>(request.value("align", std::string("start")));
        if (!align)
            throw std::runtime_error("unknown alignment");
        pugi::xml_document document;
        docx_page_fields(document, string_member(request, "text"), *align, request.value("rtl", false));
        std::ostringstream xml;
        // Prints the first top-level node rather than saving the document, which keeps the XML
        // declaration out of the reply, and format_raw adds no indentation or line breaks to the
        // markup.
        document.first_child().print(xml, "", pugi::format_raw);
        return Json { { "xml", xml.str() } };
    }
    if (op == "docx") {
        auto id = nullable_text(request, "template");
        // No id and "default" both leave chosen null and pass the check below. Any other id has to
        // be found: an unknown one gives null here too, but then throws.
        const Template* chosen = id && *id != "default" ? find_export_template(*id) : nullptr;
        if (id && *id != "default" && !chosen)
            throw std::runtime_error("no template " + *id);
        std::vector<LocalizedMessage> warnings;
        // This op parses its own text because template_answer runs before the shared parse in
        // answer. A parse failure is returned as an error reply, not thrown.
        auto model = parse_conversion_model(string_member(request, "text"), warnings);
        if (!model)
            return Json { { "error", error_to_json(model.error()) } };
        // This call and the next work on the model in place, so both must come before write_docx.
        // The request can pass its own wording as "notes"; without it "Notes" is used.
        prepare_word_footnotes(*model, request.value("notes", std::string("Notes")));
        title_alert_blocks(*model, {});
        ExportImages images;
        Json files = request.value("images", Json::object());
        for (const auto& [dest, file] : files.items()) {
            // "images" maps each destination in the text to a file on disk. The file is read in
            // binary mode so that its bytes reach the export unchanged.
            std::ifstream in(file.get<std::string>(), std::ios::binary);
            images[dest] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        auto date = nullable_text(request, "date");
        auto resolved = resolve_export_template(string_member(request, "lang"), chosen,
                                                date ? std::optional<std::string_view>(*date) : std::nullopt);
        auto bytes = write_docx(*model, images, resolved);
        if (!bytes)
            return Json { { "error", error_to_json(bytes.error()) } };
        // The stream is a temporary, closed at the end of this statement, so the file is closed
        // before the reply goes out and its reader may open it.
        std::ofstream(string_member(request, "path"), std::ios::binary) << *bytes;
        return Json { { "bytes", bytes->size() } };
    }
    if (op == "hwpxRun") {
        // A copy of the request's buffer is changed in place and sent back whole, so a caller can
        // pass the reply's buffer on to its next request.
        std::string buffer = string_member(request, "buffer");
        hwpx_append_run(buffer, request.at("id").get<std::uint32_t>(), string_member(request, "text"));
        return Json { { "buffer", buffer } };
    }
    // An empty result means only that the op belongs to another group, and answer goes on looking.
    // Failures inside an op must throw or return an error object, never nullopt.
    return std::nullopt;
}

// Positions index the UTF-32 text and go out unchanged, while the replacement is turned into
// UTF-8. A reader must therefore count scalar values, not bytes, and take end as exclusive.
Json edits_json(const std::vector<TextEdit>& edits)
{
    Json out = Json::array();
    for (const auto& e : edits)
        out.push_back({ { "start", e.start }, { "end", e.end }, { "text", to_utf8(e.text) } });
    return out;
}

// The text with every edit made, from the end so that earlier places stay put.
std::u32string with_edits(std::u32string text, const std::vector<TextEdit>& edits)
{
    // The edits must be in ascending order and must not overlap. With "abc" and the edits 0-1 to
    // "xx" and 2-3 to "y", going backwards gives "aby", then "xxby". Going forwards, the first
    // edit would give "xxbc" and the second would then hit the b.
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit)
        text.replace(edit->start, edit->end - edit->start, edit->text);
    return text;
}

// The best time of `runs` runs of a pass (one when not asked), for a benchmark
// to set beside its own figure.
template<typename Pass>
double best_seconds(const Json& request, Pass&& pass)
{
    // Zero or a negative count still means one run. The pass must run at least once because
    // callers take their result from what it assigns, not only the time.
    int runs = std::max(1, request.value("runs", 1));
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = std::chrono::steady_clock::now();
        pass();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The first run sets best outright; taking the minimum with the initial 0 would always
        // give 0. Runs of 0.5, 0.3 and 0.4 seconds give 0.3.
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Adds the time only when the request asked for runs. The default is 0 here but 1 in best_seconds,
// so a plain request runs its pass once and gets a reply without "seconds".
Json timed(const Json& request, Json reply, double seconds)
{
    if (request.value("runs", 0) > 0)
        reply["seconds"] = seconds;
    return reply;
}

// Keeps the same contract as template_answer: a reply when the op is one of these, nullopt when it
// is not, an exception for a bad request.
std::optional<Json> answer_typography(const std::string& op, const Json& request)
{
    if (op == "rules") {
        auto rules = language_rules(string_member(request, "lang"));
        // language_json returns JSON as text. Parsing it again nests the rules as an object; put
        // in directly, they would arrive as one quoted string.
        return Json { { "rules", rules ? Json::parse(language_json(*rules)) : Json(nullptr) } };
    }
    if (op == "hyphenateWord" || op == "hyphenateText") {
        // May be null when the language has no set. A word then answers null, so that "no set"
        // differs from "no break points", while a text answers an empty list.
        const Hyphenator* set = hyphenator_for_language(string_member(request, "lang"));
        if (op == "hyphenateWord") {
            auto word = to_u32(string_member(request, "word"));
            return Json { { "points", set ? Json(hyphenate_word(*set, word)) : Json(nullptr) } };
        }
        auto text = to_u32(string_member(request, "text"));
        std::vector<size_t> points;
        // The pass assigns points afresh in each run, so many runs leave the same result as one.
        // The conversion to UTF-32 is done before, outside the measured time.
        double seconds = best_seconds(request, [&] { points = set ? hyphenate_text(text, *set) : std::vector<size_t> {}; });
        return timed(request, Json { { "points", points } }, seconds);
    }
    if (op == "superscripts") {
        auto rules = language_rules(string_member(request, "lang"));
        auto text = to_u32(string_member(request, "text"));
        std::vector<TextEdit> edits;
        // A language without rules, or whose rules have no superscripts, gives an empty list of
        // edits and no error.
        if (rules && rules->superscripts)
            edits = superscript_text(text, *rules->superscripts);
        return Json { { "edits", edits_json(edits) } };
    }
    if (op == "ruby") {
        auto text = to_u32(string_member(request, "text"));
        Json rubies = Json::array();
        for (const auto& r : ruby_text(text)) {
            Json readings = Json::array();
            for (const auto& reading : r.readings)
                readings.push_back(to_utf8(reading));
            rubies.push_back({ { "from", r.from }, { "to", r.to }, { "base_from", r.base_from },
                               { "base_to", r.base_to }, { "readings", std::move(readings) } });
        }
        return Json { { "rubies", std::move(rubies) }, { "plain", to_utf8(ruby_plain_text(text)) } };
    }
    if (op == "thaiBreaks") {
        auto preceded = request.find("preceded");
        // Anything but a true boolean counts as false, without an error. request.value would throw
        // on a wrong type instead. "inverted" and "linked" are read the same way.
        bool after_word = preceded != request.end() && preceded->is_boolean() && preceded->get<bool>();
        return Json { { "breaks", text::thai_word_breaks(to_u32(string_member(request, "text")), after_word) } };
    }
    if (op == "typeset") {
        auto rules = typeset_rules(string_member(request, "lang"));
        auto inverted = request.find("inverted");
        bool on = inverted != request.end() && inverted->is_boolean() && inverted->get<bool>();
        auto text = to_u32(string_member(request, "text"));
        std::vector<TextEdit> edits;
        // A language without typesetting rules gives no edits, so the reply's text equals the
        // input. Applying the edits happens in the reply below and is not part of the time.
        double seconds = best_seconds(request, [&] { edits = rules ? typeset(text, rules->rules, on) : std::vector<TextEdit> {}; });
        return timed(request, Json { { "edits", edits_json(edits) }, { "text", to_utf8(with_edits(text, edits)) } }, seconds);
    }
    if (op == "autospace") {
        auto text = to_u32(string_member(request, "text"));
        return Json { { "edits", edits_json(autospace_text(text, to_u32(string_member(request, "space")))) } };
    }
    return std::nullopt;
}

// Tries the two groups first, then the style sheet ops, because these have their own members and
// may come without "text". What is left shares one parse of "text", and each op then works on that
// model.
Json answer(const Json& request)
{
    std::string op = string_member(request, "op");
    if (auto answered = template_answer(op, request))
        return *answered;
    if (auto typography = answer_typography(op, request))
        return std::move(*typography);
    if (op == "spacingCss") {
        auto it = request.find("spacing");
        // The parser stores a whole number without a sign as unsigned, so 2 passes while -1, 2.0
        // and "2" are refused.
        if (it == request.end() || !it->is_number_unsigned())
            throw std::runtime_error("missing step number spacing");
        return { { "css", spacing_css(it->get<std::uint64_t>()) } };
    }
    if (op == "languageFonts")
        return { { "css", std::string(language_fonts()) } };
    // From here on "text" is required and must parse before the op's name is checked further. A
    // request of just {"op":"x"} is thus answered with "missing text member text", not "unknown op
    // x".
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
        // Must come before events_json(*model) below, so that the events show the model as the
        // numbering left it.
        auto notes = number_footnotes(*model);
        Json list = Json::array();
        for (const auto& n : notes)
            list.push_back({ { "number", n.number }, { "events", events_json(n.content) } });
        return { { "events", events_json(*model) }, { "notes", std::move(list) } };
    }
    if (op == "toc") {
        auto linked = request.find("linked");
        // Changes the model in place; the reply is the whole document with the table in it, not
        // the table alone.
        insert_table_of_contents(*model, linked != request.end() && linked->is_boolean() && linked->get<bool>());
        return { { "events", events_json(*model) } };
    }
    if (op == "diagrams") {
        std::vector<Diagram> diagrams;
        // Without an array of diagrams the list stays empty and the substitution still runs. A
        // field missing from a diagram becomes an empty text; one of another type throws.
        if (auto it = request.find("diagrams"); it != request.end() && it->is_array())
            for (const auto& d : *it) {
                if (!d.is_object())
                    throw std::runtime_error("a diagram is an object");
                diagrams.push_back({ d.value("source", std::string()), d.value("svg", std::string()), d.value("png", std::string()) });
            }
        // Takes the list that already holds the parse warnings, so the reply reports those of both
        // steps together.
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
        // An empty line gets no reply, so a caller that pairs replies with requests by counting
        // must not count it.
        if (line.empty())
            continue;
        Json reply;
        // One bad request must not end the program: parse errors, wrong types and the exceptions
        // thrown by the ops all become an error reply, and the loop reads on.
        try {
            Json request = Json::parse(line);
            if (!request.is_object())
                throw std::runtime_error("a request is an object");
            reply = answer(request);
        } catch (const std::exception& e) {
            reply = { { "error", error_to_json(Error::invalid(e.what())) } };
        }
        // An indent of -1 keeps the reply on one line, with line breaks inside texts escaped. The
        // replace handler matters because this call is outside the try: by default dump throws on
        // invalid UTF-8, which would end the program.
        std::string out = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fputc('\n', stdout);
        // Output to a pipe is held back in a buffer. Without the flush, a caller that waits for
        // this reply before sending its next line would wait for ever.
        std::fflush(stdout);
    }
    return 0;
}
