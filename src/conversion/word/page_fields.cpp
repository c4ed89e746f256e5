/*
 * Turns a page-number text with markers into one Word paragraph. The text is consumed from the
 * left: each pass finds the nearest marker, writes the text before it as a plain run and the
 * marker as a field run, then cuts both from the view. Paragraph properties go in before the first
 * run, because w:pPr has to come first in w:p. An empty text still gives a paragraph, without
 * runs.
 */
#include "conversion/word/page_fields.h"

#include <string>

#include "conversion/word/template_styles.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view PageMarker = "{page}";
constexpr std::string_view TotalMarker = "{total}";

void append_plain_run(pugi::xml_node paragraph, std::string_view text)
{
    auto t = paragraph.append_child("w:r").append_child("w:t");
    t.append_attribute("xml:space") = "preserve";
    // The view may end in the middle of a longer string, so a copy supplies the terminating null
    // that a const char* assignment needs.
    t.text() = std::string(text).c_str();
}

void append_field_char(pugi::xml_node run, const char* type)
{
    auto node = run.append_child("w:fldChar");
    node.append_attribute("w:fldCharType") = type;
    node.append_attribute("w:dirty") = "false";
}

// One run holding the whole field; "1" is what Word shows until it updates it.
void append_field_run(pugi::xml_node paragraph, const char* instruction)
{
    auto run = paragraph.append_child("w:r");
    append_field_char(run, "begin");
    run.append_child("w:instrText").text() = instruction;
    append_field_char(run, "separate");
    run.append_child("w:t").text() = "1";
    append_field_char(run, "end");
}

}

pugi::xml_node docx_page_fields(pugi::xml_node parent, std::string_view text, Align align, bool rtl)
{
    auto paragraph = parent.append_child("w:p");
    const char* jc = word_alignment(align);
    if (rtl || jc) {
        auto properties = paragraph.append_child("w:pPr");
        if (rtl)
            properties.append_child("w:bidi");
        if (jc)
            properties.append_child("w:jc").append_attribute("w:val") = jc;
    }
    while (!text.empty()) {
        std::size_t page = text.find(PageMarker);
        std::size_t total = text.find(TotalMarker);
        if (page == std::string_view::npos && total == std::string_view::npos) {
            append_plain_run(paragraph, text);
            break;
        }
        // npos is the largest size_t, so an absent marker loses this comparison; both absent has
        // been handled above. In "{page} / {total}" the first pass sees 0 and 9 and takes the
        // page, the second sees npos and 3 and takes the total.
        bool is_page = page < total;
        std::size_t at = is_page ? page : total;
        if (at > 0)
            append_plain_run(paragraph, text.substr(0, at));
        append_field_run(paragraph, is_page ? "PAGE" : "NUMPAGES");
        text.remove_prefix(at + (is_page ? PageMarker.size() : TotalMarker.size()));
    }
    return paragraph;
}

}
