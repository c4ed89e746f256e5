/*
 * Turns a front-matter date into the date line of a template. The date is parsed as Gregorian,
 * converted to the Hijri calendar or shifted to another era's year, and put into the placeholders
 * of the style's layout. Digits are translated last, once the whole line is assembled in ASCII
 * digits.
 */
#include "conversion/template/date_line.h"

#include <array>
#include <charconv>
#include <limits>

#include "conversion/template/hijri.h"
#include "text/white_space.h"

namespace kavelu::conversion {

namespace {

// Indexed by month - 1, starting with Muharram; used for Hijri dates in place of the style's own
// month names.
constexpr std::array<std::string_view, 12> HijriMonths {
    "محرم", "صفر", "ربيع الأول", "ربيع الآخر", "جمادى الأولى", "جمادى الآخرة",
    "رجب", "شعبان", "رمضان", "شوال", "ذو القعدة", "ذو الحجة",
};

template<typename T>
std::optional<T> read_date_piece(std::string_view piece)
{
    // `std::from_chars` does not accept a plus sign, so one is dropped here. A second sign, a
    // minus or a blank fails the digit check below.
    if (!piece.empty() && piece.front() == '+')
        piece.remove_prefix(1);
    if (piece.empty())
        return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9')
            return std::nullopt;
    T value {};
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc {} || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

std::string at_least_two_digits(std::uint32_t number)
{
    std::string text = std::to_string(number);
    return text.size() < 2 ? "0" + text : text;
}

// `placeholder` must not be empty, or the search would never advance. Inserted values are not
// searched again within the same call.
void replace_placeholder(std::string& text, std::string_view placeholder, std::string_view value)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
        out.append(text, from, at - from);
        out.append(value);
    }
    // A match moves `from` past the placeholder, so zero means none was found and the text can
    // stay untouched.
    if (from == 0)
        return;
    out.append(text, from);
    text = std::move(out);
}

}

std::optional<FrontMatterDate> read_front_matter_date(std::string_view text)
{
    text = text::trim_white_space(text);
    while (!text.empty() && (text.front() == '\'' || text.front() == '"'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"'))
        text.remove_suffix(1);
    // If byte 10 is a UTF-8 continuation byte, cutting after ten bytes would split a character, so
    // the text is refused.
    if (text.size() < 10 || (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80))
        return std::nullopt;
    std::string_view head = text.substr(0, 10);
    std::array<std::string_view, 3> pieces;
    std::size_t count = 0;
    // Cuts at the dashes into at most three pieces. A leading minus makes the first piece empty,
    // which then fails as a year.
    for (std::size_t from = 0; count < pieces.size();) {
        std::size_t dash = head.find('-', from);
        pieces[count++] = head.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
        if (dash == std::string_view::npos)
            break;
        from = dash + 1;
    }
    if (count < 3)
        return std::nullopt;
    auto year = read_date_piece<std::int32_t>(pieces[0]);
    auto month = read_date_piece<std::uint32_t>(pieces[1]);
    auto day = read_date_piece<std::uint32_t>(pieces[2]);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    return FrontMatterDate { *year, *month, *day };
}

std::string push_hijri_suffix(std::string text)
{
    text += " \u0647\u0640";
    return text;
}

std::string localize_digits(std::string text, std::string_view digits)
{
    char32_t zero;
    if (digits == "arabext")
        zero = U'\u06F0';
    else if (digits == "arab")
        zero = U'\u0660';
    else if (digits == "thai")
        zero = U'\u0E50';
    else
        return text;
    std::string out;
    out.reserve(text.size() * 2);
    // Works byte by byte: the bytes of a multi-byte UTF-8 character lie outside '0' to '9' and are
    // copied unchanged.
    for (char c : text) {
        if (c < '0' || c > '9') {
            out.push_back(c);
            continue;
        }
        // Every one of the three systems' digits takes two or three UTF-8 bytes.
        char32_t digit = zero + static_cast<char32_t>(c - '0');
        // Encodes the digit as UTF-8 by hand. For 7, "arab" gives U+0667 as the two bytes D9 A7,
        // and "thai" gives U+0E57 as the three bytes E0 B9 97.
        if (digit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (digit >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (digit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((digit >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (digit & 0x3F)));
    }
    return out;
}

std::optional<std::string> format_date_line(const DateStyle& style, std::string_view date, const DateRules& rules)
{
    auto read = read_front_matter_date(date);
    if (!read)
        return std::nullopt;
    bool hijri = rules.calendar == "islamic-umalqura";
    std::int64_t year = read->year;
    std::uint32_t month = read->month;
    std::uint32_t day = read->day;
    std::string month_name;
    if (hijri) {
        auto h = gregorian_to_hijri(read->year, read->month, read->day);
        year = h.year;
        month = h.month;
        day = h.day;
        // The style's list serves here only as a sign that the layout wants month names; if it is
        // too short for this month, the number is used.
        month_name = style.months.size() >= month ? std::string(HijriMonths[month - 1]) : std::to_string(month);
    } else {
        // 2024 becomes 2567 in the Buddhist era and 113 in the Roc era. The language's calendar
        // counts only when the style's era is Gregorian, so a style with its own era keeps it.
        if (style.era == Era::Buddhist || (style.era == Era::Gregorian && rules.calendar == "buddhist"))
            year += 543;
        else if (style.era == Era::Roc)
            year -= 1911;
        month_name = style.months.size() >= month ? style.months[month - 1] : std::to_string(month);
    }
    // The day-first layout needs both the language's wish and a style that provides one.
    std::string text = rules.day_first && style.day_first ? *style.day_first : style.format;
    // The braces are part of each placeholder, so {d} cannot match inside {dd}, nor {m} inside
    // {month}.
    replace_placeholder(text, "{dd}", at_least_two_digits(day));
    replace_placeholder(text, "{d}", std::to_string(day));
    replace_placeholder(text, "{mm}", at_least_two_digits(month));
    replace_placeholder(text, "{month}", month_name);
    replace_placeholder(text, "{m}", std::to_string(month));
    replace_placeholder(text, "{yyyy}", std::to_string(year));
    if (hijri)
        text = push_hijri_suffix(std::move(text));
    // Runs over the finished line, so digits written literally in the layout are translated as
    // well.
    return localize_digits(std::move(text), rules.digits);
}

}
