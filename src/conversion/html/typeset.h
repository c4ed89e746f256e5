#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/languages/language_rules.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

/// The punctuation pass's rules for one language: the whole record, its quotation
/// marks and the space set inside double ones, and whether Spanish inverted marks
/// are wanted.
struct TypesetRules {
    Language rules;
    std::array<std::string, 2> double_marks;
    std::array<std::string, 2> single_marks;
    std::string inside;
    /// The language's own rule; model assembly ANDs it with the export's choice.
    bool inverted_marks = false;
};

/// The rules of a language tag, or none when its rules have no quotation marks
/// (Thai, Chinese, Japanese, and every tag the table does not know): such a language
/// gets no punctuation pass at all, dashes and ellipses included.
std::optional<TypesetRules> typeset_rules(std::string_view tag);

/// The typed punctuation of one block's characters (Unicode scalar values; breaks as
/// U+000A, inline objects as U+FFFC) drawn as the language sets it in print: quotes,
/// apostrophes, dashes, the ellipsis, the language's spaces, held abbreviations,
/// unbreakable bindings and, when `inverted` is on and the language has them, Spanish
/// opening marks. Web and mail addresses stay exactly as typed. The replacements are
/// ascending and apart; a language without quotation marks gets none. Never fails.
std::vector<TextEdit> typeset(std::u32string_view text, const Language& rules, bool inverted);

/// The pass's text transform: `typeset` over each run with the rules, which it holds
/// by reference (they must outlive it).
TextClosure punctuation_closure(const TypesetRules& rules);

}
