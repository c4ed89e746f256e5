#pragma once

#include <optional>
#include <string>
#include <vector>

#include "publish/dom.h"
#include "publish/losses.h"
#include "publish/preset.h"

namespace kavelu::publish::wechat {

// Notes at the end, for destinations that keep neither footnotes nor most links: every
// footnote and every link that `link_needs_note` selects is replaced in the text by a
// numbered mark, and one section at the end gives, under the same numbers (shared, in
// order of first appearance), the footnote's content or the link's text and address.

/// The titles of the notes section: links title when any note is a link's.
struct NotesTitles {
    /// The request's links label unless blank, else "Links".
    std::string links = "Links";
    /// The request's notes label.
    std::string footnotes = "Notes";
};

/// One numbered note: a link's address with a copy of its content, or a footnote's label.
struct NoteEntry {
    bool link = false;
    std::string address;
    std::vector<DomNode> content;
    std::string label;
};

/// The nodes with the footnotes section taken out, references and noted links marked
/// ("sup.wx-ref" after a "span.wx-link"), and the "section.wx-notes" appended when any
/// note was made. Notes `footnotesEndnotes` once per footnote numbered.
std::vector<DomNode> wechat_notes(std::vector<DomNode> nodes, const Preset& preset, const NotesTitles& titles,
                                  bool cjk, PublishLosses& losses);

/// The bottom-up step that marks references and links; `notes` gathers the entries.
std::vector<DomNode> wechat_link_refs(DomElement element, std::vector<NoteEntry>& notes, bool links_kept,
                                      const std::vector<std::string>& kept_hosts, PublishLosses& losses);

/// "sup.wx-ref" holding "[number]".
DomElement wechat_ref_marker(std::size_t number);

/// An element whose only attribute is `class`.
DomElement new_element_with_class(std::string name, std::string class_name, std::vector<DomNode> children = {});

/// The position of the first link note with exactly that address.
std::optional<std::size_t> find_link_note(const std::vector<NoteEntry>& notes, std::string_view address);

/// A visitor: an element whose class tokens hold "wx-notes-title" gets its children
/// wrapped in one `strong`.
void wrap_notes_title(DomElement& element);

}
