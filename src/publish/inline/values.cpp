/*
 * Reduces CSS declaration values to plain text by scanning them from left to right. References are
 * replaced recursively from a map, while a calc() argument is cut into tokens and read by three
 * mutually recursive parsers that share one cursor. One unresolved reference fails the whole
 * substitution, but a calc() that fails is copied through as written. Tokens and quantities hold
 * views into the value, so its text must outlive them.
 */
#include "publish/inline/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "conversion/model/walkers.h"
#include "publish/inline/css_text.h"

namespace kavelu::publish {

namespace {

bool values_is_digit(char c) { return c >= '0' && c <= '9'; }

bool values_unit_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%'; }

std::string_view values_trim(std::string_view text) { return conversion::trim_unicode_space(text); }

// The tokens of one calc() argument; none when a character belongs to no token.
std::optional<std::vector<CalcToken>> calc_tokens(std::string_view text)
{
    std::vector<CalcToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        auto decoded = kavelu::text::decode_utf8_at(text, i);
        if (conversion::is_unicode_space(decoded.scalar)) {
            i += decoded.length ? decoded.length : 1;
            continue;
        }
        // A sign belongs to the number only at the start, after an operator or after an opening
        // parenthesis: "2-1" is 2, minus, 1, while "2*-1" is 2, times, -1.
        bool sign = false;
        if (c == '+' || c == '-') {
            bool next_starts_number = i + 1 < text.size() && (values_is_digit(text[i + 1]) || text[i + 1] == '.');
            bool after_operator = tokens.empty() || tokens.back().kind == CalcToken::Kind::Operator
                || tokens.back().kind == CalcToken::Kind::Open;
            sign = next_starts_number && after_operator;
        }
        if (sign || values_is_digit(c) || c == '.') {
            std::size_t start = i;
            if (sign)
                ++i;
            while (i < text.size() && (values_is_digit(text[i]) || text[i] == '.'))
                ++i;
            // The scan above takes any run of digits and points, so this is where "1.2.3" or a
            // lone "." is turned down.
            auto number = css_read_number(text.substr(start, i - start));
            if (!number)
                return std::nullopt;
            std::size_t unit = i;
            while (i < text.size() && values_unit_char(text[i]))
                ++i;
            CalcToken token;
            token.number = *number;
            token.unit = text.substr(unit, i - unit);
            tokens.push_back(token);
            continue;
        }
        CalcToken token;
        switch (c) {
        case '+':
        case '-':
        case '*':
        case '/':
            token.kind = CalcToken::Kind::Operator;
            token.op = c;
            break;
        case '(': token.kind = CalcToken::Kind::Open; break;
        case ')': token.kind = CalcToken::Kind::Close; break;
        // A letter that does not follow a number ends up here, so a function name such as "min("
        // gives up the whole argument.
        default: return std::nullopt;
        }
        tokens.push_back(token);
        ++i;
    }
    return tokens;
}

bool calc_is_operator(const std::vector<CalcToken>& tokens, std::size_t at, char a, char b)
{
    return at < tokens.size() && tokens[at].kind == CalcToken::Kind::Operator && (tokens[at].op == a || tokens[at].op == b);
}

// calc() expressions nested deeper than this fail rather than recurse further.
constexpr std::size_t CalcNestingLimit = 64;
// Counts the parentheses open on this thread's call stack. calc_primary lowers it again before it
// looks at the inner result, so a failed sum leaves no count behind.
thread_local std::size_t calc_nesting = 0;

}

std::optional<double> css_read_number(std::string_view text)
{
    // std::from_chars takes a leading minus but no plus.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '-')
        digits.remove_prefix(1);
    // std::from_chars would also read "inf" and "nan", so a digit or a point must come first.
    if (digits.empty() || !(values_is_digit(digits[0]) || digits[0] == '.'))
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Depth is 0 for the declaration's own value and grows by one per reference. A property that
// refers to itself therefore ends with none once the depth reaches 9.
std::optional<std::string> substitute_css_vars(std::string_view value, const CssVariables& variables, unsigned depth)
{
    if (depth > CssVarDepthLimit)
        return std::nullopt;
    std::string out;
    out.reserve(value.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t at = value.find("var(", from);
        if (at == std::string_view::npos) {
            out.append(value.substr(from));
            return out;
        }
        out.append(value.substr(from, at - from));
        std::size_t open = at + 3;
        std::size_t close = css_matching_paren(value, open);
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view argument = value.substr(open + 1, close - open - 1);
        // Only the first comma separates, so in "--font, Arial, serif" the fallback is "Arial,
        // serif".
        std::size_t comma = argument.find(',');
        std::string_view name = values_trim(argument.substr(0, comma));
        std::optional<std::string> inner;
        // A name found in the map settles the matter: if its value cannot be substituted, the
        // fallback is not tried and the whole value fails.
        if (auto found = variables.find(name); found != variables.end())
            inner = substitute_css_vars(found->second, variables, depth + 1);
        else if (comma != std::string_view::npos)
            inner = substitute_css_vars(values_trim(argument.substr(comma + 1)), variables, depth + 1);
        if (!inner)
            return std::nullopt;
        out += *inner;
        // Goes on behind the reference in the original text; what was put in has already been
        // substituted one level deeper.
        from = close + 1;
    }
}

std::optional<CalcQuantity> calc_primary(const std::vector<CalcToken>& tokens, std::size_t& at)
{
    if (at >= tokens.size())
        return std::nullopt;
    const CalcToken& token = tokens[at];
    if (token.kind == CalcToken::Kind::Number) {
        ++at;
        return CalcQuantity { token.number, token.unit };
    }
    if (token.kind != CalcToken::Kind::Open || calc_nesting >= CalcNestingLimit)
        return std::nullopt;
    ++at;
    ++calc_nesting;
    auto inner = calc_sum(tokens, at);
    --calc_nesting;
    if (!inner || at >= tokens.size() || tokens[at].kind != CalcToken::Kind::Close)
        return std::nullopt;
    ++at;
    return inner;
}

std::optional<CalcQuantity> calc_product(const std::vector<CalcToken>& tokens, std::size_t& at)
{
    auto left = calc_primary(tokens, at);
    // Folding into `left` makes the chain left-associative: "8/4/2" is 2/2, so 1.
    while (left && calc_is_operator(tokens, at, '*', '/')) {
        char op = tokens[at++].op;
        auto right = calc_primary(tokens, at);
        if (!right)
            return std::nullopt;
        if (op == '*') {
            // One factor at most may carry a unit: "2*3px" is 6px, "2px*3px" is none.
            if (!left->unit.empty() && !right->unit.empty())
                return std::nullopt;
            left = CalcQuantity { left->value * right->value, left->unit.empty() ? right->unit : left->unit };
        } else {
            if (!right->unit.empty() || right->value == 0)
                return std::nullopt;
            left = CalcQuantity { left->value / right->value, left->unit };
        }
    }
    return left;
}

std::optional<CalcQuantity> calc_sum(const std::vector<CalcToken>& tokens, std::size_t& at)
{
    auto left = calc_product(tokens, at);
    while (left && calc_is_operator(tokens, at, '+', '-')) {
        char op = tokens[at++].op;
        auto right = calc_product(tokens, at);
        if (!right)
            return std::nullopt;
        // Differing units pass only when one side is zero: "0 + 5px" gives 5px, as an empty unit
        // takes the other's, while "1px + 2" gives none.
        if (left->unit != right->unit && left->value != 0 && right->value != 0)
            return std::nullopt;
        double value = op == '+' ? left->value + right->value : left->value - right->value;
        left = CalcQuantity { value, left->unit.empty() ? right->unit : left->unit };
    }
    return left;
}

std::string evaluate_css_value(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t at = value.find("calc(", from);
        if (at == std::string_view::npos) {
            out.append(value.substr(from));
            return out;
        }
        out.append(value.substr(from, at - from));
        std::size_t open = at + 4;
        std::size_t close = css_matching_paren(value, open);
        if (close == std::string_view::npos) {
            out.append(value.substr(at));
            return out;
        }
        std::optional<CalcQuantity> result;
        if (auto tokens = calc_tokens(value.substr(open + 1, close - open - 1))) {
            std::size_t cursor = 0;
            result = calc_sum(*tokens, cursor);
            // The sum must use up all tokens: "1 2" stops with the cursor at 1 of 2 and is
            // dropped. So is a result that overflowed to infinity.
            if (cursor != tokens->size() || (result && !std::isfinite(result->value)))
                result.reset();
        }
        if (result) {
            out += format_css_number(result->value);
            out.append(result->unit);
        } else {
            out.append(value.substr(at, close + 1 - at));
        }
        from = close + 1;
    }
}

std::string format_css_number(double value)
{
    // Room for the largest double, which in fixed notation has 309 digits before the point.
    char buffer[400];
    int length = std::snprintf(buffer, sizeof buffer, "%.4f", value);
    if (length < 0 || length >= int(sizeof buffer))
        return "0";
    std::string text(buffer, std::size_t(length));
    // The point stops the trimming, so "100.0000" shrinks to "100." and then "100", never to "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A tiny negative such as -0.00001 prints as "-0.0000" and arrives here as "-0".
    if (text == "-0")
        text = "0";
    return text;
}

std::optional<double> convert_css_length(std::string_view text, double parent_points, double root_points)
{
    text = values_trim(text);
    // None means either that the suffix is missing or that no number stands before it, and the
    // tests below then try the next unit. Asked for "em", "2rem" would leave "2r", which is no
    // number.
    auto with_unit = [&](std::string_view unit) -> std::optional<double> {
        if (text.size() < unit.size() || !text.ends_with(unit))
            return std::nullopt;
        return css_read_number(text.substr(0, text.size() - unit.size()));
    };
    if (auto n = with_unit("rem"))
        return *n * root_points;
    if (auto n = with_unit("em"))
        return *n * parent_points;
    if (auto n = with_unit("%"))
        return *n * parent_points / 100;
    if (auto n = with_unit("pt"))
        return *n;
    // An inch is 96 CSS pixels or 72 points, so "16px" is 12.
    if (auto n = with_unit("px"))
        return *n * 0.75;
    return std::nullopt;
}

}
