# The desktop program: the entry file, the Linux platform layer, the embedded front
# end and the engine.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedAssets.cmake)
file(GLOB_RECURSE KAVELU_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_executable(kavelu ${CMAKE_SOURCE_DIR}/src/main.cpp ${KAVELU_PLATFORM_SOURCES} ${KAVELU_WEBUI_ASSETS})
target_link_libraries(kavelu PRIVATE kavelu_core kavelu::desktop_deps)
kavelu_warnings(kavelu)
