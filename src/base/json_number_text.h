#pragma once

#include <string>

namespace kavelu::json {

/// The shortest decimal digits that read back as exactly one double: the value is
/// (negative ? -1 : 1) × 0.`digits` × 10^`point`. Zero has the digits "0" and point 1.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int point = 1;
};
ShortestDigits shortest_digits(double finite_value);

/// A double as failure texts show it: its shortest exact digits written out in full
/// without an exponent, with ".0" added to a whole number ("1.0", "0.0000001",
/// "18446744073709552000.0").
std::string float_display_text(double value);

}
