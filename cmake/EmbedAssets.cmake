# The built front end (ui/dist, made first by scripts/build) becomes a generated table
# of zstd-compressed assets compiled into the program. Without ui/dist the table is
# empty and every page answers 404.
add_executable(kavelu_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(kavelu_embed_assets PRIVATE PkgConfig::ZSTD)

set(KAVELU_UI_DIST ${CMAKE_SOURCE_DIR}/ui/dist)
file(GLOB_RECURSE KAVELU_UI_DIST_FILES CONFIGURE_DEPENDS ${KAVELU_UI_DIST}/*)
set(KAVELU_WEBUI_ASSETS ${CMAKE_BINARY_DIR}/generated/webui_assets.cpp)
add_custom_command(
  OUTPUT ${KAVELU_WEBUI_ASSETS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kavelu_embed_assets ${KAVELU_UI_DIST} ${KAVELU_WEBUI_ASSETS}
  DEPENDS kavelu_embed_assets ${KAVELU_UI_DIST_FILES}
  COMMENT "Embedding the front end from ui/dist"
  VERBATIM)
