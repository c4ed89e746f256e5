#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

/// The folder `documents_folder` gives, as a string literal to join others to.
#define KAVELU_DOCUMENTS KAVELU_SOURCE_DIR "/build/documents/usr/share/doc"

namespace kavelu::testing {

/// The real documents the tests read (Markdown files, HTML pages and their style
/// sheets): the /usr/share/doc of the Debian packages that scripts/documents.txt
/// names, unpacked from the packages themselves by scripts/setup into the build
/// folder. Every machine reads the same documents, whatever it has installed and
/// whether or not its dpkg keeps /usr/share/doc.
inline std::filesystem::path documents_folder()
{
    return KAVELU_DOCUMENTS;
}

/// A document of that set by its path under /usr/share/doc ("git/README.md").
inline std::filesystem::path document(const std::string& relative)
{
    return documents_folder() / relative;
}

/// The packages of scripts/documents.txt that are not unpacked, separated by spaces;
/// empty when every one is there.
inline std::string missing_document_packages()
{
    std::ifstream list(KAVELU_SOURCE_DIR "/scripts/documents.txt");
    std::string line, missing;
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string package;
        if (!(words >> package) || package.starts_with('#'))
            continue;
        if (!std::filesystem::exists(KAVELU_SOURCE_DIR "/build/documents/.unpacked/" + package))
            missing += (missing.empty() ? "" : " ") + package;
    }
    if (!missing.empty())
        missing = "the documentation packages " + missing + " are not unpacked into build/documents: run scripts/setup";
    return missing;
}

}
