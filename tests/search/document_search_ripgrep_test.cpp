/*
 * Compares the document search with ripgrep on large real Markdown files. Each query is run
 * through both, ripgrep's byte positions are converted to UTF-16 offsets of the same text, and the
 * two lists must be equal in content and order. It needs the rg program on the path and the
 * document packages on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/documents.h"
#include "search/document_search.h"
#include "support/trees.h"

using kavelu::records::Query;
using kavelu::search::handle_file_search;
using kavelu::search::SearchMatch;
using kavelu::testing::output_lines;
using kavelu::testing::quoted;
using kavelu::testing::run_command;
using kavelu::text::Rope;

namespace {

// Reads in binary mode, since ripgrep's offsets count the bytes as they are on disk.
std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The spans ripgrep reports over the file, as UTF-16 offsets of its text.
std::vector<SearchMatch> ripgrep_spans(const std::filesystem::path& file, const Rope& text, const std::string& flags,
                                       const std::string& pattern)
{
    // A user's own ripgrep configuration could change the results, so it is switched off, and -e
    // keeps a pattern that starts with a dash from being read as a flag.
    auto output = run_command("rg --no-config --json " + flags + " -e " + quoted(pattern) + " "
                              + quoted(file.string()) + " 2>/dev/null");
    std::vector<SearchMatch> spans;
    for (const auto& line : output_lines(output)) {
        auto message = nlohmann::json::parse(line);
        // The JSON output also has messages that begin, end and sum up a file; only matches carry
        // spans.
        if (message["type"] != "match")
            continue;
        // Submatch positions are relative to the start of the matched line, so the line's offset
        // is added before the conversion. For an x after "é " that is byte 3 but UTF-16 offset 2.
        const std::uint64_t at = message["data"]["absolute_offset"];
        for (const auto& sub : message["data"]["submatches"])
            spans.push_back({ text.byte_to_utf16(at + sub["start"].get<std::uint64_t>()),
                              text.byte_to_utf16(at + sub["end"].get<std::uint64_t>()) });
    }
    return spans;
}

TEST(FileSearch, FindsWhatRipgrepFindsInRealMarkdown)
{
    std::vector<std::filesystem::path> files;
    for (const char* name : { KAVELU_DOCUMENTS "/nodejs/api/process.md", KAVELU_DOCUMENTS "/nodejs/api/fs.md" })
        files.emplace_back(name);
    for (const auto& file : files)
        ASSERT_TRUE(std::filesystem::exists(file)) << file << ": " << kavelu::testing::missing_document_packages();
    struct Case {
        Query query;
        std::string flags;
    };
    // The flags must say the same as the query beside them: -s or -i for case and -F for plain
    // text. ripgrep searches line by line, so a pattern must not be able to run across a line end.
    const Case cases[] = {
        { Query { .pattern = "the", .case_sensitive = true }, "-s -F" },
        { Query { .pattern = "node.js", .case_sensitive = false }, "-i -F" },
        { Query { .pattern = "[A-Z][a-z]+ing", .regex = true, .case_sensitive = true }, "-s" },
        { Query { .pattern = "`[^`\\n]+`", .regex = true, .case_sensitive = true }, "-s" },
        { Query { .pattern = "^#+ \\w+", .regex = true, .case_sensitive = false }, "-i" },
        { Query { .pattern = "é|—|\\p{So}", .regex = true, .case_sensitive = false }, "-i" },
    };
    std::size_t compared = 0;
    for (const auto& file : files) {
        const Rope text(file_bytes(file));
        for (const auto& c : cases) {
            auto expected = ripgrep_spans(file, text, c.flags, c.query.pattern);
            auto plan = handle_file_search(text, 1, c.query, 0, text.utf16_length(), std::nullopt);
            ASSERT_TRUE(plan.has_value()) << c.query.pattern;
            EXPECT_EQ(plan->truncated, expected.size() > 2000) << c.query.pattern;
            // The plan keeps the first 2,000 matches, so ripgrep's longer list is cut to the same
            // length before comparing.
            if (expected.size() > 2000)
                expected.resize(2000);
            EXPECT_EQ(plan->matches, expected) << file << " " << c.query.pattern;
            compared += expected.size();
        }
    }
    // Two empty lists would be equal as well; this makes sure that something was really compared.
    EXPECT_GT(compared, 100u);
}

}
