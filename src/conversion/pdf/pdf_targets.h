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

    std::size_t count() const { return anchors.size() + addresses.size(); }
};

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
