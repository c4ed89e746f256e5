#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/record.h"

namespace kavelu::records {

/// One piece of a highlighted code block: the highlighter's class names (space
/// separated; empty for plain text) and the piece's text.
using HighlightedPiece = std::pair<std::string, std::string>;

/// One fenced code block as the front end's highlighter cut it; the pieces' texts,
/// joined, are the block's code.
struct Highlighted {
    std::vector<HighlightedPiece> parts;
    bool operator==(const Highlighted&) const = default;
};

/// One formula as the math renderer drew it.
struct Formula {
    std::string tex;
    bool display = false;
    std::string html;
    bool operator==(const Formula&) const = default;
};

/// One diagram as the diagram renderer drew it; an empty picture was not sent.
struct Diagram {
    std::string source;
    std::string svg;
    std::string png;
    bool operator==(const Diagram&) const = default;
};

template<> struct RecordTraits<Highlighted> {
    static constexpr std::string_view name = "Highlighted";
    static constexpr auto fields = std::make_tuple(required("parts", &Highlighted::parts));
};

template<> struct RecordTraits<Formula> {
    static constexpr std::string_view name = "Formula";
    static constexpr auto fields = std::make_tuple(
        required("tex", &Formula::tex),
        required("display", &Formula::display),
        required("html", &Formula::html));
};

template<> struct RecordTraits<Diagram> {
    static constexpr std::string_view name = "Diagram";
    static constexpr auto fields = std::make_tuple(
        required("source", &Diagram::source),
        defaulted("svg", &Diagram::svg),
        defaulted("png", &Diagram::png));
};

}
