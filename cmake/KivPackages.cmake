# Every library and tool the build needs, looked up once for the whole tree. A missing one stops
# the configure and names the Debian package that provides it (scripts/packages.txt lists them
# all), rather than leaving a smaller build behind.

function(_kiv_missing what debian)
  message(FATAL_ERROR "${what} not found: install the Debian package(s) ${debian} "
                      "(scripts/packages.txt lists everything the build needs)")
endfunction()

# kiv_require_modules(prefix "debian packages" module...): pkg-config modules as the imported
# target PkgConfig::<prefix>, seen by every folder.
function(kiv_require_modules prefix debian)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET GLOBAL ${ARGN})
  if(NOT ${prefix}_FOUND)
    _kiv_missing("${ARGN}" "${debian}")
  endif()
endfunction()

# kiv_require_package(name "debian packages" [find_package arguments...])
macro(kiv_require_package name debian)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    _kiv_missing("${name}" "${debian}")
  endif()
endmacro()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  _kiv_missing("pkg-config" "pkg-config")
endif()

kiv_require_package(Threads "build-essential")
kiv_require_package(nlohmann_json "nlohmann-json3-dev" 3)
# The asset embedder hashes with libcrypto; the update tests also speak TLS.
kiv_require_package(OpenSSL "libssl-dev" COMPONENTS SSL Crypto)
find_path(KIV_TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h)
if(NOT KIV_TOMLPLUSPLUS_INCLUDE_DIR)
  _kiv_missing("toml++/toml.h" "libtomlplusplus-dev")
endif()

kiv_require_modules(KIV_GLIB "libglib2.0-dev" glib-2.0 gobject-2.0)
kiv_require_modules(KIV_GIO "libglib2.0-dev" gio-2.0)
kiv_require_modules(KIV_BROTLIDEC "libbrotli-dev" libbrotlidec)
kiv_require_modules(KIV_BROTLIENC "libbrotli-dev" libbrotlienc)
kiv_require_modules(KIV_SODIUM "libsodium-dev" libsodium)
# The update service's HTTPS client; the web engine brings the same library.
kiv_require_modules(KIV_SOUP "libsoup-3.0-dev" libsoup-3.0)

if(KIV_BUILD_GTK)
  kiv_require_modules(KIV_GTK "libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev"
                      gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 dbusmenu-glib-0.4)
  # The chrome page's web-process module builds against WebKit's web-process API.
  kiv_require_modules(KIV_WEB_PROCESS "libwebkit2gtk-4.1-dev" webkit2gtk-web-extension-4.1)
  find_program(KIV_WINDRES x86_64-w64-mingw32-windres)
  if(NOT KIV_WINDRES)
    _kiv_missing("x86_64-w64-mingw32-windres (the Windows resource check)" "binutils-mingw-w64-x86-64")
  endif()
endif()

if(KIV_BUILD_TESTS)
  kiv_require_package(GTest "libgtest-dev libgmock-dev")
  kiv_require_modules(KIV_HTTPLIB "libcpp-httplib-dev" cpp-httplib)
  # The page API scripts' test runs in a DOM from the page's own packages.
  find_program(KIV_NODE node)
  if(NOT KIV_NODE)
    _kiv_missing("node" "nodejs")
  endif()
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/node_modules/jsdom/package.json")
    message(FATAL_ERROR "The tests need the page's Node packages (jsdom): run `npm ci` in ${CMAKE_SOURCE_DIR}")
  endif()
endif()

if(KIV_BUILD_BENCH)
  kiv_require_package(benchmark "libbenchmark-dev")
endif()

if(KIV_BUILD_PAGE)
  find_program(KIV_NPM npm)
  if(NOT KIV_NPM)
    _kiv_missing("npm" "nodejs npm")
  endif()
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/node_modules/.bin/vite")
    message(FATAL_ERROR "KIV_BUILD_PAGE builds the chrome page with its Node packages: run `npm ci` in "
                        "${CMAKE_SOURCE_DIR} (or configure with -DKIV_BUILD_PAGE=OFF and a built dist/)")
  endif()
endif()
