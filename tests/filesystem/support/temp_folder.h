/*
 * Gives a test its own scratch folder, removed when the TempFolder leaves scope, and byte-exact
 * helpers to fill and read back files inside it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder()
    {
        m_path = kavelu::testing::make_temporary_folder("kavelu-test").string();
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps line ends as given, and truncation drops any longer old contents.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    // A missing or empty file gives an empty string.
    buffer << in.rdbuf();
    return buffer.str();
}

using kavelu::testing::run_command;
