# The Umm al-Qura month table of the Hijri dates (src/conversion/template/hijri.cpp),
# written into the build tree from ICU's islamic-umalqura calendar by a small
# generator; no table is kept in the repository.
add_executable(umalqura-table ${CMAKE_SOURCE_DIR}/scripts/umalqura-table.cpp)
target_link_libraries(umalqura-table PRIVATE PkgConfig::ICU)
set(KAVELU_UMALQURA_TABLE ${CMAKE_BINARY_DIR}/generated/umalqura_table.inc)
add_custom_command(
  OUTPUT ${KAVELU_UMALQURA_TABLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  # ICU keeps its caches until exit; the sanitizer build must not count them as leaks.
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:umalqura-table> ${KAVELU_UMALQURA_TABLE}
  DEPENDS umalqura-table
  COMMENT "Writing the Umm al-Qura month table from ICU"
  VERBATIM)
target_sources(kavelu_core PRIVATE ${KAVELU_UMALQURA_TABLE})
