#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavelu::history {

/// One stored version of a file's text, as the history lists it.
struct Version {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::int64_t first_at = 0;
    std::string cause;
    std::optional<std::string> name;
    std::int64_t chars = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    bool sealed = false;

    bool operator==(const Version&) const = default;
};

/// The column list shared by every statement that reads whole versions, in the
/// order `read_version_row` reads them.
inline constexpr char const* VersionColumns = "id,at,first_at,cause,name,chars,added,removed,sealed";

}
