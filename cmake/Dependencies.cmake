# Every library the engine links, found once and gathered behind two interface
# targets: kavelu::engine_deps (no GUI) and kavelu::desktop_deps (GTK, WebKitGTK, X11).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
find_library(GIF_LIBRARY gif REQUIRED)
# Finishing a printed PDF without drawing its pages again: qpdf for its objects and
# content, cairo for the page numbers laid over it, fontconfig and HarfBuzz for the
# fonts whose text it carries.
pkg_check_modules(PDF REQUIRED IMPORTED_TARGET libqpdf cairo cairo-pdf fontconfig harfbuzz harfbuzz-subset)
# The freedesktop trash (g_file_trash) is a file operation of the engine itself.
pkg_check_modules(GIO_CORE REQUIRED IMPORTED_TARGET gio-2.0)

add_library(kavelu_engine_deps INTERFACE)
add_library(kavelu::engine_deps ALIAS kavelu_engine_deps)
# qpdf's handles as std::shared_ptr, without its transition warnings.
target_compile_definitions(kavelu_engine_deps INTERFACE POINTERHOLDER_TRANSITION=4)
target_link_libraries(kavelu_engine_deps INTERFACE
  nlohmann_json::nlohmann_json
  PkgConfig::SQLITE3 PkgConfig::ZSTD PkgConfig::ICU PkgConfig::UCHARDET PkgConfig::PCRE2
  PkgConfig::OPENSSL PkgConfig::CURL PkgConfig::GUMBO PkgConfig::PUGIXML PkgConfig::LIBZIP
  PkgConfig::ZLIB PkgConfig::SPNG PkgConfig::JPEG PkgConfig::WEBP PkgConfig::TIFF
  PkgConfig::SODIUM PkgConfig::UUID PkgConfig::PDF PkgConfig::GIO_CORE ${GIF_LIBRARY} Threads::Threads)

if(KAVELU_APP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xrandr xinerama xext)
  add_library(kavelu_desktop_deps INTERFACE)
  add_library(kavelu::desktop_deps ALIAS kavelu_desktop_deps)
  target_link_libraries(kavelu_desktop_deps INTERFACE
    PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::GIO PkgConfig::LIBSECRET PkgConfig::X11)
endif()
