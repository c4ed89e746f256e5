/*
 * Creates the tree of the main document part and keeps the text that goes into it, and into link
 * targets, valid. The constructor leaves body ready for content; add_hyperlink stores a
 * relationship and returns the id the caller writes into the tree. refused_at alone decides which
 * characters XML refuses, and the escaping, filtering and setting functions all step through their
 * text with it.
 */
#include "conversion/word/word_document.h"

namespace kavelu::conversion {

namespace {

// pugixml treats a prefix as part of the name and declares nothing itself, so each prefix used in
// the tree has to be listed here.
constexpr const char* MainNamespaces[][2] = {
    { "xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main" },
    { "xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships" },
    { "xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" },
    { "xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main" },
    { "xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture" },
};

constexpr std::string_view HyperlinkType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

// Whether the bytes at `at` begin a character XML refuses; sets its length.
bool refused_at(std::string_view text, std::size_t at, std::size_t& length)
{
    auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20) {
        length = 1;
        return c != '\t' && c != '\n' && c != '\r';
    }
    // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF. Their neighbours, such as U+FFFD (EF
    // BF BD), are allowed but also stepped over as three bytes. Other multi-byte characters pass
    // one byte at a time, which keeps them whole because none of their bytes is refused.
    if (c == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF) {
        auto last = static_cast<unsigned char>(text[at + 2]);
        length = 3;
        return last == 0xBE || last == 0xBF;
    }
    length = 1;
    return false;
}

bool all_allowed(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        if (refused_at(text, at, length))
            return false;
        at += length;
    }
    return true;
}

bool is_percent_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}

WordDocument::WordDocument()
{
    auto declaration = main.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    declaration.append_attribute("standalone") = "yes";
    auto root = main.append_child("w:document");
    for (const auto& [name, uri] : MainNamespaces)
        root.append_attribute(name) = uri;
    // A handle into main, not a node of its own, so it is valid only as long as main is.
    body = root.append_child("w:body");
}

std::string WordDocument::add_hyperlink(std::string_view target)
{
    // Ids begin at "rIdHyperlink1"; the prefix keeps them apart from the "rIdImage" ids of
    // pictures.
    std::string id = "rIdHyperlink" + std::to_string(next_hyperlink++);
    relationships.push_back({ id, HyperlinkType, relationship_target(target), true });
    return id;
}

void append_xml_escaped(std::string& out, std::string_view text, bool attribute)
{
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        if (refused_at(text, at, length)) {
            at += length;
            continue;
        }
        char c = text[at];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        // An XML parser turns literal line breaks and tabs in an attribute into spaces, so there
        // they are written as references; in element text they can stand as they are.
        case '\n':
        case '\r':
        case '\t':
            if (attribute) {
                out += c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : "&#9;";
                break;
            }
            out += c;
            break;
        default:
            // Takes the full length refused_at reported: an allowed character that starts with EF
            // BF counts as three bytes, and adding only the first would cut it apart.
            out.append(text.substr(at, length));
        }
        at += length;
    }
}

std::string xml_allowed_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 1;
        if (!refused_at(text, at, length))
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

pugi::xml_node append_word_value(pugi::xml_node parent, const char* name, const char* value)
{
    auto node = parent.append_child(name);
    node.append_attribute("w:val") = value;
    return node;
}

void set_xml_text(pugi::xml_node element, std::string_view text)
{
    // Text without refused characters is set directly, without a copy. It is not escaped here,
    // since pugixml escapes when it saves; escaping first would show "&amp;" to the reader.
    if (all_allowed(text)) {
        element.text().set(text.data(), text.size());
        return;
    }
    auto allowed = xml_allowed_text(text);
    element.text().set(allowed.data(), allowed.size());
}

void set_xml_attribute(pugi::xml_node element, const char* name, std::string_view value)
{
    auto attribute = element.append_attribute(name);
    if (all_allowed(value)) {
        attribute.set_value(value.data(), value.size());
        return;
    }
    auto allowed = xml_allowed_text(value);
    attribute.set_value(allowed.data(), allowed.size());
}

// Works byte by byte, so a character beyond ASCII becomes one escape for each of its UTF-8 bytes:
// "é" gives "%C3%A9".
std::string relationship_target(std::string_view destination)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(destination.size());
    bool fragment = false;
    for (std::size_t i = 0; i < destination.size(); ++i) {
        auto c = static_cast<unsigned char>(destination[i]);
        bool escape = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`'
            || c == '{' || c == '|' || c == '}';
        // A "%" followed by two hex digits is taken as an existing escape and kept: "a%20b" stays
        // as it is, while "100%" becomes "100%25".
        if (c == '%')
            escape = !(i + 2 < destination.size() && is_percent_digit(destination[i + 1]) && is_percent_digit(destination[i + 2]));
        // Only the first "#" may separate the fragment, so later ones are escaped: "a#b#c" becomes
        // "a#b%23c".
        if (c == '#') {
            escape = fragment;
            fragment = true;
        }
        if (escape) {
            out += '%';
            out += Digits[c >> 4];
            out += Digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

}
