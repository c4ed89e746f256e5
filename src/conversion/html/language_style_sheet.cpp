/*
 * Writes the CSS that depends on a page's language as one string without line breaks. The language
 * table is first resolved into entries of tag and rules; each entry then adds its own rules, and
 * after that come rules shared by several languages, whose selectors list the tags that pass a
 * test. The leading rules are handed out separately as pairs and text, so a caller has to add them
 * itself. Order follows the tags and the mark names, so the same table gives the same text.
 */
#include "conversion/html/language_style_sheet.h"

#include "conversion/html/spacing_steps.h"
#include "conversion/languages/language_table.h"

namespace kavelu::conversion {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

// The selector shared by the rules of one language: "ja" gives article:lang(ja).
std::string lang(const std::string& tag)
{
    return "article:lang(" + tag + ")";
}

// The rules one language carries on its own, in their fixed order.
void append_entry_rules(const LanguageEntry& entry, std::string& out)
{
    const auto& [tag, rules] = entry;
    std::string decls;
    // A value is written when it differs from the one named here. With line_break "loose" and
    // word_break "keep-all" the block becomes line-break:loose;word-break:keep-all.
    if (rules.line_break != "strict")
        decls += "line-break:" + rules.line_break + ";";
    // "auto-phrase" is held back for the @supports rule below, as a browser that does not know the
    // value would drop the declaration.
    if (rules.word_break != "auto-phrase" && rules.word_break != "normal")
        decls += "word-break:" + rules.word_break + ";";
    if (rules.ligatures != "normal")
        decls += "font-variant-ligatures:" + rules.ligatures + ";";
    // Each declaration above ends in a semicolon; the last one is cut so that the block closes
    // without it.
    while (!decls.empty() && decls.back() == ';')
        decls.pop_back();
    if (!decls.empty())
        out += lang(tag) + "{" + decls + "}";
    if (rules.word_break == "auto-phrase")
        out += "@supports (word-break:auto-phrase){" + lang(tag) + "{word-break:auto-phrase}}";
    if (!rules.break_anywhere)
        out += lang(tag) + " :is(a,td,th){overflow-wrap:break-word}";
    if (rules.heading_leading)
        out += lang(tag) + " :is(h1,h2,h3,h4,h5,h6){line-height:" + css_number(*rules.heading_leading) + "}";
}

}

std::vector<LanguageEntry> language_entries()
{
    std::vector<LanguageEntry> entries;
    for (const auto& tag : language_scripts()) {
        auto rules = language_rules(tag);
        if (!rules)
            stop_for_builtin_data("named in the table");
        entries.emplace_back(tag, std::move(*rules));
    }
    return entries;
}

std::vector<std::pair<std::string, double>> language_leading_rules()
{
    std::vector<std::pair<std::string, double>> pairs;
    // The test is for exactly 1, since a factor of 1 would leave the line height as it is.
    for (const auto& [tag, rules] : language_entries())
        if (!(rules.leading == 1))
            pairs.emplace_back(tag, rules.leading);
    return pairs;
}

std::string leading_rule(const std::string& tag, double leading)
{
    // 1.6 counts when the page sets no --prose-leading. With a leading of 1.25 the line height is
    // then 1.6 * 1.25 = 2.
    return lang(tag) + "{line-height:calc(var(--prose-leading,1.6)*" + css_number(leading) + ")}";
}

std::string language_selector_list(const std::vector<LanguageEntry>& entries, const std::function<bool(const Language&)>& test)
{
    std::vector<std::string> parts;
    for (const auto& [tag, rules] : entries)
        if (test(rules))
            parts.push_back(":lang(" + tag + ")");
    // When no entry passes, this is article:is(), which matches nothing, so callers can attach
    // rules without checking for an empty list.
    return "article:is(" + join(parts, ",") + ")";
}

std::string language_css(const std::vector<LanguageEntry>& entries, const std::map<std::string, std::vector<std::string>>& marks)
{
    std::string out;
    for (const auto& entry : entries)
        append_entry_rules(entry, out);
    auto list = [&](auto test) { return language_selector_list(entries, test); };
    std::string upright = list([](const Language& l) { return l.emphasis != "italic"; });
    std::string justified = list([](const Language& l) { return l.justify; });
    // Languages that bring hyphenation data of their own are left out; the rest of those that
    // hyphenate leave it to the browser.
    std::string hyphenated = list([](const Language& l) { return l.hyphens && !l.hyphenation; });
    std::string pretty = list([](const Language& l) { return l.pretty_wrap; });
    std::string engine_spaced = list([](const Language& l) { return l.autospace && !l.autospace->space; });
    std::string self_spaced = list([](const Language& l) { return l.autospace && l.autospace->space; });

    out += upright + " em{font-style:normal}.emph{position:relative}";
    // "every" styles all marks, and a named mark overrides it through its extra attribute
    // selector, whichever comes first in the map.
    for (const auto& [name, decls] : marks)
        out += (name == "every" ? std::string(".emph::after") : ".emph[data-mark=" + name + "]::after") + "{" + join(decls, ";") + "}";
    // Vertical text drops the drawn mark of an element that has data-mark. The loop below gives it
    // the mark's text-emphasis declarations instead.
    out += "[data-vertical] .emph[data-mark]::after{content:none}";
    for (const auto& [name, decls] : marks) {
        if (name == "every")
            continue;
        std::vector<std::string> emphasis;
        for (const auto& d : decls)
            if (d.find("text-emphasis") != std::string::npos)
                emphasis.push_back(d);
        out += "[data-vertical] .emph[data-mark=" + name + "]{" + join(emphasis, ";") + "}";
    }
    out += justified + " p{text-align:justify;text-justify:inter-word}";
    out += "[data-digits=arab] ol>li:dir(rtl){list-style-type:arabic-indic}"
           "[data-digits=arabext] ol>li:dir(rtl){list-style-type:persian}"
           "[data-digits=thai] ol>li{list-style-type:thai}";
    out += hyphenated + "{-webkit-hyphens:auto;hyphens:auto}@supports (hyphenate-limit-chars:6 3 3){" + hyphenated + "{hyphenate-limit-chars:6 3 3}}";
    out += "@supports (text-wrap:pretty){" + pretty + "{text-wrap:pretty}}@supports (text-wrap:balance){" + pretty + " :is(h1,h2,h3){text-wrap:balance}}";
    // Languages with a space of their own switch the browser's spacing off, so that it adds no
    // second gap. Code is switched off by its own rule, which beats the value inherited from the
    // article.
    out += "@supports (text-autospace:normal){" + engine_spaced + "{text-autospace:normal}" + self_spaced
        + "{text-autospace:no-autospace}code{text-autospace:no-autospace}}";
    return out;
}

std::string language_css()
{
    return language_css(language_entries(), language_table().emphasis_marks);
}

}
