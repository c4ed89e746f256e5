/*
 * Builds a document's heading list from the parser's event stream and turns that list into JSON. A
 * heading's start event opens an entry, the text, code and line breaks that follow fill it, and
 * its end event stores it. The start event's byte offset becomes a UTF-16 offset and a line number
 * through a counter that moves through the same text alongside the parser.
 */
#include "markdown/outline.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "markdown/parser.h"

namespace kavelu::markdown {

namespace {

// Walks the text once, forward only, turning byte offsets into UTF-16 offsets and
// line numbers as the headings come in document order.
class PositionCounter {
public:
    explicit PositionCounter(std::string_view text)
        : m_text(text)
    {
    }

    void advance_to(size_t offset)
    {
        offset = std::min(offset, m_text.size());
        // An offset at or behind the current position changes nothing, so callers ask in ascending
        // order; an earlier offset would get the later position's counts.
        if (offset <= m_byte)
            return;
        std::string_view const stretch = m_text.substr(m_byte, offset - m_byte);
        m_utf16 += text::utf16_length(stretch);
        m_line += static_cast<uint64_t>(std::ranges::count(stretch, '\n'));
        m_byte = offset;
    }

    uint64_t utf16() const { return m_utf16; }
    uint64_t line() const { return m_line; }

private:
    std::string_view m_text;
    size_t m_byte = 0;
    uint64_t m_utf16 = 0;
    uint64_t m_line = 1;
};

}

Result<Outline> handle_outline(std::string_view text, uint64_t revision)
{
    // Checked before the parser is made, since its constructor already reads every block. Exactly
    // 10 MiB still passes.
    if (text.size() > outline_text_limit) {
        return fail(Error::localized(LocalizedMessage("backend.limit")
                                         .message_with_label("subject", "ui.outline")
                                         .message_with_str("limit", "10 MiB")));
    }
    // Without the metadata options, front matter such as "title: x" above a closing "---" would
    // read as a setext heading.
    constexpr Option options = Option::Tables | Option::Strikethrough | Option::TaskLists
        | Option::YamlStyleMetadataBlocks | Option::PlusesDelimitedMetadataBlocks;
    Outline outline;
    outline.revision = revision;
    Parser parser(text, options);
    PositionCounter positions(text);
    bool open = false;
    OutlineEntry entry;
    while (auto event = parser.next()) {
        const Event& e = *event;
        switch (e.kind) {
        case EventKind::Start:
            if (e.tag.kind == TagKind::Heading) {
                positions.advance_to(e.range.begin);
                entry = OutlineEntry{e.tag.level, {}, positions.utf16(), positions.line()};
                open = true;
            }
            break;
        case EventKind::End:
            if (e.tag.kind == TagKind::Heading && open) {
                outline.headings.push_back(std::move(entry));
                open = false;
            }
            break;
        case EventKind::Text:
        case EventKind::Code:
            if (open)
                entry.text.append(e.text);
            break;
        case EventKind::SoftBreak:
        case EventKind::HardBreak:
            if (open)
                entry.text += ' ';
            break;
        default:
            break;
        }
    }
    return outline;
}

nlohmann::json write_outline(const Outline& outline)
{
    auto headings = nlohmann::json::array();
    for (const auto& h : outline.headings) {
        // JSON texts must be UTF-8; a source that is not gives U+FFFD where it breaks.
        auto text = text::is_valid_utf8(h.text) ? h.text : text::utf8_lossy(h.text);
        headings.push_back({{"from", h.from}, {"level", h.level}, {"line", h.line}, {"text", std::move(text)}});
    }
    return {{"headings", std::move(headings)}, {"revision", outline.revision}};
}

}
