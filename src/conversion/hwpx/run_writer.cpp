/*
 * Turns a paragraph's inline nodes into HWPX runs by a recursive walk that carries the formatting
 * flags by value, so formatting set by an element ends with it. Text leaves intern the character
 * property of the base style plus the flags in force and append a run. Links wrap their children
 * between two control runs, and footnotes go back through the block writer to embed whole
 * paragraphs. Ids, note definitions and the note flag live in the shared writer context, so
 * paragraphs must be written in document order for a note to land at its first reference.
 */
#include "conversion/hwpx/run_writer.h"

#include "conversion/hwpx/block_writer.h"
#include "conversion/hwpx/picture_writer.h"
#include "conversion/hwpx_package/hwpx_text.h"
#include "conversion/model/walkers.h"

namespace kavelu::conversion {

namespace {

constexpr std::string_view CheckedBox = "\u2611 ", UncheckedBox = "\u2610 ";

// Holds references alone, so a walk must not outlive the call that made it. The base style stays
// the same for the whole walk; what varies between runs travels in the flags.
struct RunWalk {
    HwpxWriterContext& writer;
    const HwpxCharStyle& base;
    std::string& out;
};

std::uint64_t run_property(RunWalk& walk, HwpxRunFlags flags)
{
    return intern_hwpx_char_property(walk.writer, walk.base, flags);
}

// The empty check comes before the interning, so text that writes no run adds no character
// property to the header either.
void append_run_text(RunWalk& walk, HwpxRunFlags flags, std::string_view text)
{
    if (text.empty())
        return;
    hwpx_append_run(walk.out, std::uint32_t(run_property(walk, flags)), text);
}

// Leaves both the run and its control element open. The caller closes them, with ControlRunClose
// unless more content belongs in the same run.
void open_control_run(std::string& out, std::uint64_t char_pr)
{
    out += R"(<hp:run charPrIDRef=")";
    out += std::to_string(char_pr);
    out += R"("><hp:ctrl>)";
}

constexpr std::string_view ControlRunClose = "</hp:ctrl></hp:run>";

// A destination with a scheme (a web or mail address) becomes a field; anchors and
// relative paths lead nowhere in the exported file.
bool is_field_link(std::string_view destination)
{
    // A colon anywhere counts as a scheme: "mailto:kim" is a field, while "#part" and
    // "guide/intro.md" are not, and their link text is written as ordinary text.
    return !destination.starts_with('#') && destination.find(':') != std::string_view::npos;
}

// The hyperlink field's command escapes its own separators.
std::string field_command(std::string_view destination)
{
    // For example "a:b;c" becomes "a\:b\;c". The eight spare bytes cover a few escapes; more of
    // them just make the string grow.
    std::string out;
    out.reserve(destination.size() + 8);
    for (char c : destination) {
        if (c == '\\')
            out += "\\\\";
        else if (c == ':')
            out += "\\:";
        else if (c == ';')
            out += "\\;";
        else
            out += c;
    }
    return out;
}

Result<void> write_run_nodes(RunWalk& walk, std::span<const ModelNode> nodes, HwpxRunFlags flags);

Result<void> write_field_link(RunWalk& walk, const ModelNode& link, HwpxRunFlags flags)
{
    auto& writer = walk.writer;
    // Interned before the link flag is set, so the two field marks take the surrounding text's
    // formatting and just the link's content turns blue.
    std::uint64_t char_pr = run_property(walk, flags);
    // Both ids are taken before the children are written, because those may take ids too. The end
    // mark must repeat this pair to close the right field.
    std::uint64_t begin = writer.take_id();
    std::uint64_t field = writer.take_id();
    const std::string& destination = link.tag->dest_url;
    auto& out = walk.out;
    open_control_run(out, char_pr);
    out += R"(<hp:fieldBegin id=")" + std::to_string(begin) + R"(" type="HYPERLINK" name="" editable="0" dirty="0" zorder="-1" fieldid=")"
        + std::to_string(field) + R"("><hp:parameters cnt="6" name=""><hp:integerParam name="Prop">0</hp:integerParam><hp:stringParam name="Command">)";
    // The command escape is applied first and the XML escape over it. The separators that follow
    // are appended raw, since they are the command's own; the Path parameter takes the destination
    // without the command escape.
    out += hwpx_attribute_text(field_command(destination));
    out += R"(;1;0;0;</hp:stringParam><hp:stringParam name="Path">)";
    out += hwpx_attribute_text(destination);
    out += R"(</hp:stringParam><hp:stringParam name="Category">HWPHYPERLINK_TYPE_URL</hp:stringParam><hp:stringParam name="TargetType">HWPHYPERLINK_TARGET_BOOKMARK</hp:stringParam><hp:stringParam name="DocOpenType">HWPHYPERLINK_JUMP_CURRENTTAB</hp:stringParam></hp:parameters></hp:fieldBegin>)";
    out += ControlRunClose;
    HwpxRunFlags inside = flags;
    inside.link = true;
    TRY(write_run_nodes(walk, link.children, inside));
    open_control_run(out, char_pr);
    out += R"(<hp:fieldEnd beginIDRef=")" + std::to_string(begin) + R"(" fieldid=")" + std::to_string(field) + R"("/>)";
    out += ControlRunClose;
    return {};
}

// Restores the writer's note flag however the note's writing ends.
class NoteScope {
public:
    // The old value is saved in the initializer list, before the body overwrites it.
    explicit NoteScope(HwpxWriterContext& writer) : m_writer(writer), m_was(writer.writing_note) { writer.writing_note = true; }
    ~NoteScope() { m_writer.writing_note = m_was; }
    NoteScope(const NoteScope&) = delete;
    NoteScope& operator=(const NoteScope&) = delete;

private:
    HwpxWriterContext& m_writer;
    bool m_was;
};

std::string note_number_run(HwpxWriterContext& writer, std::string_view number)
{
    // The number and the space after it share one run, so this closes the control itself instead
    // of using ControlRunClose. The raw string needs the ~ delimiter because its text contains a
    // parenthesis followed by a quote.
    std::string run;
    open_control_run(run, intern_hwpx_char_property(writer, writer.footnote_char, {}));
    run += R"(<hp:autoNum num=")";
    run += hwpx_attribute_text(number);
    run += R"~(" numType="FOOTNOTE"><hp:autoNumFormat type="DIGIT" userChar="" prefixChar="" suffixChar=")" supscript="0"/></hp:autoNum></hp:ctrl><hp:t> </hp:t></hp:run>)~";
    return run;
}

// A cited footnote becomes a note at its first reference. A note holds no note of its
// own (word processors have none inside notes): a reference met inside one, a second
// reference and one without a definition stay its raised number.
Result<void> write_footnote(RunWalk& walk, const ModelNode& reference, HwpxRunFlags flags)
{
    auto& writer = walk.writer;
    // The end iterator stands for both "inside a note" and "no definition left", so the two cases
    // share the raised-number path below.
    auto found = writer.writing_note ? writer.footnote_definitions.end() : writer.footnote_definitions.find(reference.text);
    if (found == writer.footnote_definitions.end()) {
        HwpxRunFlags raised = flags;
        raised.superscript = true;
        append_run_text(walk, raised, reference.text);
        return {};
    }
    // The content is moved out before the erase invalidates the iterator. With the definition
    // gone, a later reference to the same number finds nothing and stays a raised number.
    auto content = wrap_loose_inlines(std::move(found->second));
    writer.footnote_definitions.erase(found);

    std::vector<HwpxParagraph> entries;
    {
        NoteScope scope(writer);
        HwpxBlockContext note;
        note.in_footnote = true;
        entries = TRY(hwpx_blocks(writer, content, note));
    }
    // A note without content still needs a paragraph to hold its number, so one is made in the
    // footnote style at 130 percent line spacing.
    if (entries.empty()) {
        HwpxParaProperty property;
        property.line_spacing_value = 130;
        property.break_non_latin_word = writer.non_latin_break;
        entries.push_back({ {}, intern_hwpx_para_property(writer.registry, property), hwpx_style::Footnote });
    }
    entries.front().runs.insert(0, note_number_run(writer, reference.text));
    // The note is assembled apart from the output. If writing its blocks fails, the function has
    // returned by now and no half-written note is left in the paragraph.
    std::string paragraphs;
    for (const auto& entry : entries)
        append_hwpx_paragraph(paragraphs, writer.take_id(), entry.para_pr, entry.style, entry.runs);
    std::uint64_t instance = writer.take_id();

    auto& out = walk.out;
    open_control_run(out, run_property(walk, flags));
    out += R"(<hp:footNote number=")";
    out += hwpx_attribute_text(reference.text);
    out += R"(" suffixChar="41" instId=")";
    out += std::to_string(instance);
    out += R"("><hp:subList id="" textDirection="HORIZONTAL" lineWrap="BREAK" vertAlign="TOP" linkListIDRef="0" linkListNextIDRef="0" textWidth="0" textHeight="0" hasTextRef="0" hasNumRef="0">)";
    out += paragraphs;
    out += "</hp:subList></hp:footNote>";
    out += ControlRunClose;
    return {};
}

// The flags are this call's own copy, so changes reach the children and not the siblings. Nested
// elements add up: strong inside emphasis gives both.
Result<void> write_run_element(RunWalk& walk, const ModelNode& node, HwpxRunFlags flags)
{
    switch (node.tag->kind) {
    case TagKind::Emphasis: flags.emphasis = true; break;
    case TagKind::Strong: flags.bold = true; break;
    case TagKind::Strikethrough: flags.strikethrough = true; break;
    case TagKind::Superscript: flags.superscript = true; break;
    case TagKind::Link:
        if (is_field_link(node.tag->dest_url))
            return write_field_link(walk, node, flags);
        break;
    // Returns without visiting the children, so a picture's alternative text does not also appear
    // as runs.
    case TagKind::Image: return hwpx_picture(walk.writer, node, run_property(walk, flags), walk.out);
    default: break;
    }
    return write_run_nodes(walk, node.children, flags);
}

Result<void> write_run_nodes(RunWalk& walk, std::span<const ModelNode> nodes, HwpxRunFlags flags)
{
    for (const auto& node : nodes) {
        if (node.element) {
            TRY(write_run_element(walk, node, flags));
            continue;
        }
        // A separate copy, so that inline code and math leave the flags of the following siblings
        // alone.
        HwpxRunFlags code = flags;
        code.code = true;
        switch (node.kind) {
        case EventKind::Text: append_run_text(walk, flags, node.text); break;
        case EventKind::Code: append_run_text(walk, code, node.text); break;
        // Math is written as its source text in the code style. If trimming leaves nothing, no run
        // is written.
        case EventKind::InlineMath:
        case EventKind::DisplayMath: append_run_text(walk, code, trim_unicode_space(node.text)); break;
        // Just these two exact spellings act. Other inline HTML is dropped, while text between
        // such tags arrives as sibling nodes and is kept.
        case EventKind::InlineHtml:
            // The highlight state changes for the following siblings only.
            if (node.text == "<mark>")
                flags.highlight = true;
            else if (node.text == "</mark>")
                flags.highlight = false;
            break;
        // A line wrapped in the source reads as one line of the paragraph, as in Word
        // and on a page; only a hard break ends a line.
        case EventKind::SoftBreak: append_run_text(walk, flags, " "); break;
        case EventKind::HardBreak: append_run_text(walk, flags, "\n"); break;
        case EventKind::TaskListMarker: append_run_text(walk, flags, node.checked ? CheckedBox : UncheckedBox); break;
        case EventKind::FootnoteReference: TRY(write_footnote(walk, node, flags)); break;
        default: break;
        }
    }
    return {};
}

}

Result<void> hwpx_paragraph(HwpxWriterContext& writer, std::span<const ModelNode> nodes, const HwpxCharStyle& base,
                            HwpxRunFlags flags, std::string& out)
{
    RunWalk walk { writer, base, out };
    return write_run_nodes(walk, nodes, flags);
}

}
