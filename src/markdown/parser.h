#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "markdown/event.h"
#include "markdown/options.h"

namespace kavelu::markdown {

/// A pull parser over Markdown text (UTF-8): `next` hands out the document's events in
/// order, each with its byte range in the text. Any text is accepted. The block
/// structure of the whole text is read when the parser is made (references may be
/// used before they are defined); the inline content of each block is read when the
/// events reach it. Events point into the text and into the parser: both must outlive
/// the events' use.
class Parser {
public:
    Parser(std::string_view source, Option options);
    ~Parser();
    Parser(Parser&&) noexcept;
    Parser& operator=(Parser&&) noexcept;

    std::optional<Event> next();
    /// The next event as `next` gives it, held by the parser until the following call
    /// (of either): none at the end. Spares the copy of a whole event per step.
    const Event* next_event();

    /// A link reference definition: where it stands in the text, its destination and title.
    struct Definition {
        std::string_view label;
        std::string_view dest;
        std::string_view title;
        Range range;
    };
    /// The link reference definitions that links may use (the first of each label).
    std::vector<Definition> definitions() const;
    /// The definition that a reference label names, matched as links match it.
    std::optional<Definition> find_definition(std::string_view label) const;

    /// How many blocks (containers and leaves) the text was read into: with the text's
    /// size, a measure of how much its rendering writes.
    size_t block_count() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// Every event of a text, collected, with the parser that their views point into.
struct ParsedEvents {
    Parser parser;
    std::vector<Event> events;
};

ParsedEvents parse_events(std::string_view source, Option options);

}
