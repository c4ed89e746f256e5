#pragma once

#include <filesystem>

#include "documents/document.h"
#include "engine.h"

namespace kavelu::assets {

/// The folder a document's relative picture links are read against: the folder of its
/// file, or for a document without one the folder of its id below the data folder's
/// "assets". Pictures are stored in "assets" inside it.
std::filesystem::path base_folder(const Engine& engine, const filesystem::Document& document);

}
