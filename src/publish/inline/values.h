#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::publish {

// Declaration values made plain for a web editor: var() substituted, calc() computed,
// numbers in one short form, lengths in points.

/// Custom properties by name (with the leading "--", lower case) to their values.
using CssVariables = std::map<std::string, std::string, std::less<>>;

/// References below a declaration's own value may chain this deep.
constexpr unsigned CssVarDepthLimit = 8;

/// The value with every `var(name[, fallback])` replaced by the map's value of the
/// name, or else its fallback, each substituted in turn one level deeper; none when a
/// reference has neither, is unclosed, or the chain passes the depth limit (a cycle).
std::optional<std::string> substitute_css_vars(std::string_view value, const CssVariables& variables, unsigned depth = 0);

/// The value with every `calc()` that can be computed replaced by its result (number
/// and unit); one that cannot (mixed units, division by zero, a function inside)
/// stays as written. Never fails.
std::string evaluate_css_value(std::string_view value);

/// One token of a calc() expression.
struct CalcToken {
    enum class Kind { Number, Operator, Open, Close };
    Kind kind = Kind::Number;
    double number = 0;
    std::string_view unit;
    char op = 0;
};

/// A value with its unit (possibly empty).
struct CalcQuantity {
    double value = 0;
    std::string_view unit;
};

/// The grammar of calc(), left-associative: a sum of products of primaries, a primary
/// a number or a parenthesised sum. Each reads from `at` and moves it past what it
/// read; none when the tokens do not form one or a unit rule is broken.
std::optional<CalcQuantity> calc_sum(const std::vector<CalcToken>& tokens, std::size_t& at);
std::optional<CalcQuantity> calc_product(const std::vector<CalcToken>& tokens, std::size_t& at);
std::optional<CalcQuantity> calc_primary(const std::vector<CalcToken>& tokens, std::size_t& at);

/// Fixed point with at most four decimals, no trailing zeros, "0" for negative zero.
std::string format_css_number(double value);

/// A length in points: "rem" times the root size, "em" times the parent size, "%" of
/// the parent size, "pt" as it is, "px" times 0.75; none for anything else (a bare
/// number, another unit, upper-case units, blanks inside).
std::optional<double> convert_css_length(std::string_view text, double parent_points, double root_points);

/// A whole text read as a decimal number with an optional sign ("-1.5", ".5", "+2");
/// none for anything else.
std::optional<double> css_read_number(std::string_view text);

}
