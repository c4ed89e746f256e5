/*
 * Turns a parsed document model into a compact text that tests compare with an expected string.
 * The nodes are walked depth first into one shared output string, whose last character decides
 * where separating spaces go. Text is held back and joined until another node or the end of the
 * list. A text can also be parsed and dumped in one call, with a failed parse written out as its
 * error.
 */
#include "conversion/support/dump.h"

#include "conversion/model/parse_model.h"

namespace kavelu::conversion::testing {

namespace {

std::string dump_text(std::string_view s)
{
    // A newline becomes a backslash and n, so the quoted text stays on one line; quotes and
    // backslashes in it are left as they are.
    std::string out = "'";
    out.reserve(s.size() + 2);
    for (size_t at = 0;;) {
        size_t nl = s.find('\n', at);
        out.append(s.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
        if (nl == std::string_view::npos)
            break;
        out += "\\n";
        at = nl + 1;
    }
    return out + "'";
}

std::string tag_name(const ModelTag& t)
{
    switch (t.kind) {
    case TagKind::Paragraph: return "p";
    case TagKind::Heading: return "h" + std::to_string(t.level) + "#" + t.id;
    case TagKind::BlockQuote: {
        // Indexed by the alert's numeric value, so the order must follow the enum; the empty first
        // entry is a quote without an alert.
        static const char* alerts[] = { "", "!note", "!tip", "!important", "!warning", "!caution" };
        return std::string("quote") + alerts[size_t(t.alert)];
    }
    case TagKind::CodeBlock: return t.fenced ? "code:" + t.info : "icode";
    case TagKind::HtmlBlock: return "htmlblock";
    // A start of 0 is still a start and gives ol0; ul is for a list that has none.
    case TagKind::List: return t.start ? "ol" + std::to_string(*t.start) : "ul";
    case TagKind::Item: return "li";
    case TagKind::FootnoteDefinition: return "fn:" + t.info;
    case TagKind::Table: return "table";
    case TagKind::TableHead: return "thead";
    case TagKind::TableRow: return "tr";
    case TagKind::TableCell: return "td";
    case TagKind::Emphasis: return "em";
    case TagKind::Strong: return "strong";
    case TagKind::Strikethrough: return "del";
    case TagKind::Superscript: return "sup";
    case TagKind::Subscript: return "sub";
    case TagKind::Link: return "a(" + t.dest_url + ")";
    case TagKind::Image: return "img(" + t.dest_url + ")";
    default: return "other";
    }
}

void dump_into(const std::vector<ModelNode>& nodes, std::string& out)
{
    std::string pending_text;
    // Kept apart from pending_text so that an empty text node still shows as a pair of quotes.
    bool have_text = false;
    auto item = [&](const std::string& s) {
        // No space at the very start or right after a parent's opening bracket, so a first child
        // reads quote[p['after']].
        if (!out.empty() && out.back() != '[')
            out += ' ';
        out += s;
    };
    auto flush = [&] {
        if (have_text)
            item(dump_text(pending_text));
        pending_text.clear();
        have_text = false;
    };
    for (const auto& n : nodes) {
        if (n.is_leaf(EventKind::Text)) {
            pending_text += n.text;
            have_text = true;
            continue;
        }
        // Held text must be written before this node, or it would land after it.
        flush();
        if (n.element) {
            item(tag_name(*n.tag) + "[");
            dump_into(n.children, out);
            out += "]";
            continue;
        }
        switch (n.kind) {
        case EventKind::Code: item("`" + n.text + "`"); break;
        case EventKind::InlineMath: item("$" + n.text + "$"); break;
        case EventKind::DisplayMath: item("$$" + dump_text(n.text) + "$$"); break;
        case EventKind::Html: item("html" + dump_text(n.text)); break;
        case EventKind::InlineHtml: item(n.text); break;
        case EventKind::FootnoteReference: item("^" + n.text); break;
        case EventKind::SoftBreak: item("soft"); break;
        case EventKind::HardBreak: item("br"); break;
        case EventKind::Rule: item("hr"); break;
        case EventKind::TaskListMarker: item(n.checked ? "[x]" : "[ ]"); break;
        default: item("?"); break;
        }
    }
    // Text at the end of the list is still held; a nested call writes it here, before its caller
    // adds the closing bracket.
    flush();
}

}

std::string dump(const std::vector<ModelNode>& nodes)
{
    std::string out;
    dump_into(nodes, out);
    return out;
}

std::string dump_parse(std::string_view text)
{
    std::vector<LocalizedMessage> warnings;
    auto model = parse_conversion_model(text, warnings);
    if (!model) {
        const LocalizedMessage* m = model.error().message();
        // Without a message there is no key to print, so the error's plain text stands in.
        if (!m)
            return "error " + model.error().text();
        std::string out = "error " + m->key();
        for (const auto& [k, v] : m->labels())
            out += " " + k + "=" + v;
        for (const auto& [k, v] : m->values())
            out += " " + k + "=" + v;
        return out;
    }
    return dump(*model);
}

}
