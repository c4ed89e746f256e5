// Every request kind's payload rules, as data: each file in payload_cases/ is an array
// of {"request": value, "refusal": text or null}. A case goes the way the page's call
// goes: its arguments as JSON text through the command's parser, then the decoder with
// each kind's payload check. A null refusal means the request decodes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "requests/argument_json.h"
#include "requests/request.h"

using namespace kavelu::requests;
using nlohmann::json;

namespace {

std::filesystem::path cases_folder()
{
    return std::filesystem::path(KAVELU_SOURCE_DIR) / "tests" / "requests" / "payload_cases";
}

std::vector<std::filesystem::path> case_files()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(cases_folder())) {
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

json read_case_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return json::parse(text, nullptr, false);
}

// The refusal the `request` command answers for this request value, or none.
std::optional<std::string> refusal_of(const json& request)
{
    auto arguments = parse_arguments_json(json { { "request", request } }.dump());
    if (!arguments)
        return "arguments did not parse: " + arguments.error().text();
    auto decoded = decode_request(std::move((*arguments)["request"]));
    if (!decoded)
        return decoded.error();
    return std::nullopt;
}

std::string shown(const std::optional<std::string>& refusal)
{
    return refusal ? "refused with: " + *refusal : "accepted";
}

}

TEST(PayloadCases, EveryCaseFileIsAnArrayOfWellFormedCases)
{
    auto files = case_files();
    ASSERT_FALSE(files.empty()) << cases_folder();
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        json cases = read_case_file(path);
        ASSERT_FALSE(cases.is_discarded()) << "not JSON";
        ASSERT_TRUE(cases.is_array());
        EXPECT_FALSE(cases.empty());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const json& c = cases[i];
            EXPECT_TRUE(c.is_object() && c.size() == 2 && c.contains("request") && c.contains("refusal")
                        && (c["refusal"].is_null() || c["refusal"].is_string()))
                << "case " << i << ": " << c.dump();
        }
    }
}

TEST(PayloadCases, EveryCaseDecodesOrIsRefusedExactlyAsWritten)
{
    std::size_t count = 0;
    for (const auto& path : case_files()) {
        json cases = read_case_file(path);
        if (!cases.is_array())
            continue;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const json& c = cases[i];
            if (!c.is_object() || !c.contains("request") || !c.contains("refusal"))
                continue;
            std::optional<std::string> expected;
            if (c["refusal"].is_string())
                expected = c["refusal"].get<std::string>();
            auto actual = refusal_of(c["request"]);
            EXPECT_EQ(actual, expected) << path.filename().string() << " case " << i << ": " << c["request"].dump()
                                        << "\n  expected " << shown(expected) << "\n  but was  " << shown(actual);
            ++count;
        }
    }
    EXPECT_GT(count, 0u);
}
