#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavelu::platform {

/// The local paths a "text/uri-list" names, as another program offers it in a drag:
/// one URI a line (lines apart by CR LF or LF), lines that start with "#" and empty
/// lines skipped. Every URI must be a local file: "file:" without regard to ASCII
/// case, then "///path", "//localhost/path" or "/path", with percent escapes decoded;
/// the decoded path is absolute and holds no NUL. None when the list names no URI,
/// or any of them is something else (another host, another scheme, a query or a
/// fragment, a broken escape): such a drag is not one of files.
std::optional<std::vector<std::string>> local_paths_of_uri_list(std::string_view list);

}
