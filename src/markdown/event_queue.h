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
        if ((e.kind == EventKind::Start || e.kind == EventKind::End) && carries_data(e.tag.kind))
            push_tag(e.kind, e.tag, e.range);
        else
            m_entries.push_back({e.kind, e.tag.kind, e.checked, UINT32_MAX, e.text, e.range});
    }

    /// A leaf, or the start or end of an element that carries no data: no `Tag` is
    /// made for it.
    void push(EventKind kind, TagKind tag_kind, std::string_view text, Range range, bool checked = false)
    {
        Entry& entry = m_entries.emplace_back();
        entry.kind = kind;
        entry.tag_kind = tag_kind;
        entry.checked = checked;
        entry.text = text;
        entry.range = range;
    }

    /// The start or end of an element with its tag, kept aside only when it carries data.
    void push_tag(EventKind kind, const Tag& tag, Range range)
    {
        Entry entry{kind, tag.kind, false, UINT32_MAX, {}, range};
        if (holds_data(tag)) {
            entry.tag = uint32_t(m_tags.size());
            m_tags.push_back(tag);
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
        Event e;
        return *fill(i, e, e);
    }

    /// The event of entry `i`, made in `plain` when its tag says nothing but its kind
    /// and in `tagged` otherwise. Only the kind of `plain`'s tag is ever written, so
    /// the rest of it stays blank from one event to the next and is never cleared.
    const Event* fill(size_t i, Event& plain, Event& tagged) const
    {
        const Entry& entry = m_entries[i];
        Event& e = entry.tag != UINT32_MAX ? tagged : plain;
        if (entry.tag != UINT32_MAX)
            e.tag = m_tags[entry.tag];
        e.tag.kind = entry.tag_kind;
        e.kind = entry.kind;
        e.checked = entry.checked;
        e.text = entry.text;
        e.range = entry.range;
        return &e;
    }

    void clear()
    {
        m_entries.clear();
        m_tags.clear();
    }

private:
    // Whether a tag says more than its kind. A quote without an alert and a bulleted
    // list are their kind alone, though other quotes and lists are not.
    static bool holds_data(const Tag& tag)
    {
        switch (tag.kind) {
        case TagKind::BlockQuote:
            return tag.alert != AlertKind::None;
        case TagKind::List:
            return tag.start.has_value();
        default:
            return carries_data(tag.kind);
        }
    }

    // Whether a tag of this kind may say more than its kind.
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
