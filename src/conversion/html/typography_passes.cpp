#include "conversion/html/typography_passes.h"

#include "conversion/html/typeset.h"
#include "conversion/hyphenation/hyphenation.h"
#include "conversion/languages/language_rules.h"
#include "conversion/ruby/ruby.h"
#include "conversion/thai/thai_pass.h"

namespace kavelu::conversion {

void hyphenate_model(ConversionModel& model, std::string_view lang)
{
    apply_hyphenation(model, lang);
}

void typeset_model(ConversionModel& model, std::string_view lang, bool inverted_marks)
{
    auto rules = typeset_rules(lang);
    if (!rules)
        return;
    rules->inverted_marks = rules->inverted_marks && inverted_marks;
    map_text_nodes(model, punctuation_closure(*rules), [](const ModelTag&) { return true; });
}

ConversionModel apply_language_ruby(ConversionModel model, std::string_view lang, bool html)
{
    auto rules = language_rules(lang);
    if (rules && rules->ruby)
        apply_ruby(model, html);
    return model;
}

void break_thai_words(ConversionModel& model)
{
    apply_thai_breaks(model);
}

ConversionModel split_digit_runs(ConversionModel model)
{
    return model;
}

bool language_allows_vertical(std::string_view lang)
{
    auto rules = language_rules(lang);
    return rules && rules->vertical;
}

}
