# The program's version, written once in VERSION at the top of the tree: the engine
# reads it here, the front end's build (ui/src/version.ts) and scripts/package read the
# same file, so the settings' footer, the update check and the package all name one
# version. Changing the file configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION KAVELU_VERSION LIMIT_COUNT 1)
string(STRIP "${KAVELU_VERSION}" KAVELU_VERSION)
if(NOT KAVELU_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+(-[0-9A-Za-z.]+)?$")
  message(FATAL_ERROR "VERSION holds \"${KAVELU_VERSION}\", not a version such as 1.2.3 or 1.2.3-rc.1")
endif()
set(kavelu_version_header "// Written by cmake/Version.cmake from VERSION.
#pragma once
#include <string_view>
inline constexpr std::string_view BuildProductVersion = \"${KAVELU_VERSION}\";
")
# Written only when it changes, so a configure run rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/product_version.h CONTENT "${kavelu_version_header}" @ONLY)
