#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "conversion/template/template_record.h"

namespace kavelu::conversion {

/// One language of the default Word template.
struct WordLanguage {
    /// The tag Word proofs the language in ("en-US").
    std::optional<std::string> tag;
    /// "latin", "eastAsia" or "complex"; any other value counts as Latin.
    std::optional<std::string> script;
    bool rtl = false;
    std::optional<double> size;
    FontSet fonts;
};

/// The default Word template every DOCX and HWPX export starts from.
struct WordDefaults {
    std::string id;
    std::vector<std::string> notes;
    /// Region codes whose documents use Letter paper.
    std::vector<std::string> letter;
    /// By key: a base language ("en"), "zh-Hans", "zh-Hant" or "default".
    std::map<std::string, WordLanguage> languages;
    /// A font name to the one a computer without it should use.
    std::map<std::string, std::string> alternates;
};

/// The built-in default Word template, read once on first use and shared read-only.
const WordDefaults& default_word_template();

/// The reader of the table's text (the built-in loader and its tests).
json::Expected<WordDefaults> read_word_defaults(std::string_view text);

}

namespace kavelu::records {

template<> struct RecordTraits<conversion::WordLanguage> {
    using R = conversion::WordLanguage;
    static constexpr std::string_view name = "WordLanguage";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static constexpr auto fields = std::make_tuple(
        defaulted("tag", &R::tag),
        defaulted("script", &R::script),
        defaulted("rtl", &R::rtl),
        defaulted("size", &R::size),
        defaulted("fonts", &R::fonts));
};
template<> struct CodecFor<conversion::WordLanguage> { using type = Record<conversion::WordLanguage>; };

template<> struct RecordTraits<conversion::WordDefaults> {
    using R = conversion::WordDefaults;
    static constexpr std::string_view name = "WordDefaults";
    static constexpr UnlistedKeys unlisted = UnlistedKeys::Refuse;
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id),
        required("notes", &R::notes),
        required("letter", &R::letter),
        required("languages", &R::languages),
        required("alternates", &R::alternates));
};
template<> struct CodecFor<conversion::WordDefaults> { using type = Record<conversion::WordDefaults>; };

}
