/*
 * Measures a rendered article against a preset's limits and reports what it finds as a list.
 * run_preflight calls the checks in a fixed order, and each appends its findings to one vector
 * that write_preflight later turns into JSON. The digest, link and text length helpers each parse
 * the article's HTML afresh, so they share no state and can be called alone. Link counting follows
 * the preset: where links take notes, link_needs_note picks the distinct addresses, and otherwise
 * every web link counts.
 */
#include "publish/preflight.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "publish/article.h"
#include "publish/dom_helpers.h"
#include "publish/images.h"
#include "publish/preset.h"
#include "conversion/model/walkers.h"

namespace kavelu::publish {

std::optional<std::string> url_host(std::string_view url)
{
    std::string_view rest;
    if (url.starts_with("https://"))
        rest = url.substr(8);
    else if (url.starts_with("http://"))
        rest = url.substr(7);
    else
        return std::nullopt;
    // When none of the three marks occurs, the search gives npos and the whole rest is the
    // authority.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    // The port is cut only after the user part is gone. A user part may hold a colon of its own,
    // and cutting there first would return the user name as the host.
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty())
        return std::nullopt;
    return kavelu::ascii_lower(host);
}

bool link_needs_note(std::string_view href, std::string_view visible_text, std::span<const std::string> kept_hosts)
{
    auto host = url_host(href);
    if (!host)
        return false;
    // Both sides are lower-cased, so the case used in the preset's host list does not matter.
    for (const auto& kept : kept_hosts) {
        std::string listed = kavelu::ascii_lower(kept);
        if (*host == listed)
            return false;
        // The character before the match must be a dot. With "example.com" kept,
        // "docs.example.com" has a dot at index 16 - 11 - 1 = 4 and is kept, while "myexample.com"
        // has "y" at index 1 and is not. The size test comes first so that the index cannot wrap
        // below zero.
        if (host->size() > listed.size() && host->ends_with(listed) && (*host)[host->size() - listed.size() - 1] == '.')
            return false;
    }
    // Only the visible text is trimmed and the comparison is exact, so text that lacks just the
    // address's final slash still calls for a note.
    return conversion::trim_unicode_space(visible_text) != href;
}

namespace {

// Counts code points instead of bytes: a Chinese character of three UTF-8 bytes counts as one.
std::uint64_t character_count(std::string_view text)
{
    return conversion::to_u32(text).size();
}

// The ASCII marks and their Chinese counterparts: the ideographic full stop and the full-width
// exclamation mark, question mark and semicolon.
bool is_sentence_end(char32_t c)
{
    switch (c) {
    case U'.': case U'!': case U'?': case U';':
    case U'\u3002': case U'\uFF01': case U'\uFF1F': case U'\uFF1B':
        return true;
    default:
        return false;
    }
}

// A blank is written only when a later word arrives and something is already out, so blanks at
// either end vanish: "  a \n b " becomes "a b".
std::u32string words_joined(std::u32string_view text)
{
    std::u32string out;
    bool gap = false;
    for (char32_t c : text) {
        if (conversion::is_unicode_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty())
            out += U' ';
        gap = false;
        out += c;
    }
    return out;
}

// Strips the "image/" prefix and spells webp as "WebP"; other names pass unchanged, so "image/png"
// gives "png".
std::string picture_type_name(std::string_view mime)
{
    while (mime.starts_with("image/"))
        mime.remove_prefix(6);
    std::string name;
    for (std::size_t i = 0; i < mime.size();) {
        if (mime.substr(i, 4) == "webp") {
            name += "WebP";
            i += 4;
        } else {
            name += mime[i++];
        }
    }
    return name;
}

PublishCheck finding(CheckKind kind, CheckLevel level, std::uint64_t value, std::optional<std::uint64_t> limit = {})
{
    PublishCheck check;
    check.kind = kind;
    check.level = level;
    check.value = value;
    check.limit = limit;
    return check;
}

// A missing title ends the check at once. A title that is present but empty has length 0 and gives
// no finding, and one exactly at the limit passes.
void check_title(const Article& article, const Limits& limits, std::vector<PublishCheck>& out)
{
    if (!article.title) {
        out.push_back(finding(CheckKind::NoTitle, limits.title_required ? CheckLevel::Warning : CheckLevel::Info, 0));
        return;
    }
    std::uint64_t length = character_count(*article.title);
    if (limits.title && length > *limits.title)
        out.push_back(finding(CheckKind::TitleLength, CheckLevel::Warning, length, limits.title));
}

void check_pictures(const Limits& limits, const std::vector<PublishImage>& published,
                    const std::vector<CitedImage>& pictures, std::vector<PublishCheck>& out)
{
    std::uint64_t count = 0;
    std::uint64_t total = 0;
    std::uint64_t oversized = 0;
    for (const auto& image : published) {
        if (image.placement == ImagePlacement::Missing)
            continue;
        ++count;
        total += image.bytes;
        if (limits.image_bytes && image.bytes > *limits.image_bytes)
            ++oversized;
    }
    // For this kind the limit field carries the total bytes: three pictures of 100 bytes each give
    // value 3 and limit 300.
    if (count > 0)
        out.push_back(finding(CheckKind::Images, CheckLevel::Info, count, total));
    if (limits.image_bytes && oversized > 0)
        out.push_back(finding(CheckKind::ImageBytes, CheckLevel::Warning, oversized, limits.image_bytes));

    // Pairs the two lists by index, so they must keep the same order; the shorter one ends the
    // loop.
    for (std::size_t i = 0; i < published.size() && i < pictures.size(); ++i) {
        const PublishImage& image = published[i];
        // Pictures placed as Url are skipped here, although the totals above include them.
        if (image.placement == ImagePlacement::Url || image.placement == ImagePlacement::Missing)
            continue;
        std::uint64_t number = image.step.value_or(image.index);
        const CitedImage& record = pictures[i];
        if (limits.image_px) {
            // A picture whose size cannot be told gives no finding. Only the width is compared,
            // never the height.
            auto size = image_dimensions(record, record.data ? std::string_view(*record.data) : std::string_view());
            if (size && size->first > *limits.image_px) {
                PublishCheck check = finding(CheckKind::ImagePixels, CheckLevel::Warning, size->first, *limits.image_px);
                check.number = number;
                out.push_back(std::move(check));
            }
        }
        // A record without a MIME type is passed over, since there is nothing to look up in the
        // list.
        if (limits.image_types && record.mime
            && std::find(limits.image_types->begin(), limits.image_types->end(), *record.mime) == limits.image_types->end()) {
            PublishCheck check = finding(CheckKind::ImageType, CheckLevel::Info, 0);
            check.number = number;
            check.text = picture_type_name(*record.mime);
            out.push_back(std::move(check));
        }
    }
}

// White space is left out here, unlike in the title and digest lengths: "a b" counts as 2.
std::uint64_t text_length(std::string_view html)
{
    std::uint64_t count = 0;
    for (char32_t c : conversion::to_u32(text_content(parse_html_fragment(html))))
        if (!conversion::is_unicode_space(c))
            ++count;
    return count;
}

// Walks the whole tree, footnotes included, and adds to the caller's count, which must start at
// zero.
void count_links_in(const std::vector<DomNode>& nodes, std::uint64_t& count)
{
    for (const DomNode& node : nodes) {
        const DomElement* element = node.element();
        if (!element)
            continue;
        if (element->name == "a")
            if (const std::string* href = attribute_value(*element, "href");
                href && (href->starts_with("http://") || href->starts_with("https://")))
                ++count;
        count_links_in(element->children, count);
    }
}

}

// Serves as the callback for rewrite_nodes: an empty list removes the element, a list of one keeps
// it.
std::vector<DomNode> drop_footnote_refs(DomElement element)
{
    if (has_class(element, "footnote-ref"))
        return {};
    std::vector<DomNode> kept;
    kept.push_back(std::move(element));
    return kept;
}

std::optional<std::string> plain_text_of_html(std::string_view html, std::uint64_t length)
{
    // A zero length has to leave here, because length - 1 further down would wrap around.
    if (length == 0)
        return std::nullopt;
    std::u32string source;
    for (const DomNode& node : parse_html_fragment(html)) {
        const DomElement* element = node.element();
        // Only top-level paragraphs are considered; one inside a quote or a list is not.
        if (!element || element->name != "p")
            continue;
        // The marks go before the text is read, so a paragraph holding nothing but a mark comes
        // out empty and the search moves on to the next.
        auto children = rewrite_nodes(element->children, drop_footnote_refs);
        source = words_joined(conversion::to_u32(text_content(children)));
        if (!source.empty())
            break;
    }
    if (source.empty())
        return std::nullopt;
    if (source.size() <= length)
        return conversion::to_utf8(source);
    // Searches backwards for the latest sentence end that fits. With length 120 the index runs
    // from 119 down to 40, and a full stop at index 79 keeps 80 characters. The source is longer
    // than length here, so every index is valid, and the break at a third comes before the index
    // could wrap.
    for (std::uint64_t i = length - 1;; --i) {
        if (is_sentence_end(source[i]))
            return conversion::to_utf8(std::u32string_view(source).substr(0, i + 1));
        if (i == length / 3)
            break;
    }
    // One character is held back for the ellipsis: 119 plus 1 makes 120. Blanks at the cut are
    // dropped first, so the result may be shorter.
    std::u32string cut = source.substr(0, length - 1);
    while (!cut.empty() && conversion::is_unicode_space(cut.back()))
        cut.pop_back();
    cut += U'\u2026';
    return conversion::to_utf8(cut);
}

void collect_external_links(const std::vector<DomNode>& nodes, std::span<const std::string> kept_hosts,
                            std::vector<std::string>& out)
{
    for (const DomNode& node : nodes) {
        const DomElement* element = node.element();
        if (!element)
            continue;
        // Skips the whole footnotes section, so links found only there are not collected.
        if (element->name == "section" && has_class(*element, "footnotes"))
            continue;
        if (element->name == "a") {
            const std::string* href = attribute_value(*element, "href");
            // An anchor without an href gets an empty address, which has no web host and so needs
            // no note.
            std::string address = href ? *href : std::string();
            if (link_needs_note(address, text_content(element->children), kept_hosts)
                && std::find(out.begin(), out.end(), address) == out.end())
                out.push_back(address);
        }
        collect_external_links(element->children, kept_hosts, out);
    }
}

std::uint64_t external_links_of_html(std::string_view html, std::span<const std::string> kept_hosts)
{
    std::vector<std::string> links;
    collect_external_links(parse_html_fragment(html), kept_hosts, links);
    return links.size();
}

std::uint64_t count_web_links(std::string_view html)
{
    std::uint64_t count = 0;
    count_links_in(parse_html_fragment(html), count);
    return count;
}

std::vector<PublishCheck> run_preflight(const Article& article, const Preset& preset, std::uint64_t paste_size,
                                        const std::vector<PublishImage>& published,
                                        const std::vector<CitedImage>& pictures, bool has_ai_text)
{
    const Limits& limits = preset.limits;
    std::vector<PublishCheck> out;
    check_title(article, limits, out);
    if (limits.digest) {
        // The limit serves as the cutting length, so the digest never exceeds it and the finding
        // is only information.
        if (auto digest = plain_text_of_html(article.html, *limits.digest)) {
            PublishCheck check = finding(CheckKind::Digest, CheckLevel::Info, character_count(*digest), limits.digest);
            check.text = std::move(*digest);
            out.push_back(std::move(check));
        }
    }
    check_pictures(limits, published, pictures, out);
    // Just one of the two link findings can appear, and none when the count is zero.
    if (preset.links == Links::Footnotes) {
        if (auto count = external_links_of_html(article.html, preset.keep_link_hosts))
            out.push_back(finding(CheckKind::ExternalLinksNotes, CheckLevel::Info, count));
    } else if (auto count = count_web_links(article.html)) {
        out.push_back(finding(CheckKind::ExternalLinks, CheckLevel::Info, count));
    }
    if (limits.text_chars) {
        std::uint64_t length = text_length(article.html);
        if (length > *limits.text_chars)
            out.push_back(finding(CheckKind::TextLength, CheckLevel::Warning, length, limits.text_chars));
    }
    // A size finding is always added; the limit is attached only when it is exceeded.
    if (limits.html_bytes && paste_size > *limits.html_bytes)
        out.push_back(finding(CheckKind::Size, CheckLevel::Warning, paste_size, limits.html_bytes));
    else
        out.push_back(finding(CheckKind::Size, CheckLevel::Info, paste_size));
    if (has_ai_text && preset.declare_ai)
        out.push_back(finding(CheckKind::AiDeclaration, CheckLevel::Info, 0));
    return out;
}

nlohmann::json write_preflight(const std::vector<PublishCheck>& checks)
{
    // Starting from an explicit array makes an empty list of findings come out as [] and not null.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& check : checks) {
        nlohmann::json item {
            { "kind", std::string(records::enum_name(check.kind)) },
            { "level", std::string(records::enum_name(check.level)) },
            { "value", check.value },
            { "limit", check.limit ? nlohmann::json(*check.limit) : nlohmann::json(nullptr) },
        };
        if (check.number)
            item["number"] = *check.number;
        if (check.text)
            item["text"] = *check.text;
        out.push_back(std::move(item));
    }
    return out;
}

}
