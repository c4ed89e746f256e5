#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/dom.h"

namespace kavelu::publish {

// The small operations passes make on one element, with one set of rules: names
// compare byte for byte (callers ask in lower case); only the first `style` and the
// first `class` attribute are read or written; every write of the style goes through
// `set_style_declarations`, so it leaves the attribute in the one normal form of
// `style_to_string` (undecodable pieces dropped, properties in lower case).

DomElement new_element(std::string name);
/// The element with `children` in place of its own.
DomElement with_children(DomElement element, std::vector<DomNode> children);

/// The value of the first attribute named `name`; null when there is none.
const std::string* attribute_value(const DomElement& element, std::string_view name);
/// Replaces the value of the first attribute of the name where it stands, or appends
/// the attribute.
void set_attribute(DomElement& element, std::string_view name, std::string value);
/// Removes every attribute of the name.
void remove_attribute(DomElement& element, std::string_view name);

/// The tokens of the first `class` attribute, split at Unicode White_Space (the no-break
/// and the ideographic space included), in order; views into the attribute's value.
std::vector<std::string_view> class_tokens(const DomElement& element);
/// Whether the class tokens hold `token`.
bool has_class(const DomElement& element, std::string_view token);
/// The first class token that begins with `prefix` (a token equal to it included).
std::optional<std::string> class_with_prefix(const DomElement& element, std::string_view prefix);

/// The declarations of the first `style` attribute (none without one).
StyleDeclarations style_declarations(const DomElement& element);
/// The value of the last declaration of the property.
std::optional<std::string> style_property(const DomElement& element, std::string_view property);
/// Replaces the value of the first declaration of the property where it stands, or
/// appends the declaration.
void set_style_property(DomElement& element, std::string_view property, std::string value);
/// Removes every declaration of the property (and rewrites the rest).
void remove_style_property(DomElement& element, std::string_view property);
/// Writes the declarations as the `style` attribute; none removes the attribute.
void set_style_declarations(DomElement& element, const StyleDeclarations& declarations);

/// One declaration cut at its first ":": the property trimmed and in ASCII lower case,
/// the value trimmed with its case kept; none without ":" or with an empty side.
std::optional<StyleDeclaration> split_style_declaration(std::string_view piece);

/// CSS text cut at each `separator` (";", "," or " ") that stands outside parentheses,
/// square brackets and quoted strings (in which a backslash escapes the next
/// character); pieces trimmed of white space, empty ones dropped. Views into `css`.
std::vector<std::string_view> split_top_level(std::string_view css, char separator);

}
