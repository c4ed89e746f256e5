/*
 * Takes the parent folder of the document's path, else its asset folder: "a.md" has no parent, and
 * "/" is its own.
 */
#include "assets/base_folder.h"

#include "documents/image_path.h"

namespace kavelu::assets {

std::filesystem::path base_folder(const Engine& engine, const filesystem::Document& document)
{
    if (document.path) {
        std::filesystem::path path(*document.path);
        if (path.has_parent_path() && path.parent_path() != path)
            return path.parent_path();
    }
    return assets_folder(engine, document.id);
}

}
