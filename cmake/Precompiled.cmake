# Precompiled headers (KAVELU_PCH): the standard and library headers that most
# sources include, parsed once per target instead of once per source.
#
# Every header of a precompiled set is seen by every source of the target, so a
# source that forgets one of its includes still compiles with KAVELU_PCH=ON; the
# build without it (the default, and the sanitizer build) is the one that notices.
#
# KAVELU_PCH_LIBRARY_HEADERS adds library headers to the set; nlohmann/json.hpp only
# pays where most sources include it, which stops being true once headers keep to
# json_fwd.hpp.
set(KAVELU_PCH_STD_HEADERS
  <algorithm> <array> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <span> <string> <string_view> <utility> <variant> <vector>)
set(KAVELU_PCH_LIBRARY_HEADERS "" CACHE STRING
  "Library headers added to the precompiled set, e.g. <nlohmann/json.hpp>")

# One target's own precompiled header (for targets of many sources).
function(kavelu_precompile target)
  if(KAVELU_PCH)
    target_precompile_headers(${target} PRIVATE ${KAVELU_PCH_STD_HEADERS} ${KAVELU_PCH_LIBRARY_HEADERS})
  endif()
endfunction()

# The test programs share one precompiled header that also holds GoogleTest. It is
# built by kavelu_test_pch with exactly the test programs' flags and definitions
# (clang refuses a precompiled header made with other definitions); `settings` is
# the function that gives a target those flags.
function(kavelu_precompile_tests target settings)
  if(NOT KAVELU_PCH)
    return()
  endif()
  if(NOT TARGET kavelu_test_pch)
    set(stub ${CMAKE_BINARY_DIR}/generated/test_pch_stub.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// The holder of the test programs' precompiled header.\n")
    add_library(kavelu_test_pch OBJECT ${stub})
    cmake_language(CALL ${settings} kavelu_test_pch)
    target_precompile_headers(kavelu_test_pch PRIVATE
      ${KAVELU_PCH_STD_HEADERS} ${KAVELU_PCH_LIBRARY_HEADERS} <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM kavelu_test_pch)
endfunction()
