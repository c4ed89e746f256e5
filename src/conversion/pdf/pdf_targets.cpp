/*
 * Numbers a page's link targets, links and joiners by painting them in almost transparent colours,
 * and reads such a number back from a drawn colour. pdf_targets_of_page collects the targets, and
 * pdf_mark_style turns that list into CSS whose red, green and blue hold a running number.
 * mark_page_joiners wraps the joiners in spans of the class that this CSS colours. pdf_mark_number
 * reverses the colour to the number, with 0 for no mark. A number has meaning only against the
 * same PdfTargets in unchanged order.
 */
#include "conversion/pdf/pdf_targets.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/ascii.h"
#include "base/utf8.h"

namespace kavelu::conversion {

namespace {

// The value of one attribute as a browser reads it: the character references the
// export's writer uses, decoded.
std::string attribute_text(std::string_view raw)
{
    static constexpr std::pair<std::string_view, char> References[] = {
        { "&amp;", '&' }, { "&quot;", '"' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&#39;", '\'' }, { "&#x27;", '\'' },
    };
    std::string out;
    // A single pass never reads its own output again, so "&amp;lt;" gives the text "&lt;" and not
    // "<". A reference outside the table is copied as it stands.
    for (std::size_t i = 0; i < raw.size();) {
        bool replaced = false;
        if (raw[i] == '&') {
            for (auto [reference, character] : References) {
                if (raw.substr(i).starts_with(reference)) {
                    out += character;
                    i += reference.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += raw[i++];
    }
    return out;
}

// Every value of `attribute` on the page's tags, in order.
std::vector<std::string> attribute_values(std::string_view page, std::string_view attribute)
{
    std::vector<std::string> values;
    // The leading space keeps "id" from matching inside "data-id". The value must stand in double
    // quotes directly after the equals sign.
    std::string needle = " " + std::string(attribute) + "=\"";
    for (std::size_t at = page.find(needle); at != std::string_view::npos; at = page.find(needle, at + needle.size())) {
        std::size_t start = at + needle.size();
        std::size_t end = page.find('"', start);
        if (end == std::string_view::npos)
            break;
        values.push_back(attribute_text(page.substr(start, end - start)));
    }
    return values;
}

bool is_web_or_mail(std::string_view address)
{
    // The scheme's case does not matter. Relative addresses and other schemes are refused.
    return ascii_starts_with_folded(address, "http://") || ascii_starts_with_folded(address, "https://")
        || ascii_starts_with_folded(address, "mailto:");
}

// A CSS string holding the text: no quote, backslash, line end or "<" of it can end the
// string or the style element.
std::string css_string(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '<' || u < 0x20 || u == 0x7f) {
            static constexpr char Hex[] = "0123456789abcdef";
            out += '\\';
            if (u >= 16)
                out += Hex[u >> 4];
            out += Hex[u & 15];
            // The space ends the escape; without it a following hex digit would join it. A quote
            // before "a" becomes "\22 a", which CSS reads as two characters.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The id of the page a fragment leads to, or empty when none has it.
std::string fragment_id(const std::string& fragment, const std::set<std::string>& ids)
{
    if (ids.contains(fragment))
        return fragment;
    // The id as written wins; decoding is the second try, so "#a%20b" finds the id "a b". Bytes
    // that decode to invalid UTF-8 match nothing.
    std::string decoded = percent_decode(fragment);
    return decoded != fragment && text::is_valid_utf8(decoded) && ids.contains(decoded) ? decoded : std::string();
}

constexpr std::string_view Joiner = "\xE2\x80\x8C";

std::string mark_colour(std::uint32_t number)
{
    return "rgba(" + std::to_string((number >> 16) & 255) + "," + std::to_string((number >> 8) & 255) + ","
        + std::to_string(number & 255) + ",0.004)";
}

}

PdfTargets pdf_targets_of_page(std::string_view page, const std::vector<std::string>& heading_ids)
{
    PdfTargets targets;
    auto ids = attribute_values(page, "id");
    std::set<std::string> present(ids.begin(), ids.end());
    std::set<std::string> anchored;
    for (const auto& id : heading_ids) {
        // An id takes one place, at its first appearance, and only if the page carries it. The
        // insert comes last so that it records accepted ids alone.
        if (!id.empty() && present.contains(id) && anchored.insert(id).second)
            targets.anchors.push_back(id);
    }
    std::set<std::string> seen;
    for (auto& address : attribute_values(page, "href")) {
        bool anchor = address.size() > 1 && address[0] == '#';
        std::string destination;
        if (anchor) {
            destination = fragment_id(address.substr(1), present);
            // A link to an id the page lacks is dropped, so it uses up no number.
            if (destination.empty())
                continue;
        } else if (!is_web_or_mail(address)) {
            continue;
        }
        if (anchor && anchored.insert(destination).second)
            targets.anchors.push_back(destination);
        // Repeats are judged by the address as written: "#a" and "#%61" are two addresses sharing
        // the one anchor "a". The two lists grow together, so an index fits both; a web or mail
        // address has an empty destination.
        if (seen.insert(address).second) {
            targets.addresses.push_back(std::move(address));
            targets.destinations.push_back(std::move(destination));
        }
    }
    targets.joiners = page.find(Joiner) != std::string_view::npos;
    return targets;
}

std::string pdf_mark_style(const PdfTargets& targets)
{
    std::string css;
    // Counting up before use makes the first mark 1, leaving 0 to mean no mark. Anchors come
    // first, then addresses, then the one number shared by the joiners: with 2 anchors and 3
    // addresses the joiners get 6.
    std::uint32_t number = 0;
    for (const auto& anchor : targets.anchors)
        css += "[id=" + css_string(anchor) + "]{background-color:" + mark_colour(++number) + "!important}";
    for (const auto& address : targets.addresses)
        css += "a[href=" + css_string(address) + "]{background-color:" + mark_colour(++number) + "!important}";
    if (targets.joiners)
        css += "." + std::string(JoinerMarkClass) + "{color:" + mark_colour(++number) + "!important}";
    return css;
}

std::uint32_t pdf_mark_number(double red, double green, double blue, double alpha)
{
    // The web engine writes alpha 1/255 as about 0.0039; nothing else draws so faintly.
    if (!(std::abs(alpha - 1.0 / 255) < 0.0006))
        return 0;
    auto channel = [](double value) -> long {
        double scaled = value * 255;
        // Written as a negated range so that NaN also fails and gives -1.
        if (!(scaled >= -0.5 && scaled < 255.5))
            return -1;
        return std::lround(scaled);
    };
    long r = channel(red), g = channel(green), b = channel(blue);
    if (r < 0 || g < 0 || b < 0)
        return 0;
    // Mirrors mark_colour: 258 is painted as rgba(0,1,2,0.004), and channels 0, 1 and 2 give 1 *
    // 256 + 2 = 258 again.
    return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
}

std::string mark_page_joiners(std::string_view page)
{
    // Elements whose text is no text of the page's: it is never marked.
    static constexpr std::string_view Skipped[] = { "style", "script", "title", "svg", "math", "textarea" };
    std::string out;
    out.reserve(page.size());
    std::string_view skipping;
    for (std::size_t at = 0; at < page.size();) {
        if (page[at] == '<') {
            std::size_t end = page.find('>', at);
            // An unclosed tag runs to the end of the page and is copied whole.
            if (end == std::string_view::npos)
                end = page.size() - 1;
            std::string_view tag = page.substr(at + 1, end - at - 1);
            bool closing = tag.starts_with('/');
            if (closing)
                tag.remove_prefix(1);
            std::size_t name_end = tag.find_first_of(" \t\n/>");
            std::string name = ascii_lower(tag.substr(0, name_end));
            if (skipping.empty() && !closing) {
                for (auto skipped : Skipped)
                    if (name == skipped && !tag.ends_with('/'))
                        skipping = skipped;
            } else if (closing && name == skipping) {
                // While an element is skipped, just its own closing tag ends the skipping; other
                // tags inside it change nothing.
                skipping = {};
            }
            // Tags are copied untouched, so a joiner inside an attribute value gets no span.
            out.append(page.substr(at, end + 1 - at));
            at = end + 1;
            continue;
        }
        if (skipping.empty() && page.substr(at).starts_with(Joiner)) {
            out += "<span class=\"";
            out += JoinerMarkClass;
            out += "\">";
            out += Joiner;
            out += "</span>";
            at += Joiner.size();
            continue;
        }
        out += page[at++];
    }
    return out;
}

}
