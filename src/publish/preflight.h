#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/enumeration.h"
#include "publish/dom.h"

namespace kavelu::publish {

struct Article;
struct CitedImage;
struct Preset;
struct PublishImage;

/// The host of a web address, in lower case: only for an address that begins with
/// "https://" or "http://" exactly; the part of its authority after the last "@" and
/// before the first ":". None for any other address or an empty host.
std::optional<std::string> url_host(std::string_view url);

/// Whether a link is given a numbered note where links take notes: the one rule the
/// notes at the end and the checks before publishing share, so the number the checks
/// report is the number pasted. A link needs one when its address has a web host that
/// is not a kept host (nor under one) and its visible text, trimmed, is not the address
/// itself. Relative, fragment, "mailto:" and other non-web links need none.
bool link_needs_note(std::string_view href, std::string_view visible_text, std::span<const std::string> kept_hosts);

// The checks before publishing: what the destination will refuse, cut or change,
// measured on one render against the preset's limits. They never change the article
// and never fail. Characters are Unicode scalar values; white space is exactly the
// Unicode White_Space characters.

enum class CheckKind : std::uint8_t {
    NoTitle,
    TitleLength,
    Digest,
    Images,
    ImageBytes,
    ImagePixels,
    ImageType,
    ExternalLinks,
    ExternalLinksNotes,
    TextLength,
    Size,
    AiDeclaration,
};

enum class CheckLevel : std::uint8_t { Info, Warning };

/// One finding.
struct PublishCheck {
    CheckKind kind = CheckKind::NoTitle;
    CheckLevel level = CheckLevel::Info;
    std::uint64_t value = 0;
    std::optional<std::uint64_t> limit;
    /// The picture's number (its step, else its index), for the per-picture kinds.
    std::optional<std::uint64_t> number;
    /// The suggested digest, or a picture's type name.
    std::optional<std::string> text;
    bool operator==(const PublishCheck&) const = default;
};

/// The findings in the fixed order of the checks: title, digest, pictures (summary,
/// then each picture's width and type), links, text length, size, AI declaration.
/// `pictures` holds the record each of `published` was built from, in the same order.
std::vector<PublishCheck> run_preflight(const Article& article, const Preset& preset, std::uint64_t paste_size,
                                        const std::vector<PublishImage>& published,
                                        const std::vector<CitedImage>& pictures, bool has_ai_text);

/// The suggested summary: the first top-level paragraph with any text (footnote marks
/// left out, white space runs as one blank), cut after the last sentence end within
/// its first `length` characters but not before a third of them, else to `length` - 1
/// characters and "…". None without such a paragraph.
std::optional<std::string> plain_text_of_html(std::string_view html, std::uint64_t length);

/// Drops a footnote reference mark (class token "footnote-ref") with its content.
std::vector<DomNode> drop_footnote_refs(DomElement element);

/// How many distinct addresses of the HTML's links (outside the footnotes section)
/// `link_needs_note` selects.
std::uint64_t external_links_of_html(std::string_view html, std::span<const std::string> kept_hosts);

/// Appends each address that needs a note, once, in order of first appearance.
void collect_external_links(const std::vector<DomNode>& nodes, std::span<const std::string> kept_hosts,
                            std::vector<std::string>& out);

/// Every link whose address begins with "http://" or "https://", repeats included.
std::uint64_t count_web_links(std::string_view html);

/// The reply's `preflight` array: {kind, level, value, limit (or null), number, text},
/// the last two only when set.
nlohmann::json write_preflight(const std::vector<PublishCheck>& checks);

}

namespace kavelu::records {

template<> struct EnumTraits<publish::CheckKind> {
    static constexpr std::array<std::string_view, 12> names {
        "noTitle", "titleLength", "digest", "images", "imageBytes", "imagePixels", "imageType",
        "externalLinks", "externalLinksNotes", "textLength", "size", "aiDeclaration",
    };
};
template<> struct EnumTraits<publish::CheckLevel> {
    static constexpr std::array<std::string_view, 2> names { "info", "warning" };
};

}
