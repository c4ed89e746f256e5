/*
 * Reduces parsed markup to allowed elements, attributes and style values, writes node trees back
 * to text, and decides which link and image addresses may stay. A profile picks one of three
 * recursive walks (HTML, SVG or formula), each of which rebuilds a node list by moving the
 * survivors into a new one. The SVG walk passes the children of a foreignObject to the HTML walk.
 * Each walk hands the elements it keeps to an attribute filter, and walks and filters share one
 * flag that records whether anything was taken out. For a whole drawing that flag decides the
 * output: the source text unchanged when nothing went, otherwise the filtered tree serialized.
 */
#include "html/sanitize.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/ascii.h"

namespace kavelu::html {

namespace {

// The comparison is exact and case-sensitive, so a caller must bring the name in the case the list
// uses: "linearGradient" matches, "lineargradient" does not.
bool contains(std::span<const std::string_view> list, std::string_view name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Browsers drop tabs and line feeds inside a URL and ignore leading control
// characters and spaces, so a scheme is read the same way here.
std::string url_scheme_text_of(std::string_view url)
{
    std::string out;
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 && out.empty())
            continue;
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        // ASCII letters are lowered so that schemes can be compared with lower-case literals: "
        // Java\tScript:x" comes out as "javascript:x".
        out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// The scheme of an absolute URL ("https"), or empty for a relative one.
std::string scheme_of(std::string_view url)
{
    std::string s = url_scheme_text_of(url);
    size_t colon = s.find(':');
    if (colon == std::string::npos)
        return {};
    size_t stop = s.find_first_of("/?#");
    if (stop != std::string::npos && stop < colon)
        return {};
    // An address that starts with a colon has no scheme name, yet must not pass as relative. The
    // result ":" is not empty and equals no accepted scheme, so callers refuse it.
    if (colon == 0)
        return ":";
    return s.substr(0, colon);
}

bool is_data_image(std::string_view url)
{
    std::string s = url_scheme_text_of(url);
    // The type must be followed at once by ";" or ",", so "data:image/png;base64,..." passes while
    // "data:image/pngx,..." and a bare "data:image/png" do not. Other image types, SVG among them,
    // are refused.
    for (std::string_view kind : { "data:image/png", "data:image/jpeg", "data:image/gif", "data:image/webp" })
        if (s.starts_with(kind) && s.size() > kind.size() && (s[kind.size()] == ';' || s[kind.size()] == ','))
            return true;
    return false;
}

// A style (attribute or sheet) that loads something or runs script: "url(",
// "expression(", "image-set(" or an "@import", with CSS escapes and comments not
// able to hide them.
bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Builds a lowered copy of the text with escapes decoded and blanks and comments gone, then
// searches it for plain substrings. It knows nothing of CSS strings or selectors, so a harmless
// sheet that only mentions one of the words in quoted text is reported too.
bool style_loads(std::string_view css)
{
    // CSS escapes read as the characters they stand for ("u\72l(" is "url("), and
    // white space and comments are dropped, before the words are looked for.
    std::string s;
    for (size_t i = 0; i < css.size(); ++i) {
        char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            size_t end = css.find("*/", i + 2);
            // An unclosed comment runs to the end of the text. Otherwise the index is left on the
            // closing slash, and the loop's own increment steps past it.
            i = end == std::string_view::npos ? css.size() : end + 1;
            continue;
        }
        if (c == '\\' && i + 1 < css.size()) {
            size_t j = i + 1;
            unsigned value = 0;
            // At most six hex digits belong to one escape, so the value stays within 24 bits and
            // cannot overflow.
            while (j < css.size() && j < i + 7 && is_hex(css[j])) {
                value = value * 16 + unsigned(std::stoi(std::string(1, css[j]), nullptr, 16));
                ++j;
            }
            if (j > i + 1) {
                // One blank after a hex escape ends it and is part of it, so it is consumed here
                // together with the digits.
                if (j < css.size() && (css[j] == ' ' || css[j] == '\t' || css[j] == '\n'))
                    ++j;
                // The words looked for are pure ASCII, so a character beyond that range cannot be
                // part of one, and a placeholder is enough to keep its neighbours apart.
                c = value < 0x80 ? char(value) : '?';
                // Leaves the index on the last character consumed. For "\72l(" the digits 7 and 2
                // give "r", and the next round starts at "l".
                i = j - 1;
            } else {
                c = css[++i];
            }
        }
        // This runs after decoding, so a blank written as an escape is dropped as well, which can
        // only make more text match.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
            continue;
        s += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return s.find("url(") != std::string::npos || s.find("expression(") != std::string::npos
        || s.find("image-set(") != std::string::npos || s.find("@import") != std::string::npos
        || s.find("javascript:") != std::string::npos;
}

// A value such as "url(#arrow)" in a presentation attribute only refers into the
// drawing itself.
bool only_fragment_urls(std::string_view value)
{
    // Every "url(" must be followed by "#", after optional spaces and quotes. "url(#a) url(b.svg)"
    // passes the first and fails at "b". A value without "url(" returns true.
    std::string s = ascii_lower(value);
    size_t at = 0;
    while ((at = s.find("url(", at)) != std::string::npos) {
        size_t p = at + 4;
        while (p < s.size() && (s[p] == ' ' || s[p] == '\'' || s[p] == '"'))
            ++p;
        if (p >= s.size() || s[p] != '#')
            return false;
        at = p;
    }
    return true;
}

// The size of this array and of the lists below must equal the number of names. Too small does not
// compile; too large leaves empty entries at the end, and then an empty name would be found in the
// list.
constexpr std::array<std::string_view, 52> html_elements {
    "a", "abbr", "article", "aside", "b", "bdi", "bdo", "blockquote", "br", "caption", "center", "cite", "code",
    "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "footer",
    "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "input", "ins", "kbd", "li", "main", "mark",
    "nav", "ol", "p", "pre", "q", "s", "samp", "section", "small", "span",
};
constexpr std::array<std::string_view, 16> more_html_elements {
    "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "time", "tr",
    "u", "ul", "var",
};
// Dropped with everything inside: their content is script, style, a form's state or
// another document.
constexpr std::array<std::string_view, 24> dropped_html_elements {
    "script", "style", "template", "iframe", "frame", "frameset", "object", "embed", "applet", "noscript",
    "noembed", "noframes", "textarea", "select", "option", "button", "title", "head", "meta", "link", "base",
    "svg", "math", "xmp",
};
constexpr std::array<std::string_view, 10> html_attributes {
    "title", "lang", "dir", "class", "alt", "width", "height", "start", "align", "colspan",
};
constexpr std::array<std::string_view, 4> more_html_attributes { "rowspan", "checked", "disabled", "reversed" };

// The names are in the mixed case of SVG and are compared as they stand, so an addition must be
// spelled the same way, as in "clipPath".
constexpr std::array<std::string_view, 50> svg_elements {
    "svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "tspan", "textPath",
    "defs", "marker", "style", "title", "desc", "linearGradient", "radialGradient", "stop", "clipPath", "mask",
    "pattern", "symbol", "use", "image", "a", "foreignObject", "switch", "metadata", "filter", "feBlend",
    "feColorMatrix", "feComponentTransfer", "feComposite", "feDropShadow", "feFlood", "feFuncA", "feFuncB",
    "feFuncG", "feFuncR", "feGaussianBlur", "feMerge", "feMergeNode", "feMorphology", "feOffset", "feTile",
    "feTurbulence", "feDisplacementMap", "view",
};

// A formula's drawing: the boxes of its HTML, the elements of its MathML and the
// strokes of its SVG.
constexpr std::array<std::string_view, 28> math_elements {
    "math", "semantics", "annotation", "mrow", "mi", "mn", "mo", "ms", "mtext", "mspace", "msub", "msup",
    "msubsup", "mfrac", "msqrt", "mroot", "mstyle", "mpadded", "mphantom", "menclose", "mover", "munder",
    "munderover", "mtable", "mtr", "mtd", "mlabeledtr", "none",
};
constexpr std::array<std::string_view, 38> math_attributes {
    "xmlns", "display", "encoding", "mathvariant", "mathcolor", "mathbackground", "mathsize", "stretchy", "fence",
    "separator", "lspace", "rspace", "minsize", "maxsize", "largeop", "movablelimits", "symmetric", "accent",
    "accentunder", "linethickness", "columnalign", "columnlines", "columnspacing", "rowalign", "rowlines",
    "rowspacing", "displaystyle", "scriptlevel", "width", "height", "depth", "voffset", "notation", "linebreak",
    "side", "equalrows", "equalcolumns", "class",
};
constexpr std::array<std::string_view, 3> math_svg_elements { "svg", "path", "line" };
constexpr std::array<std::string_view, 11> math_svg_attributes {
    "xmlns", "width", "height", "viewBox", "preserveAspectRatio", "d", "x1", "y1", "x2", "y2", "stroke-width",
};
constexpr std::array<std::string_view, 29> math_style_properties {
    "height", "width", "min-width", "max-width", "vertical-align", "top", "bottom", "left", "right", "position",
    "margin", "margin-left", "margin-right", "margin-top", "margin-bottom", "padding-left", "padding-right",
    "border", "border-width", "border-style", "border-color", "border-top-width", "border-bottom-width",
    "border-right-width", "border-left-width", "border-right-style", "color", "background-color", "text-shadow",
};

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A plain value: lengths, numbers, colours by name, hex or rgb(), calc() sums. No
// quotes, escapes, semicolons, braces, slashes or functions of any other name.
bool is_plain_style_value(std::string_view value)
{
    if (value.empty())
        return false;
    // Holds the run of letters, digits and hyphens just before the current character, lowered, so
    // that an opening parenthesis can be judged by the name in front of it. "calc(1em + 2px)"
    // passes because the word is "calc" at the parenthesis.
    std::string word;
    for (char c : value) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || (c >= '0' && c <= '9') || c == '-') {
            word += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            continue;
        }
        if (c == '(') {
            // An empty word fails too, so a nested group such as "calc((1em + 2px) * 2)" is
            // refused at its second parenthesis, as is "calc (1em)", where the space has cleared
            // the word.
            if (word != "calc" && word != "rgb" && word != "rgba")
                return false;
        } else if (!(c == ' ' || c == '.' || c == ',' || c == '%' || c == '#' || c == '+' || c == ')' || c == '*')) {
            return false;
        }
        word.clear();
    }
    return true;
}

// The declarations of a formula's box that only size, place, frame or colour it,
// written back as the renderer writes them ("height:0.8em;top:-3em;").
std::string math_style(std::string_view style, bool& removed)
{
    std::string kept;
    // The bound includes the size itself because a style ending in ";" leaves the position there,
    // where substr still gives an empty piece. After the last declaration the position becomes
    // size + 1, which ends the loop.
    for (std::size_t at = 0; at <= style.size();) {
        std::size_t end = style.find(';', at);
        std::string_view declaration = style.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? style.size() + 1 : end + 1;
        declaration = trim_blanks(declaration);
        if (declaration.empty())
            continue;
        std::size_t colon = declaration.find(':');
        // A declaration without a colon gets an empty name and value, which match no property and
        // are not a plain value, so it is dropped and counted as removed.
        std::string name = colon == std::string_view::npos ? std::string() : ascii_lower(trim_blanks(declaration.substr(0, colon)));
        std::string_view value = colon == std::string_view::npos ? std::string_view() : trim_blanks(declaration.substr(colon + 1));
        bool keep = contains(math_style_properties, name) && is_plain_style_value(value);
        // A formula's boxes are placed inside it; none is pinned to the window.
        if (keep && name == "position")
            keep = value == "relative" || value == "absolute";
        if (!keep) {
            removed = true;
            continue;
        }
        // Only the layout changes for what is kept: "height: 0.8em; color: url(x)" gives
        // "height:0.8em;" and sets the flag because of the second declaration. Lost spacing alone
        // does not set it.
        kept += name;
        kept += ':';
        kept += value;
        kept += ';';
    }
    return kept;
}

// Carries the state of one run: the profile is only read, and the flag goes from false to true and
// is not reset, so each run needs a fresh object.
struct Sanitizer {
    Profile profile;
    bool removed = false;

    void sanitize_html_list(std::vector<Node>& nodes, bool in_drawing);
    void sanitize_svg_list(std::vector<Node>& nodes);
    void html_attributes_of(Node& node, bool in_drawing);
    void svg_attributes_of(Node& node);
    void sanitize_math_list(std::vector<Node>& nodes);
    void math_attributes_of(Node& node, std::span<const std::string_view> allowed);
};

void Sanitizer::math_attributes_of(Node& node, std::span<const std::string_view> allowed)
{
    std::vector<Attribute> kept;
    for (auto& a : node.attributes) {
        bool keep = contains(allowed, a.name);
        // A style is handled apart from the allowed list, so it may stay on MathML and SVG
        // elements whose lists do not name it. One left with no declaration is dropped whole.
        if (a.name == "style") {
            a.value = math_style(a.value, removed);
            keep = !a.value.empty();
        }
        if (keep)
            kept.push_back(std::move(a));
        else
            removed = true;
    }
    node.attributes = std::move(kept);
}

// Unlike the HTML walk, this one drops an unknown element together with its contents. The
// namespace is checked with the name, so a "line" counts only as SVG and a "span" only as HTML.
void Sanitizer::sanitize_math_list(std::vector<Node>& nodes)
{
    static constexpr std::array<std::string_view, 5> span_attributes { "class", "style", "aria-hidden", "title", "xmlns" };
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.kind == Node::Kind::Text) {
            out.push_back(std::move(node));
            continue;
        }
        bool known = node.kind == Node::Kind::Element
            && ((node.ns == Namespace::Html && node.name == "span")
                || (node.ns == Namespace::MathMl && contains(math_elements, node.name))
                || (node.ns == Namespace::Svg && contains(math_svg_elements, node.name)));
        if (!known) {
            removed = true;
            continue;
        }
        sanitize_math_list(node.children);
        if (node.ns == Namespace::Html)
            math_attributes_of(node, span_attributes);
        else if (node.ns == Namespace::MathMl)
            math_attributes_of(node, math_attributes);
        else
            math_attributes_of(node, math_svg_attributes);
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

// An attribute that no branch accepts is dropped. The address and type attributes also depend on
// the element: "href" stays only on "a", "src" only on "img". Local "file" images stay only under
// the import profile.
void Sanitizer::html_attributes_of(Node& node, bool in_drawing)
{
    std::vector<Attribute> kept;
    for (auto& a : node.attributes) {
        bool keep = false;
        if (a.name == "href")
            keep = node.name == "a" && is_safe_link(a.value);
        else if (a.name == "src")
            keep = node.name == "img"
                && (is_safe_image_source(a.value) || (profile == Profile::Import && scheme_of(a.value) == "file"));
        else if (a.name == "type")
            keep = node.name == "input" && ascii_lower(a.value) == "checkbox";
        else if (a.name == "style" || a.name == "xmlns" || a.name == "id")
            keep = in_drawing && (a.name != "style" || !style_loads(a.value));
        else
            keep = contains(html_attributes, a.name) || contains(more_html_attributes, a.name);
        if (keep)
            kept.push_back(std::move(a));
        else
            removed = true;
    }
    node.attributes = std::move(kept);
}

// There are three outcomes for an element: dropped with its contents, replaced by its children, or
// kept with filtered attributes. The in_drawing flag is handed down unchanged and widens only the
// attributes, not the elements.
void Sanitizer::sanitize_html_list(std::vector<Node>& nodes, bool in_drawing)
{
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.kind == Node::Kind::Text) {
            out.push_back(std::move(node));
            continue;
        }
        if (node.kind == Node::Kind::Comment || node.ns != Namespace::Html) {
            removed = true;
            continue;
        }
        if (contains(dropped_html_elements, node.name)) {
            removed = true;
            continue;
        }
        // Children are filtered before their parent's fate is known, because an unknown parent's
        // children are moved straight into the output and are not looked at again. Without this
        // order they would get there unfiltered.
        sanitize_html_list(node.children, in_drawing);
        if (node.name == "input") {
            // This must read the type before the attribute filter runs. An input without a type is
            // dropped too, since HTML treats it as a text field.
            const std::string* type = node.attribute("type");
            if (!type || ascii_lower(*type) != "checkbox") {
                removed = true;
                continue;
            }
        }
        if (!contains(html_elements, node.name) && !contains(more_html_elements, node.name)) {
            // Unknown markup goes; what it held stays.
            removed = true;
            for (auto& child : node.children)
                out.push_back(std::move(child));
            continue;
        }
        html_attributes_of(node, in_drawing);
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

// Works the other way round from the HTML filter: an attribute stays unless a rule refuses it.
// Names are lowered only for the comparison; the kept attribute retains its spelling.
void Sanitizer::svg_attributes_of(Node& node)
{
    std::vector<Attribute> kept;
    for (auto& a : node.attributes) {
        std::string name = ascii_lower(a.name);
        bool keep = true;
        // Names starting with "on" are event handlers, and "xml:base" could change the address
        // that references in the drawing are resolved against.
        if (name.starts_with("on") || name == "xml:base")
            keep = false;
        else if (name == "href" || name == "xlink:href")
            keep = (!a.value.empty() && a.value.front() == '#' && scheme_of(a.value).empty()) || is_data_image(a.value);
        else if (name == "style")
            keep = !style_loads(a.value);
        else if (ascii_lower(a.value).find("url") != std::string::npos)
            keep = only_fragment_urls(a.value);
        // Runs after the other rules and can only refuse, so it covers attributes that may hold an
        // address without being called "href".
        if (keep && scheme_of(a.value) == "javascript")
            keep = false;
        if (keep)
            kept.push_back(std::move(a));
        else
            removed = true;
    }
    node.attributes = std::move(kept);
}

void Sanitizer::sanitize_svg_list(std::vector<Node>& nodes)
{
    std::vector<Node> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) {
        if (node.kind == Node::Kind::Text) {
            out.push_back(std::move(node));
            continue;
        }
        if (node.kind == Node::Kind::Comment || node.ns != Namespace::Svg || !contains(svg_elements, node.name)) {
            removed = true;
            continue;
        }
        if (node.name == "style") {
            // The text pieces are joined before the check, so that a word split over two of them,
            // "u" and "rl(", is still found. A sheet holding anything but text is dropped.
            std::string sheet;
            bool only_text = true;
            for (const auto& child : node.children) {
                if (child.kind == Node::Kind::Text)
                    sheet += child.text;
                else
                    only_text = false;
            }
            if (!only_text || style_loads(sheet)) {
                removed = true;
                continue;
            }
        }
        // The content of a foreignObject is HTML, where the SVG walk would remove each element for
        // its namespace. In turn, an svg nested in that HTML is dropped by the HTML walk.
        if (node.name == "foreignObject")
            sanitize_html_list(node.children, true);
        else
            sanitize_svg_list(node.children);
        svg_attributes_of(node);
        out.push_back(std::move(node));
    }
    nodes = std::move(out);
}

constexpr std::array<std::string_view, 14> void_elements {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr",
};

// Each source character is looked at once, so an ampersand written here is not escaped again. As
// an attribute value, a<"b" becomes a&lt;&quot;b&quot;, while in text the quotes stay.
void escape_into(std::string& out, std::string_view text, bool attribute)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
            out += "&nbsp;";
            // A no-break space is two bytes in UTF-8, and the second must be skipped or it would
            // be written alone after the entity.
            ++i;
        } else if (attribute && c == '"')
            out += "&quot;";
        // Angle brackets are escaped in attribute values too, as browsers now write them: a value
        // never reads as markup to a reader that parses the page less carefully than a browser.
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

// The raw_text flag comes from the parent element and matters only for a text node. Recursion goes
// one call deeper for each level of nesting.
void serialize_into(std::string& out, const Node& node, bool raw_text)
{
    switch (node.kind) {
    case Node::Kind::Text:
        if (raw_text)
            out += node.text;
        else
            escape_into(out, node.text, false);
        return;
    case Node::Kind::Comment:
        out += "<!--";
        out += node.text;
        out += "-->";
        return;
    case Node::Kind::Element:
        break;
    }
    out += '<';
    out += node.name;
    for (const auto& a : node.attributes) {
        out += ' ';
        out += a.name;
        out += "=\"";
        escape_into(out, a.value, true);
        out += '"';
    }
    // Void elements have no end tag in HTML, so the function returns before any children are
    // written. The namespace test keeps a foreign element of the same name, such as an SVG "link",
    // out of this rule.
    if (node.ns == Namespace::Html && contains(void_elements, node.name)) {
        out += '>';
        return;
    }
    if (node.ns != Namespace::Html && node.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    // HTML parsers do not decode entities inside these two, so escaping would change the sheet or
    // script. A style element in the SVG namespace is parsed as ordinary text and is therefore
    // escaped.
    bool raw = node.ns == Namespace::Html && (node.name == "style" || node.name == "script");
    for (const auto& child : node.children)
        serialize_into(out, child, raw);
    out += "</";
    out += node.name;
    out += '>';
}

// True for empty text as well, since there is no other character to find.
bool is_blank(std::string_view s)
{
    return s.find_first_not_of(" \t\n\r\f") == std::string_view::npos;
}

}

std::string url_scheme_text(std::string_view url) { return html::url_scheme_text_of(url); }

std::string url_scheme(std::string_view url) { return scheme_of(url); }

// Relative addresses have an empty scheme and pass, and so does "//host/x", which takes the scheme
// of the page it stands on.
bool is_safe_link(std::string_view url)
{
    std::string scheme = scheme_of(url);
    return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Differs from links in refusing "mailto" and in accepting the data images of the listed types.
bool is_safe_image_source(std::string_view url)
{
    std::string scheme = scheme_of(url);
    return scheme.empty() || scheme == "http" || scheme == "https" || is_data_image(url);
}

// Changes the list in place and returns whether anything was removed. Profiles other than the SVG
// and formula ones take the HTML walk, which starts outside a drawing.
bool sanitize(std::vector<Node>& nodes, Profile profile)
{
    Sanitizer s { profile };
    if (profile == Profile::Svg)
        s.sanitize_svg_list(nodes);
    else if (profile == Profile::Math)
        s.sanitize_math_list(nodes);
    else
        s.sanitize_html_list(nodes, false);
    return s.removed;
}

std::string serialize(const std::vector<Node>& nodes)
{
    std::string out;
    for (const auto& n : nodes)
        serialize_into(out, n, false);
    return out;
}

// A parse failure is handed to the caller. Otherwise the result pairs the text with a flag telling
// whether something was removed.
Result<SanitizedSvg> sanitize_svg(std::string_view svg)
{
    Document doc = TRY(parse_html(svg));
    // A doctype or content outside the body does not appear in the body list, so it has to be
    // counted here, or the source would be returned with it still inside.
    bool removed = doc.doctype || doc.outside_body;
    // Only one drawing stands in a figure: white space around it is kept, anything
    // else beside it goes.
    std::vector<Node> kept;
    bool have_svg = false;
    for (auto& node : doc.body) {
        if (node.kind == Node::Kind::Text && is_blank(node.text)) {
            kept.push_back(std::move(node));
            continue;
        }
        if (!have_svg && node.kind == Node::Kind::Element && node.ns == Namespace::Svg && node.name == "svg") {
            have_svg = true;
            kept.push_back(std::move(node));
            continue;
        }
        removed = true;
    }
    // Without a drawing the result is empty and marked as removed, even when the input was empty
    // or only white space.
    if (!have_svg)
        return SanitizedSvg { {}, true };
    if (sanitize(kept, Profile::Svg))
        removed = true;
    // Returning the source itself keeps an untouched drawing byte for byte, where serializing
    // could alter quoting or entities.
    if (!removed)
        return SanitizedSvg { std::string(svg), false };
    return SanitizedSvg { serialize(kept), true };
}

}
