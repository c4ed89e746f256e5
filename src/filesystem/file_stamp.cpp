/*
 * Takes a file's stamp with one statx call and turns stamps and numbers into text and back. The
 * identity joins device, inode and birth time, so a new file that gets a reused inode number can
 * still be told apart where the file system records birth times.
 */
#include "filesystem/file_stamp.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>

namespace kavelu::filesystem {

namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01: birth times are kept
// in the unit and epoch that identities have everywhere the program runs.
constexpr std::uint64_t IntervalsBefore1970 = 116444736000000000ull;

// The product needs 128 bits: 64 bits overflow once the seconds pass 18446744073.
unsigned __int128 nanoseconds(const struct statx_timestamp& t)
{
    if (t.tv_sec < 0)
        return 0;
    return static_cast<unsigned __int128>(t.tv_sec) * 1000000000u + t.tv_nsec;
}

std::uint64_t birth_intervals(const struct statx& st)
{
    // Without this bit the file system gave no birth time, and 0 stands in its place.
    if (!(st.stx_mask & STATX_BTIME))
        return 0;
    // One and a half seconds after the start of 1970 gives 15000000 + 116444736000000000 =
    // 116444736015000000. Times before 1601 come out negative and become 0.
    auto intervals = static_cast<__int128>(st.stx_btime.tv_sec) * 10000000 + st.stx_btime.tv_nsec / 100
        + IntervalsBefore1970;
    return intervals < 0 ? 0 : static_cast<std::uint64_t>(intervals);
}

}

Result<FileStamp> file_stamp(const std::string& path)
{
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return fail(Error::io_from_errno(errno));
    FileStamp stamp;
    stamp.modified = nanoseconds(st.stx_mtime);
    stamp.size = st.stx_size;
    // Major number in the upper 32 bits, minor in the lower: 8 and 1 give 34359738369.
    std::uint64_t device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    stamp.identity = std::to_string(device) + ":" + std::to_string(st.stx_ino) + ":" + std::to_string(birth_intervals(st));
    return stamp;
}

std::string u128_text(unsigned __int128 value)
{
    if (value == 0)
        return "0";
    std::string digits;
    while (value > 0) {
        // Digits come out lowest first, so each goes to the front: 305 grows as "5", "05", "305".
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

std::string stamp_text(const std::optional<FileStamp>& stamp)
{
    if (!stamp)
        return "none";
    return std::to_string(stamp->size) + ":" + u128_text(stamp->modified) + ":" + stamp->identity;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_number_pair(std::string_view text)
{
    auto field = [](std::string_view s) -> std::optional<std::uint64_t> {
        // std::from_chars accepts no plus sign, so one is removed here; a second one fails the
        // digit check. A number too large for 64 bits gives none.
        if (!s.empty() && s.front() == '+')
            s.remove_prefix(1);
        if (s.empty())
            return std::nullopt;
        for (char c : s)
            if (c < '0' || c > '9')
                return std::nullopt;
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return value;
    };
    auto first_colon = text.find(':');
    if (first_colon == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(first_colon + 1);
    // With no second colon the rest is taken whole. "34359738369:42:0" gives 34359738369 and 42.
    std::string_view second = rest.substr(0, rest.find(':'));
    auto a = field(text.substr(0, first_colon));
    auto b = field(second);
    if (!a || !b)
        return std::nullopt;
    return std::pair { *a, *b };
}

}
