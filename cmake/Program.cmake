# The desktop program: the entry file, the Linux platform layer, the embedded front
# end and the engine.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedAssets.cmake)
file(GLOB_RECURSE KAVELU_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_executable(kavelu ${CMAKE_SOURCE_DIR}/src/main.cpp ${KAVELU_PLATFORM_SOURCES} ${KAVELU_WEBUI_ASSETS})
target_link_libraries(kavelu PRIVATE kavelu_core kavelu::desktop_deps)
kavelu_warnings(kavelu)

# What `cmake --install` puts where a system looks: the program, its desktop entry,
# its entry for software centres and its icon, as a scalable drawing and rendered at
# the sizes desktops ask for. An installed program finds its entry beside it and
# writes none of its own.
include(GNUInstallDirs)
set(KAVELU_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(KAVELU_ICON ${KAVELU_PACKAGING_DIR}/ai.kavelu.markdown.svg)
install(TARGETS kavelu RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KAVELU_PACKAGING_DIR}/ai.kavelu.markdown.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KAVELU_PACKAGING_DIR}/ai.kavelu.markdown.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KAVELU_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(KAVELU_RSVG_CONVERT rsvg-convert REQUIRED)
set(KAVELU_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/ai.kavelu.markdown.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${KAVELU_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${KAVELU_ICON}
    DEPENDS ${KAVELU_ICON} VERBATIM)
  list(APPEND KAVELU_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(kavelu_icons ALL DEPENDS ${KAVELU_ICON_PNGS})
