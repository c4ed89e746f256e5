#pragma once

#include <cstddef>

namespace kavelu::conversion {

/// A rectangle of a page in its default space (points, y up), with the page's index.
struct PdfRect {
    std::size_t page { 0 };
    double left { 0 };
    double bottom { 0 };
    double right { 0 };
    double top { 0 };
};

}
