// Opens each file named on the command line as a document and prints its document
// information; for looking at what the engine makes of a file by hand.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "documents/document.h"

int main(int argc, char** argv)
{
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        auto document = kavelu::filesystem::load_document(std::string(argv[i]));
        if (!document) {
            std::fprintf(stderr, "%s: %s\n", argv[i], kavelu::display_error(document.error()).c_str());
            status = 1;
            continue;
        }
        auto info = kavelu::filesystem::document_info(*document);
        std::printf("%s\n", kavelu::filesystem::document_info_to_json(info).dump().c_str());
    }
    return status;
}
