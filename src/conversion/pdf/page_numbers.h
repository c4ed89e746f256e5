#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kavelu::conversion {

/// How the page numbers look: their ink (red, green, blue from 0 to 1) and the page's
/// bottom margin in points, in whose middle they stand.
struct PageNumberLook {
    double ink[3] { 0.541, 0.573, 0.502 };
    double bottom_margin_pt { 56.69 };
};

/// A PDF of as many pages as `sizes` (width and height in points, each page its own
/// size) holding only "N / M" in 9 pt at each page's bottom centre, to be laid over
/// the printed pages. "backend.failed" (subject "PDF") when cairo cannot write it.
Result<std::string> page_number_layer(const std::vector<std::pair<double, double>>& sizes, const PageNumberLook& look);

}
