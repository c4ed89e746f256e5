# The update service of this build: the address of its release manifest and the
# minisign public key (its Base64 line) packages are checked with. Both empty make a
# development build, whose update checks answer "devBuild"; the environment's
# KAVELU_UPDATE_ENDPOINT and KAVELU_UPDATE_PUBKEY replace them at run time.
set(KAVELU_UPDATE_ENDPOINT "" CACHE STRING "Address of the release manifest (latest.json) update checks read")
set(KAVELU_UPDATE_PUBKEY "" CACHE STRING "The minisign public key (Base64 line) update packages are verified with")
foreach(value KAVELU_UPDATE_ENDPOINT KAVELU_UPDATE_PUBKEY)
  if("${${value}}" MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "${value} may hold no quotes, backslashes or line breaks")
  endif()
endforeach()
set(kavelu_update_values "// Written by cmake/UpdateValues.cmake from the build's values.
#pragma once
#include <string_view>
inline constexpr std::string_view BuildUpdateEndpoint = \"${KAVELU_UPDATE_ENDPOINT}\";
inline constexpr std::string_view BuildUpdatePublicKey = \"${KAVELU_UPDATE_PUBKEY}\";
")
# Written only when it changes, so a configure run rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/update_build_values.h CONTENT "${kavelu_update_values}" @ONLY)
