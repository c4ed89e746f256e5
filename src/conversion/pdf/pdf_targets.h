#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::conversion {

/// What a finished PDF points at and links to, found on the page as printed: the
/// elements a bookmark or link leads to (by id) and the distinct link addresses.
/// Mark k (from 1) is anchor k, then address k − anchors.size().
struct PdfTargets {
    std::vector<std::string> anchors;
    std::vector<std::string> addresses;
    /// For each address, the id of the anchor it leads to; empty for a web or mail
    /// address.
    std::vector<std::string> destinations;
    /// The page's text holds zero width non-joiners, marked where they stand by the
    /// last mark: the web engine draws nothing for one, and finishing puts each back
    /// into the text a reader copies.
    bool joiners = false;

    std::size_t count() const { return anchors.size() + addresses.size() + (joiners ? 1 : 0); }
};

/// The class of the span each zero width non-joiner of a marked page stands in.
inline constexpr std::string_view JoinerMarkClass = "kavelu-zwnj";

/// The page with each U+200C ZERO WIDTH NON-JOINER of its text (not of its tags, its
/// style, its title or its drawings) alone in a span of `JoinerMarkClass`. The letters
/// on either side were not joined; the span ends their runs there, so they are drawn
/// as they were.
std::string mark_page_joiners(std::string_view page);

/// The targets of a printed export page: every id in `heading_ids`, then every other
/// id a link of the page leads to ("#id") that an element of the page carries, and the
/// links' addresses: web and mail addresses, and "#id" of an anchor. Read from the
/// page's own markup, so an address is the very text the browser sees. A fragment
/// leads where a browser takes it: to the id it names as written, else to the id its
/// percent-encoded UTF-8 spells ("#%E5%9F%BA" to "基").
PdfTargets pdf_targets_of_page(std::string_view page, const std::vector<std::string>& heading_ids);

/// The style that marks each target where the web engine draws it: a background of
/// a colour of its own (the mark's number in its red, green and blue) so faint, alpha
/// 1/255, that no pixel changes by more than one step. The finishing step finds the
/// fills and takes them out of the page again.
std::string pdf_mark_style(const PdfTargets& targets);

/// The number of a mark fill of red, green and blue (each 0 to 1) and alpha, or 0 for
/// any other fill.
std::uint32_t pdf_mark_number(double red, double green, double blue, double alpha);

}
