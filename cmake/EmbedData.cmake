# Built-in data: every file under ui/data/ becomes part of the engine, found by its
# path under ui/data/ through kavelu::builtin_data() (src/text/builtin_data.h).
# Included from the top-level CMakeLists.txt; run again in script mode (-P) by the
# build to write the generated source whenever a data file changes.

if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE files RELATIVE ${DATA_DIR} ${DATA_DIR}/*)
  list(SORT files)
  set(arrays "")
  set(entries "")
  set(index 0)
  foreach(name ${files})
    file(READ ${DATA_DIR}/${name} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char data_${index}[] = { ${bytes} 0 };\n")
    string(APPEND entries "    { \"${name}\", data_${index}, ${size} },\n")
    math(EXPR index "${index} + 1")
  endforeach()
  file(WRITE ${OUTPUT}.new
"// Generated from ui/data by cmake/EmbedData.cmake; do not edit.
#include \"text/builtin_data.h\"

#include <cstddef>

namespace kavelu {

namespace {

${arrays}
struct Entry {
    std::string_view name;
    const unsigned char* data;
    std::size_t size;
};

const Entry Entries[] = {
${entries}    { {}, nullptr, 0 },
};

}

std::optional<std::string_view> builtin_data(std::string_view name)
{
    for (auto const& entry : Entries)
        if (entry.data && entry.name == name)
            return std::string_view(reinterpret_cast<const char*>(entry.data), entry.size);
    return std::nullopt;
}

}
")
  file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT}.new)
  return()
endif()

set(KAVELU_DATA_DIR ${CMAKE_SOURCE_DIR}/ui/data)
set(KAVELU_DATA_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_data.cpp)
file(GLOB_RECURSE KAVELU_DATA_FILES CONFIGURE_DEPENDS ${KAVELU_DATA_DIR}/*)
add_custom_command(
  OUTPUT ${KAVELU_DATA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DDATA_DIR=${KAVELU_DATA_DIR} -DOUTPUT=${KAVELU_DATA_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedData.cmake
  DEPENDS ${KAVELU_DATA_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedData.cmake
  COMMENT "Embedding ui/data"
  VERBATIM)
target_sources(kavelu_core PRIVATE ${KAVELU_DATA_SOURCE})
