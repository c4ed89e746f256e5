#pragma once

#include <string>

namespace kavelu::filesystem {

/// A new random identifier (a version 4 UUID in lower case): documents, windows and
/// parking folders are named with one.
std::string new_document_id();

}
