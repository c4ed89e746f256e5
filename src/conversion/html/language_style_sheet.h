#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/languages/language_rules.h"

namespace kavelu::conversion {

/// One language tag of the table with its resolved rules.
using LanguageEntry = std::pair<std::string, Language>;

/// Every tag of the language table (languages and their scripts, in byte order) with
/// its rules; a tag the table does not resolve stops the program ("named in the table").
std::vector<LanguageEntry> language_entries();

/// The tags whose leading differs from 1, with that leading, in tag order.
std::vector<std::pair<std::string, double>> language_leading_rules();

/// The leading rule of one pair, scaled from the page's `--prose-leading`.
std::string leading_rule(const std::string& tag, double leading);

/// `article:is(:lang(A),:lang(B)…)` over the entries that pass `test`, in order.
std::string language_selector_list(const std::vector<LanguageEntry>& entries, const std::function<bool(const Language&)>& test);

/// The language rules of the page that only a browser can apply: line and word
/// breaking, ligatures, upright emphasis and its marks, justification, list digits,
/// hyphenation, wrapping and spacing.
std::string language_css();

/// The same over given entries and mark styles (the built-in ones in `language_css`).
std::string language_css(const std::vector<LanguageEntry>& entries, const std::map<std::string, std::vector<std::string>>& marks);

}
