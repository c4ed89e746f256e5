/*
 * Filters a tree of HTML nodes down to what a preset lets through. sanitize_nodes drops an element
 * with its content, keeps it, renames it to div or puts its children in its place. Kept elements
 * go through kept_element, which filters attributes and styles and calls sanitize_nodes again for
 * the children, so the two recurse together. The mathml flag goes down with them and marks the
 * inside of a kept formula, where looser attribute rules hold.
 */
#include "publish/sanitize.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "html/sanitize.h"
#include "publish/dom_helpers.h"

namespace kavelu::publish {

namespace {

template<std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name)
{
    // Compares exact bytes, so a name in capitals matches only if the caller lowers it first.
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Gone with everything inside them, whatever the preset allows.
constexpr std::array<std::string_view, 14> AlwaysDropped {
    "form", "link", "meta", "head", "embed", "title", "script", "iframe", "object", "button", "select", "noscript",
    "template", "textarea",
};

// Not allowed: gone with their content, which means nothing without them.
constexpr std::array<std::string_view, 6> DroppedUnlessAllowed { "svg", "img", "math", "input", "video", "audio" };

// Not allowed: a `div` where the preset allows one, else their content.
constexpr std::array<std::string_view, 15> SectioningElements {
    "nav", "main", "aside", "section", "article", "details", "summary", "figure", "header", "footer", "center",
    "figcaption", "dl", "dt", "dd",
};

// The elements of a formula kept as MathML.
constexpr std::array<std::string_view, 44> MathmlElements {
    "math", "maction", "maligngroup", "malignmark", "menclose", "merror", "mfenced", "mfrac", "mglyph", "mi",
    "mlabeledtr", "mlongdiv", "mmultiscripts", "mn", "mo", "mover", "mpadded", "mphantom", "mprescripts",
    "mroot", "mrow", "ms", "mscarries", "mscarry", "msgroup", "msline", "mspace", "msqrt", "msrow", "mstack",
    "mstyle", "msub", "msubsup", "msup", "mtable", "mtd", "mtext", "mtr", "munder", "munderover", "none",
    "semantics", "annotation", "annotation-xml",
};

// Attributes whose value is an address a browser may follow or load.
constexpr std::array<std::string_view, 15> AddressAttributes {
    "href", "src", "action", "formaction", "cite", "poster", "background", "longdesc", "lowsrc", "dynsrc", "data",
    "codebase", "manifest", "ping", "definitionurl",
};

constexpr std::array<std::string_view, 11> PositioningProperties {
    "position", "top", "right", "bottom", "left", "z-index", "inset", "inset-block", "inset-inline",
    "inset-inline-start", "inset-inline-end",
};

bool is_event_handler(std::string_view name)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'O' is 0x4F and becomes 0x6F,
    // 'o'. Each name starting with "on" counts, so onclick and ONLOAD need no list.
    return name.size() >= 2 && (name[0] | 0x20) == 'o' && (name[1] | 0x20) == 'n';
}

// An address that must not stay: one that runs script, or data of any kind but a
// picture where a picture is shown. The scheme is read as a browser reads it, so
// blanks, tabs and line breaks cannot hide it.
bool is_unsafe_address(std::string_view element, std::string_view attribute, std::string_view value)
{
    std::string scheme = html::url_scheme(value);
    if (scheme == "javascript" || scheme == "vbscript")
        return true;
    if (scheme != "data")
        return false;
    // A data:image/png address passes in an img's src, while the same address in an href is
    // refused.
    return !(element == "img" && attribute == "src" && html::url_scheme_text(value).starts_with("data:image/"));
}

std::vector<std::string_view> allowed_attributes(const Preset& preset, std::string_view element)
{
    std::vector<std::string_view> names;
    // The "*" entry is joined with the element's own. The views point into preset, which must
    // outlive the returned list.
    for (std::string_view key : { std::string_view("*"), element }) {
        auto found = preset.allow_attrs.find(std::string(key));
        if (found != preset.allow_attrs.end())
            names.insert(names.end(), found->second.begin(), found->second.end());
    }
    return names;
}

bool keeps_style_blocks(const Preset& preset, const AllowedTags& tags)
{
    return !preset.strip.style_blocks && tags.contains("style");
}

void append(std::vector<DomNode>& out, std::vector<DomNode>&& nodes)
{
    out.insert(out.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
}

DomNode kept_element(DomElement element, const Preset& preset, const AllowedTags& tags, bool mathml)
{
    auto allowed = allowed_attributes(preset, element.name);
    std::erase_if(element.attributes, [&](const DomAttribute& a) {
        return !keep_safe_attribute(preset, element.name, mathml, allowed, a);
    });
    // Follows the attribute filter, so a style the preset does not allow is already gone and is
    // not parsed.
    if (preset.strip.positions && attribute_value(element, "style")) {
        StyleDeclarations declarations = style_declarations(element);
        std::erase_if(declarations, [](const StyleDeclaration& d) { return !is_positioning_property(d.property); });
        set_style_declarations(element, declarations);
    }
    element.children = sanitize_nodes(std::move(element.children), preset, tags, mathml);
    return element;
}

}

// True for a property outside PositioningProperties and false for one in it, so kept_element
// negates the answer: of top and color, top is erased and color stays.
bool is_positioning_property(std::string_view property) { return !is_one_of(PositioningProperties, property); }

// The refusals come first, so being listed does not save an attribute: an allowed href with a
// javascript: address still goes.
bool keep_safe_attribute(const Preset& preset, std::string_view element, bool mathml,
                         const std::vector<std::string_view>& allowed, const DomAttribute& attribute)
{
    const std::string& name = attribute.name;
    if (is_event_handler(name))
        return false;
    if ((name == "id" && preset.strip.ids) || (name == "class" && preset.strip.classes))
        return false;
    // Lowered for the lookup because HTML parsers keep a capital form for some names, such as
    // definitionURL in MathML.
    if (is_one_of(AddressAttributes, kavelu::ascii_lower(name)) && is_unsafe_address(element, name, attribute.value))
        return false;
    bool listed = std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    // Inside a formula attributes need not be listed, apart from style, once the tests above let
    // them through.
    if (mathml)
        return name != "style" || listed;
    return listed;
}

std::vector<DomNode> sanitize_nodes(std::vector<DomNode> nodes, const Preset& preset, const AllowedTags& tags, bool mathml)
{
    std::vector<DomNode> out;
    out.reserve(nodes.size());
    for (DomNode& node : nodes) {
        DomElement* element = node.element();
        if (!element) {
            out.push_back(std::move(node));
            continue;
        }
        // A reference into the element, so it must not be read once the element is moved below.
        const std::string& name = element->name;
        // Tested before the allowed tags, so a preset that lists script still loses it.
        if (is_one_of(AlwaysDropped, name) || (name == "style" && !keeps_style_blocks(preset, tags)))
            continue;
        // Inside a formula only MathML stays as such; anything else in it meets the
        // rules below.
        if (mathml && is_one_of(MathmlElements, name)) {
            out.push_back(kept_element(std::move(*element), preset, tags, true));
            continue;
        }
        // Starts a formula. With another math form the element falls to the tag rules, and goes
        // with its content unless math is listed.
        if (name == "math" && preset.math == MathForm::Mathml) {
            out.push_back(kept_element(std::move(*element), preset, tags, true));
            continue;
        }
        if (tags.contains(name)) {
            // The flag drops to false, so the ordinary attribute rules hold again below an HTML
            // element inside a formula.
            out.push_back(kept_element(std::move(*element), preset, tags, false));
            continue;
        }
        if (is_one_of(DroppedUnlessAllowed, name))
            continue;
        if (is_one_of(SectioningElements, name) && tags.contains("div")) {
            // Renamed before kept_element runs, so the attributes are filtered by the rules for
            // div, not those of the old name.
            element->name = "div";
            out.push_back(kept_element(std::move(*element), preset, tags, false));
            continue;
        }
        // The children are filtered, then take the element's place in order, so its text is kept.
        append(out, sanitize_nodes(std::move(element->children), preset, tags, false));
    }
    return out;
}

std::vector<DomNode> sanitize_for_preset(std::vector<DomNode> nodes, const Preset& preset)
{
    AllowedTags tags(preset.allow_tags.begin(), preset.allow_tags.end());
    return sanitize_nodes(std::move(nodes), preset, tags, false);
}

}
