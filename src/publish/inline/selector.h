#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/dom.h"

namespace kavelu::publish {

// A CSS selector engine over the publishing tree, to Selectors Level 4 as browsers
// match a static page: type, universal, class, id and attribute selectors (with the
// "i" and "s" flags), the four combinators, the logical pseudo-classes, the tree-
// structural ones (`of S` included), form states read from attributes, `:lang()`.
// Interactive states (hover, focus, visited …) never hold and pseudo-elements match
// no element. A selector the parser refuses matches nothing.

/// The elements of a tree with their relations, built once per tree; matching reads
/// only this, allocating nothing. The tree must stay unchanged while the index lives.
class SelectorTree {
public:
    static constexpr std::uint32_t None = UINT32_MAX;

    struct Entry {
        const DomElement* element = nullptr;
        std::uint32_t parent = None;
        std::uint32_t previous = None; // the previous element sibling
        std::uint32_t next = None;
        std::uint32_t first_child = None;
        std::uint32_t subtree_end = 0; // one past the last entry of its subtree
        std::uint32_t position = 1; // among element siblings, from 1
        std::uint32_t sibling_count = 1;
        std::uint32_t type_position = 1; // among siblings of the same name
        std::uint32_t type_count = 1;
        std::uint32_t class_begin = 0, class_end = 0;
        const std::string* id = nullptr;
        bool empty = true; // no element child and no text child with characters
    };

    /// The tree of one document's root element (`:root` is that element).
    explicit SelectorTree(const DomElement& root, bool quirks = false);
    /// The tree of a list of nodes (each top-level element is a root).
    explicit SelectorTree(const std::vector<DomNode>& roots, bool quirks = false);

    std::size_t size() const { return m_entries.size(); }
    const Entry& entry(std::uint32_t index) const { return m_entries[index]; }
    /// The class tokens of an entry (split at ASCII white space, as browsers do).
    const std::string_view* classes_begin(const Entry& e) const { return m_classes.data() + e.class_begin; }
    const std::string_view* classes_end(const Entry& e) const { return m_classes.data() + e.class_end; }
    /// In quirks mode classes and ids compare without ASCII case.
    bool quirks() const { return m_quirks; }

private:
    void add_children(const std::vector<DomNode>& children, std::uint32_t parent);

    std::vector<Entry> m_entries; // in document order
    std::vector<std::string_view> m_classes;
    bool m_quirks = false;
};

struct SelectorList;

enum class SelectorCombinator : std::uint8_t { Descendant, Child, Next, Subsequent };

enum class AttributeMatch : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

enum class PseudoClass : std::uint8_t {
    Never, Root, Scope, Empty, FirstChild, LastChild, OnlyChild, FirstOfType, LastOfType, OnlyOfType,
    NthChild, NthLastChild, NthOfType, NthLastOfType, Not, Is, Link, Checked, Disabled, Enabled,
    Required, Optional, ReadOnly, ReadWrite, PlaceholderShown, Lang, Defined, Open, Has, Dir,
};

/// One simple selector of a compound.
struct SimpleSelector {
    enum class Kind : std::uint8_t { Type, Id, Class, Attribute, Pseudo, PseudoElement };
    Kind kind = Kind::Type;
    AttributeMatch match = AttributeMatch::Exists;
    PseudoClass pseudo = PseudoClass::Never;
    /// 'i' when the attribute value compares without ASCII case, 's' when with it,
    /// 0 for the document's default.
    char case_flag = 0;
    /// Type, class, id or attribute name (type and attribute names in lower case).
    std::string name;
    /// The name as written (for SVG's mixed-case names) or the attribute's value.
    std::string value;
    /// An+B of the nth- pseudo-classes.
    std::int32_t a = 0, b = 0;
    /// The arguments of :not(), :is(), :where(), the `of S` of :nth-child(), the
    /// languages of :lang() (in `languages`).
    std::shared_ptr<const SelectorList> list;
    std::vector<std::string> languages;
};

struct SelectorCompound {
    std::vector<SimpleSelector> simples;
    /// How this compound relates to the one on its left (unused for the leftmost).
    SelectorCombinator combinator = SelectorCombinator::Descendant;
};

/// One complex selector: its compounds from right (the subject) to left.
struct ComplexSelector {
    std::vector<SelectorCompound> compounds;
    /// (ids, classes and the like, types) packed as a << 20 | b << 10 | c.
    std::uint32_t specificity = 0;
    /// A relative selector of :has(): how its leftmost compound relates to the
    /// element :has() is tested on.
    bool relative = false;
    SelectorCombinator anchor = SelectorCombinator::Descendant;
};

struct SelectorList {
    std::vector<ComplexSelector> selectors;
};

/// Parses a selector list; none when any selector of it is refused (as a browser's
/// querySelectorAll refuses it).
std::optional<SelectorList> parse_selector_list(std::string_view text);

/// Matching over one tree. It remembers the answer of each `:has()` argument for each
/// element it was tried on, so `#main:has(> .note) a` looks at #main's children once
/// however many links ask, and a pass over the whole tree stays in proportion to its
/// size. The answers are filed under the argument lists' addresses: the selectors
/// given must live as long as the matcher, and the tree stay as it is.
class SelectorMatcher {
public:
    explicit SelectorMatcher(const SelectorTree& tree);
    ~SelectorMatcher();
    SelectorMatcher(const SelectorMatcher&) = delete;
    SelectorMatcher& operator=(const SelectorMatcher&) = delete;

    /// Whether the element at `index` matches the complex selector / any of the list.
    bool matches(const ComplexSelector& selector, std::uint32_t index);
    bool matches(const SelectorList& list, std::uint32_t index);

    const SelectorTree& tree() const { return m_tree; }

    /// What the matcher remembers (kept with the matching code).
    struct Memory;

private:
    const SelectorTree& m_tree;
    std::unique_ptr<Memory> m_memory;
};

/// The number of elements of the tree that the selector list matches; none when the
/// text does not parse.
std::optional<std::size_t> count_selector_matches(const SelectorTree& tree, std::string_view selector);

/// Records a selector that holds interactive or generated parts as lost when its
/// stripped form (`strip_pseudo_classes`) matches an element of the page: the first
/// match ends the walk, and a selector already listed is not listed again.
void selector_matches_any(const SelectorTree& page, std::string_view selector, std::vector<std::string>& lost);


}
