# Unity build (KAVELU_UNITY): the engine's sources, and each test program's, compiled
# a batch at a time, so the headers and the templates that many sources share (the
# record readers and writers, nlohmann::json, GoogleTest) are parsed and
# instantiated once per batch: from a clean tree the engine compiles in a third of
# the time. scripts/build and the sanitizer build of scripts/test turn it on; a
# build with it off compiles every engine source alone, which rebuilds less after
# an edit and keeps each source's includes honest. The test programs are batched in
# every build (KAVELU_UNITY_TESTS), 32 sources a batch: most programs compile as one
# or two batches, three fifths less compile time than one source at a time (two
# fifths in batches of 8), and an edit of a test file recompiles its batch in well
# under a minute.
#
# Sources whose file-local names meet another source's in one batch are compiled
# alone here; a new clash fails the unity build with a
# redefinition or an ambiguity and belongs on this list (or, better, gets a
# distinct name). The patterns match the end of a path, so that moving folders
# keeps them.
set(KAVELU_UNITY_ALONE
  # test helpers of the same name as another test file's (json, tab, gfm, read_file,
  # a `using` that meets a declaration)
  /payload_cases_test\\.cpp$ /request_test\\.cpp$ /journal_test\\.cpp$
  /window_requests_test\\.cpp$ /sample_letters_test\\.cpp$ /markdown_writer_test\\.cpp$
  /ai/proxy_peers_test\\.cpp$ /ai/settings_requests_test\\.cpp$
  # skip_whitespace, also the inline parser's
  /markdown/scanners\\.cpp$
  # stop, also the script counts'
  /text/thai_breaks\\.cpp$)

function(kavelu_unity target)
  if(NOT KAVELU_UNITY)
    return()
  endif()
  kavelu_unity_batches(${target} 8)
endfunction()

# The test programs are compiled in batches in every build: their own includes
# matter less than the engine's, and GoogleTest's headers are most of their cost.
function(kavelu_unity_tests target)
  if(NOT KAVELU_UNITY AND NOT KAVELU_UNITY_TESTS)
    return()
  endif()
  kavelu_unity_batches(${target} 32)
endfunction()

function(kavelu_unity_batches target size)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
  # GCC takes a batch's included sources for headers and warns of every test fixture
  # in an unnamed namespace.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    foreach(pattern ${KAVELU_UNITY_ALONE})
      if(source MATCHES "${pattern}")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
