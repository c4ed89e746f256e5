#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::conversion {

struct Quotes {
    /// Opening and closing double quotation marks.
    std::array<std::string, 2> double_marks;
    /// Opening and closing single quotation marks.
    std::array<std::string, 2> single_marks;
    /// Set inside the double marks, next to the quoted text (French only).
    std::string inside;
};

struct Dashes {
    std::string double_dash;
    std::string triple_dash;
    std::optional<std::string> spaced;
    std::optional<std::string> range;
    std::optional<std::string> before_em;
    std::optional<std::string> spaced_run;
    std::optional<std::string> dialogue;
};

struct Abbreviations {
    std::string space;
    std::vector<std::string> words;
};

struct Binding {
    std::string space;
    std::vector<std::string> after;
    std::vector<std::string> before;
    std::vector<std::string> units;
    bool thousands = false;
};

struct Superscripts {
    std::vector<std::string> suffixes;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> abbreviations;
    std::string numero;
};

struct Autospace {
    /// The air wanted between CJK and Latin text, in em.
    double width = 0;
    /// What an export writes at those places; none leaves the air to the page.
    std::optional<std::string> space;
};

/// The typography rules of one language tag.
struct Language {
    std::optional<Quotes> quotes;
    std::string apostrophe;
    std::optional<std::string> gershayim;
    Dashes dashes;
    std::string ellipsis;
    std::optional<Abbreviations> abbreviations;
    std::optional<Binding> binding;
    bool inverted_marks = false;
    /// One punctuation character to the space set before it.
    std::optional<std::map<std::string, std::string>> punctuation;
    /// "italic", "sesame", "dot" or "dotAbove".
    std::string emphasis;
    std::string line_break;
    std::string word_break;
    std::string ligatures;
    bool break_anywhere = true;
    bool hyphens = false;
    /// The id of a built-in hyphenation pattern set.
    std::optional<std::string> hyphenation;
    std::optional<Superscripts> superscripts;
    bool pretty_wrap = false;
    double leading = 1;
    std::optional<double> heading_leading;
    std::optional<Autospace> autospace;
    bool ruby = false;
    bool vertical = false;
    bool day_first = false;
    bool justify = false;
    /// "latn", "arab", "arabext" or "thai".
    std::string digits;
    /// "gregory", "islamic-umalqura" or "buddhist".
    std::string calendar;
};

/// The rules of a BCP 47 tag: the table's default, then the base language's entry,
/// its script's, its region's, then digits named by "-u-nu-", each later layer
/// replacing whole keys. None when the base language is not in the table.
std::optional<Language> language_rules(std::string_view tag);

/// The rules as JSON text, keys in reader order, absent optional fields left out.
std::string language_json(const Language& rules);

}
