/*
 * Turns raw URL text into a Url of encoded, normalised components and writes such a Url back as
 * text. Parsing works from the outside in: the scheme decides whether web rules apply, fragment
 * and query are cut off, then what remains is divided into credentials, host, port and path. Hosts
 * go through the IPv4 and IPv6 parsers, so different spellings of one address end as the same
 * string. A failure in any host or port step makes the whole parse return nothing. Ports equal to
 * the scheme's default are not stored, and the effective port is looked up again on request.
 */
#include "net/url.h"

#include <array>
#include <cstdio>
#include <vector>

#include "base/ascii.h"

namespace kavelu::net {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Knows the same five schemes as is_web_scheme; the two lists have to change together. Other
// schemes have no default, so an explicit port on them is always kept.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Which printable ASCII bytes must be escaped depends on the component, because each has its own
// delimiters. Fragment also serves for opaque paths and opaque hosts.
enum class EncodeSet { Path, Query, SpecialQuery, Fragment, Userinfo };

// "%" is in none of the sets, so escapes already present pass through unchanged and encoding a
// second time alters nothing.
bool needs_encoding(unsigned char c, EncodeSet set)
{
    // Controls, space, DEL and all bytes of multi-byte UTF-8 are escaped whatever the component.
    if (c <= 0x20 || c >= 0x7f)
        return true;
    switch (set) {
    case EncodeSet::Fragment:
        return c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/'
            || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
    }
    return false;
}

std::string encode(std::string_view text, EncodeSet set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The cast matters where char is signed: a negative value would give a wrong index into
        // the digits below.
        auto c = static_cast<unsigned char>(ch);
        if (needs_encoding(c, set)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// One part of an IPv4 address: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part)
{
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = base == 16 ? ascii_hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
        // Stopping here keeps the 64-bit value from overflowing on long input. The returned 2^32
        // exceeds every limit parse_ipv4 checks, so the address is refused there.
        if (value > 0xffffffffULL)
            return std::uint64_t { 0x100000000ULL };
    }
    return value;
}

// Always returns at least one part, even for empty text, so callers may use back() unchecked. The
// parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto found = text.find(at, start);
        if (found == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
}

// Decides whether a host is to be read as an IPv4 address, looking only at its last label. One
// trailing dot is ignored, so "1.2.3.4." counts as well.
bool ends_in_number(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // All digits is enough, even where the number is invalid: "a.09" is sent to parse_ipv4 and
    // refused there rather than accepted as a name.
    if (!last.empty()) {
        bool digits = true;
        for (char c : last)
            digits = digits && is_digit(c);
        if (digits)
            return true;
    }
    return ipv4_number(last) && last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x';
}

// Dotted decimal of a host that ends in a number; none when it is no valid address.
std::optional<std::string> parse_ipv4(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    // Only the last number may exceed one byte, since it fills all the bytes the earlier ones
    // leave.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t last = numbers.back();
    // With n numbers the last one has 5 - n bytes to fill: below 256 for four parts, below 2^32
    // for one.
    if (last >= (1ULL << (8 * (5 - numbers.size()))))
        return std::nullopt;
    // The earlier numbers go in from the top byte down. For "127.1" the last is 1 and 127 is
    // shifted by 24, giving 127.0.0.1.
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned((address >> 24) & 255), unsigned((address >> 16) & 255),
                  unsigned((address >> 8) & 255), unsigned(address & 255));
    return std::string(text);
}

// The compressed form of an IPv6 address (without brackets); none when invalid.
std::optional<std::string> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> pieces {};
    int index = 0;
    // The index just after the "::" mark, or -1 while none was seen. The mark takes up one index
    // itself, so it stands for at least one zero piece.
    int compress = -1;
    std::size_t i = 0;
    // Reading past the end yields a NUL, which is neither a digit nor a separator, so the
    // lookahead below needs no bounds checks.
    auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':')
            return std::nullopt;
        i = 2;
        compress = ++index;
    }
    while (i < input.size()) {
        // All eight pieces are filled but input remains.
        if (index == 8)
            return std::nullopt;
        if (input[i] == ':') {
            // A second "::" would leave the number of zeros on each side ambiguous.
            if (compress >= 0)
                return std::nullopt;
            ++i;
            compress = ++index;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && ascii_hex_value(at(i)) >= 0) {
            value = value * 16 + static_cast<unsigned>(ascii_hex_value(at(i)));
            ++i;
            ++length;
        }
        // A dot means the digits just read belong to a trailing dotted IPv4 address. It fills two
        // pieces, so it can start no later than index 6.
        if (at(i) == '.') {
            if (length == 0 || index > 6)
                return std::nullopt;
            // Go back over those digits, which were read as hexadecimal, and read them again as
            // decimal.
            i -= static_cast<std::size_t>(length);
            int seen = 0;
            while (i < input.size()) {
                int part = -1;
                if (seen > 0) {
                    if (at(i) == '.' && seen < 4)
                        ++i;
                    else
                        return std::nullopt;
                }
                if (!is_digit(at(i)))
                    return std::nullopt;
                while (is_digit(at(i))) {
                    int digit = at(i) - '0';
                    // -1 means no digit yet. A digit after a leading 0 is refused, so "01" is not
                    // accepted here, unlike in parse_ipv4.
                    if (part == -1)
                        part = digit;
                    else if (part == 0)
                        return std::nullopt;
                    else
                        part = part * 10 + digit;
                    if (part > 255)
                        return std::nullopt;
                    ++i;
                }
                // Two decimal parts share one piece, the first in the high byte: "1.2" becomes
                // 0x0102. The index therefore moves on after the second and fourth part.
                pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + part);
                ++seen;
                if (seen == 2 || seen == 4)
                    ++index;
            }
            if (seen != 4)
                return std::nullopt;
            break;
        }
        // One colon is consumed with the piece before it. In "1::2" the second colon is then met
        // at the top of the loop and marks the compression; a single colon at the very end is an
        // error.
        if (at(i) == ':') {
            ++i;
            if (i >= input.size())
                return std::nullopt;
        } else if (i < input.size()) {
            return std::nullopt;
        }
        if (length == 0)
            return std::nullopt;
        pieces[index++] = static_cast<std::uint16_t>(value);
    }
    if (compress >= 0) {
        // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap.
        // For "1::2" the 2 sits at index 2 with compress 2 and index 3, so one swap puts it at
        // index 7.
        int swaps = index - compress;
        index = 7;
        while (index != 0 && swaps > 0) {
            std::swap(pieces[index], pieces[compress + swaps - 1]);
            --index;
            --swaps;
        }
    } else if (index != 8) {
        return std::nullopt;
    }
    // The longest run of two or more zero pieces is written as "::".
    int best = -1, best_length = 1;
    for (int start = 0; start < 8;) {
        if (pieces[start] != 0) {
            ++start;
            continue;
        }
        int end = start;
        while (end < 8 && pieces[end] == 0)
            ++end;
        // Starting from a length of 1 leaves a single zero piece uncompressed, and the strict
        // comparison keeps the first of equally long runs.
        if (end - start > best_length) {
            best = start;
            best_length = end - start;
        }
        start = end;
    }
    std::string out;
    bool skipping = false;
    for (int k = 0; k < 8; ++k) {
        if (skipping && pieces[k] == 0)
            continue;
        skipping = false;
        if (k == best) {
            // Later pieces already wrote their own colon, so one more completes the "::"; at the
            // start both are needed.
            out += k == 0 ? "::" : ":";
            skipping = true;
            continue;
        }
        char text[8];
        std::snprintf(text, sizeof text, "%x", unsigned(pieces[k]));
        out += text;
        if (k != 7)
            out += ':';
    }
    return out;
}

bool forbidden_host_byte(unsigned char c)
{
    return c <= 0x20 || c == 0x7f || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '@'
        || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// Yields the host in the form Url stores. Bracketed text must be IPv6 under any scheme; otherwise
// web hosts are decoded, lowercased and perhaps read as IPv4, while others are only checked and
// encoded.
std::optional<std::string> parse_host(std::string_view input, bool web)
{
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return "[" + *address + "]";
    }
    if (!web) {
        // An opaque host: kept as written, only the bytes that would end it refused.
        for (char c : input) {
            auto byte = static_cast<unsigned char>(c);
            if (forbidden_host_byte(byte) && byte != '%')
                return std::nullopt;
        }
        return encode(input, EncodeSet::Fragment);
    }
    // Decoding comes before the checks, so an escaped delimiter such as "%2F" is refused just like
    // a literal slash.
    std::string host = percent_decode(input);
    if (host.empty())
        return std::nullopt;
    for (char& c : host) {
        auto byte = static_cast<unsigned char>(c);
        // Names beyond ASCII would need IDNA processing, which no caller needs.
        if (byte >= 0x80 || forbidden_host_byte(byte) || byte == '%')
            return std::nullopt;
        c = lower(c);
    }
    if (ends_in_number(host))
        return parse_ipv4(host);
    return host;
}

bool single_dot(std::string_view segment)
{
    return segment == "." || segment == "%2e" || segment == "%2E";
}

bool double_dot(std::string_view segment)
{
    // The forms run from ".." to "%2e%2e", two to six bytes; other lengths are ruled out without
    // building a copy.
    if (segment.size() < 2 || segment.size() > 6)
        return false;
    std::string folded;
    for (char c : segment)
        folded += lower(c);
    return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// Resolves dot segments while encoding the rest: "/a/b/../c" becomes "/a/c". A ".." with nothing
// left to remove is dropped, so the path never climbs above its root.
std::string normalise_path(std::string_view input, bool web)
{
    // The input starts with "/" or is empty.
    std::vector<std::string> segments;
    if (input.empty())
        return web ? "/" : "";
    std::string_view rest = input.substr(1);
    auto parts = split(rest, '/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        if (double_dot(parts[i])) {
            if (!segments.empty())
                segments.pop_back();
            // An empty last segment keeps the trailing slash, so "/a/b/.." gives "/a/" and not
            // "/a".
            if (last)
                segments.emplace_back();
        } else if (single_dot(parts[i])) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encode(parts[i], EncodeSet::Path));
        }
    }
    std::string out;
    for (const auto& segment : segments)
        out += "/" + segment;
    if (out.empty())
        out = "/";
    return out;
}

}

bool is_web_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::optional<std::uint16_t> Url::effective_port() const
{
    if (port)
        return port;
    return default_port(scheme);
}

// Joins the components without encoding them, relying on parse_url having done so. An empty host
// still writes "//", which keeps it distinct from a URL with no authority.
std::string Url::text() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view raw)
{
    // Surrounding C0 controls and spaces go; tabs and line breaks go anywhere.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r')
            input += c;
    }
    std::string_view text = input;

    // There is no base URL to resolve against, so text without a scheme, such as a relative
    // reference, is refused.
    if (text.empty() || !is_alpha(text.front()))
        return std::nullopt;
    std::size_t colon = 0;
    while (colon < text.size()
           && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':')
        return std::nullopt;

    Url url;
    for (char c : text.substr(0, colon))
        url.scheme += lower(c);
    bool web = is_web_scheme(url.scheme);
    std::string_view rest = text.substr(colon + 1);

    // Fragment and query are split off first.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        // The fragment has to go first, since a "?" after the "#" belongs to it and starts no
        // query.
        url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = encode(rest.substr(question + 1), web ? EncodeSet::SpecialQuery : EncodeSet::Query);
        rest = rest.substr(0, question);
    }

    // Declared outside the branch because rest, and the views cut from it, point into this string
    // until the function returns.
    std::string backslashes_folded;
    if (web) {
        backslashes_folded.assign(rest);
        for (char& c : backslashes_folded) {
            if (c == '\\')
                c = '/';
        }
        rest = backslashes_folded;
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
    } else {
        // No authority: the rest is an opaque path.
        url.path = encode(rest, EncodeSet::Fragment);
        return url;
    }

    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

    // The last "@" ends the credentials. In "a@b@host" the host is "host", and the earlier "@" is
    // stored in the username as "%40".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        auto separator = userinfo.find(':');
        url.username = encode(userinfo.substr(0, separator), EncodeSet::Userinfo);
        if (separator != std::string_view::npos)
            url.password = encode(userinfo.substr(separator + 1), EncodeSet::Userinfo);
        if (authority.empty())
            return std::nullopt;
    }

    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    // Colons inside an IPv6 literal are not port separators. In "[::1]" the last colon lies before
    // the bracket, so there is no port; in "[::1]:80" it lies after it.
    std::size_t bracket_end = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
    std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && (bracket_end == std::string_view::npos || port_colon > bracket_end)) {
        host_text = authority.substr(0, port_colon);
        port_text = authority.substr(port_colon + 1);
        has_port = true;
    }
    if (host_text.empty()) {
        if (web || has_port || !url.username.empty() || !url.password.empty())
            return std::nullopt;
        url.host = std::string();
    } else {
        url.host = parse_host(host_text, web);
        if (!url.host)
            return std::nullopt;
    }
    // A colon with nothing after it is accepted and means no port.
    if (has_port && !port_text.empty()) {
        std::uint32_t value = 0;
        for (char c : port_text) {
            if (!is_digit(c))
                return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Checking after each digit also keeps the 32-bit value from overflowing on a long run
            // of digits.
            if (value > 65535)
                return std::nullopt;
        }
        // For a scheme without a default the empty optional differs from any value, so the port is
        // stored.
        if (default_port(url.scheme) != value)
            url.port = static_cast<std::uint16_t>(value);
    }
    url.path = normalise_path(path, web);
    return url;
}

}
