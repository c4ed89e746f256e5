// The list of files another program offers in a drag: which lists are files, and the
// paths they name.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/uri_list.h"

namespace kavelu::testing {

namespace {

using Paths = std::optional<std::vector<std::string>>;

// A `paths` of nullopt means the whole list must be refused, which is not the same as a list that
// names no path.
struct UriListCase {
    const char* list;
    Paths paths;
};

TEST(UriList, TakesOnlyListsOfLocalFiles)
{
    const UriListCase cases[] = {
        { "file:///home/a/notes.md\r\n", std::vector<std::string> { "/home/a/notes.md" } },
        { "file:///tmp/My%20File.json\r\nfile:///tmp/b%5Bc%5D.png\r\n", std::vector<std::string> { "/tmp/My File.json", "/tmp/b[c].png" } },
        { "# a comment\nfile://localhost/srv/x\n\n", std::vector<std::string> { "/srv/x" } },
        { "FILE:///up/case", std::vector<std::string> { "/up/case" } },
        { "file:/short/form", std::vector<std::string> { "/short/form" } },
        { "file:///caf%C3%A9/%D1%84.txt", std::vector<std::string> { "/café/ф.txt" } },
        { "", std::nullopt },
        { "# only a comment\r\n", std::nullopt },
        { "https://example.com/a.png", std::nullopt },
        { "file:///a\nhttps://example.com/b", std::nullopt },
        { "file://server/share/a", std::nullopt },
        { "file:relative/a", std::nullopt },
        { "file:///a%2", std::nullopt },
        { "file:///a%zz", std::nullopt },
        { "file:///a%00b", std::nullopt },
        { "file:///a?query", std::nullopt },
        { "file:///a#part", std::nullopt },
    };
    for (const auto& entry : cases)
        EXPECT_EQ(platform::local_paths_of_uri_list(entry.list), entry.paths) << entry.list;
}

}

}
