/*
 * Reads and edits the attributes, class tokens and inline style of one element, and cuts CSS text
 * into pieces. Lookups go through the first attribute of a name. A style edit parses the whole
 * attribute into a list, changes the list and hands it to `set_style_declarations`, so even a
 * one-property change rewrites the entire value. The two CSS cutters hold no state and work on
 * plain text, apart from any element.
 */
#include "publish/dom_helpers.h"

#include <algorithm>

#include "conversion/model/walkers.h"
#include "base/utf8.h"
#include "text/white_space.h"

namespace kavelu::publish {

namespace {

std::string_view trim(std::string_view text) { return conversion::trim_unicode_space(text); }

DomAttribute* first_attribute(DomElement& element, std::string_view name)
{
    for (auto& a : element.attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

}

DomElement new_element(std::string name)
{
    DomElement element;
    element.name = std::move(name);
    return element;
}

DomElement with_children(DomElement element, std::vector<DomNode> children)
{
    element.children = std::move(children);
    return element;
}

const std::string* attribute_value(const DomElement& element, std::string_view name)
{
    for (const auto& a : element.attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

// Appending can move the attribute list in memory, and replacing a value frees the old text, so
// pointers from `attribute_value` and views from `class_tokens` must not be used after this call.
void set_attribute(DomElement& element, std::string_view name, std::string value)
{
    if (DomAttribute* a = first_attribute(element, name)) {
        a->value = std::move(value);
        return;
    }
    element.attributes.push_back({ std::string(name), std::move(value) });
}

void remove_attribute(DomElement& element, std::string_view name)
{
    std::erase_if(element.attributes, [&](const DomAttribute& a) { return a.name == name; });
}

std::vector<std::string_view> class_tokens(const DomElement& element)
{
    std::vector<std::string_view> tokens;
    const std::string* value = attribute_value(element, "class");
    if (!value)
        return tokens;
    std::string_view s = *value;
    // `start` is where the current token begins and `at` is the byte being read. For "a  b" the
    // first space cuts "a" and sets `start` to 2; the second finds `at` equal to `start` and adds
    // nothing; "b" is left for the step after the loop.
    std::size_t start = 0, at = 0;
    while (at < s.size()) {
        // Attribute values are parsed text, so well-formed UTF-8.
        auto decoded = text::decode_utf8_at(s, at);
        if (text::is_white_space(decoded.scalar)) {
            if (at > start)
                tokens.push_back(s.substr(start, at - start));
            start = at + decoded.length;
        }
        // Advancing by the decoded length keeps `at` on a character boundary, so a multi-byte
        // space is skipped whole.
        at += decoded.length;
    }
    if (s.size() > start)
        tokens.push_back(s.substr(start));
    return tokens;
}

bool has_class(const DomElement& element, std::string_view token)
{
    auto tokens = class_tokens(element);
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

std::optional<std::string> class_with_prefix(const DomElement& element, std::string_view prefix)
{
    for (std::string_view token : class_tokens(element))
        if (token.starts_with(prefix))
            return std::string(token);
    // The match above is returned as a copy, so unlike the views of `class_tokens` it outlives a
    // change to the element.
    return std::nullopt;
}

StyleDeclarations style_declarations(const DomElement& element)
{
    const std::string* style = attribute_value(element, "style");
    return style ? parse_style_attribute(*style) : StyleDeclarations {};
}

std::optional<std::string> style_property(const DomElement& element, std::string_view property)
{
    // Each match overwrites the one before, so "color:red;color:blue" gives "blue".
    std::optional<std::string> value;
    for (auto& d : style_declarations(element))
        if (d.property == property)
            value = std::move(d.value);
    return value;
}

void set_style_property(DomElement& element, std::string_view property, std::string value)
{
    StyleDeclarations declarations = style_declarations(element);
    auto found = std::find_if(declarations.begin(), declarations.end(), [&](const StyleDeclaration& d) { return d.property == property; });
    if (found != declarations.end())
        found->value = std::move(value);
    else
        declarations.push_back({ std::string(property), std::move(value) });
    set_style_declarations(element, declarations);
}

void remove_style_property(DomElement& element, std::string_view property)
{
    StyleDeclarations declarations = style_declarations(element);
    std::erase_if(declarations, [&](const StyleDeclaration& d) { return d.property == property; });
    // When the last declaration has gone, the empty list makes this drop the attribute instead of
    // leaving an empty one.
    set_style_declarations(element, declarations);
}

void set_style_declarations(DomElement& element, const StyleDeclarations& declarations)
{
    if (declarations.empty())
        remove_attribute(element, "style");
    else
        set_attribute(element, "style", style_to_string(declarations));
}

std::optional<StyleDeclaration> split_style_declaration(std::string_view piece)
{
    // Only the first colon splits, so "background:url(data:x)" gives the property "background" and
    // the value "url(data:x)".
    std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view property = trim(piece.substr(0, colon));
    std::string_view value = trim(piece.substr(colon + 1));
    if (property.empty() || value.empty())
        return std::nullopt;
    StyleDeclaration declaration { std::string(property), std::string(value) };
    // Only the bytes A to Z change, which leaves multi-byte characters in a property whole.
    for (char& c : declaration.property)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return declaration;
}

std::vector<std::string_view> split_top_level(std::string_view css, char separator)
{
    std::vector<std::string_view> pieces;
    // `depth` counts round and square brackets together, without checking that an opener and its
    // closer are of the same kind. Brackets inside quotes are not counted.
    std::size_t depth = 0, start = 0;
    char quote = 0;
    auto cut = [&](std::size_t end) {
        std::string_view piece = trim(css.substr(start, end - start));
        if (!piece.empty())
            pieces.push_back(piece);
    };
    for (std::size_t i = 0; i < css.size(); ++i) {
        char c = css[i];
        if (quote) {
            // Steps over the escaped character, so an escaped quote does not end the string. A
            // backslash at the very end only moves `i` past the size, which ends the loop.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            // A stray closer is ignored; without the test the unsigned depth would wrap and no
            // later separator would cut.
            if (depth > 0)
                --depth;
        } else if (c == separator && depth == 0) {
            cut(i);
            start = i + 1;
        }
    }
    // The last piece has no separator behind it. For "a(b,c), d" cut at "," the comma at 3 is
    // inside the brackets, the one at 6 cuts "a(b,c)", and this call adds "d". An unclosed quote
    // or bracket leaves the whole rest in this piece.
    cut(css.size());
    return pieces;
}

}
