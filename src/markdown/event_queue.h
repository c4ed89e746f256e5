#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "markdown/event.h"
#include "markdown/large_pages.h"

namespace kavelu::markdown {

/// The events of one block waiting to be handed out, kept small: a leaf or a plain
/// element takes a few words, and only elements that carry data (links, headings,
/// code blocks, lists, tables …) keep a whole `Tag` aside. A paragraph of millions of
/// events stays within a modest multiple of its own size.
class EventQueue {
public:
    struct Entry {
        EventKind kind = EventKind::Text;
        TagKind tag_kind = TagKind::Paragraph;
        bool checked = false;
        uint32_t tag = UINT32_MAX;
        std::string_view text;
        Range range;
    };

    void push_back(const Event& e)
    {
        Entry entry{e.kind, e.tag.kind, e.checked, UINT32_MAX, e.text, e.range};
        if ((e.kind == EventKind::Start || e.kind == EventKind::End) && carries_data(e.tag.kind)) {
            entry.tag = uint32_t(m_tags.size());
            m_tags.push_back(e.tag);
        }
        m_entries.push_back(entry);
    }

    /// Makes room for `more` entries beyond those held, growing at least twofold so that
    /// many small calls stay linear.
    void reserve_more(size_t more)
    {
        size_t wanted = m_entries.size() + more;
        if (wanted > m_entries.capacity())
            m_entries.reserve(std::max(wanted, 2 * m_entries.capacity()));
    }

    size_t size() const { return m_entries.size(); }
    Entry& operator[](size_t i) { return m_entries[i]; }
    const Entry& operator[](size_t i) const { return m_entries[i]; }

    Event event(size_t i) const
    {
        const Entry& entry = m_entries[i];
        Event e;
        e.kind = entry.kind;
        if (entry.tag != UINT32_MAX)
            e.tag = m_tags[entry.tag];
        e.tag.kind = entry.tag_kind;
        e.checked = entry.checked;
        e.text = entry.text;
        e.range = entry.range;
        return e;
    }

    void clear()
    {
        m_entries.clear();
        m_tags.clear();
    }

private:
    static bool carries_data(TagKind kind)
    {
        switch (kind) {
        case TagKind::Paragraph:
        case TagKind::Item:
        case TagKind::HtmlBlock:
        case TagKind::TableHead:
        case TagKind::TableRow:
        case TagKind::TableCell:
        case TagKind::Emphasis:
        case TagKind::Strong:
        case TagKind::Strikethrough:
        case TagKind::Superscript:
        case TagKind::Subscript:
        case TagKind::DefinitionList:
        case TagKind::DefinitionListTitle:
        case TagKind::DefinitionListDefinition:
            return false;
        default:
            return true;
        }
    }

    LongList<Entry> m_entries;
    LongList<Tag> m_tags;
};

}
