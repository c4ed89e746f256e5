#pragma once

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace kavelu::typography_tests {

/// One of the shared typography fixture tables, which the writing view's tests read too.
inline nlohmann::json fixture_table(const std::string& name)
{
    std::ifstream in(std::string(KAVELU_SOURCE_DIR "/tests/fixtures/typography/") + name);
    return nlohmann::json::parse(in);
}

}
