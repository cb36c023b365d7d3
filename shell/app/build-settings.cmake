# The values fixed when the program is built. This is the one place they are set; every
# part of the build that needs one of them reads it from here (C++ through the generated
# header kiv/build_settings.hpp).

set(KIV_WEB_DOMAIN "kiv.example" CACHE STRING "The maker's web domain (the hosted application lives on www.<domain>)")
set(KIV_HOSTING_APP_DOMAIN "cloudhost.example" CACHE STRING "The hosting platform's application domain")
set(KIV_UPDATE_ENDPOINT "https://download.${KIV_WEB_DOMAIN}/downloads/desktop/latest.json"
    CACHE STRING "Address of the release manifest")
set(KIV_UPDATE_PUBKEY_FILE "${CMAKE_CURRENT_LIST_DIR}/release-key.pub"
    CACHE FILEPATH "minisign public key file whose secret half signs the update packages")
# Empty in every build that ships: the update service then trusts the system's certificate store
# only. The end-to-end tests set it so the test build trusts just their own local update server.
set(KIV_UPDATE_TEST_CA_FILE "" CACHE FILEPATH
    "Test builds only: the CA certificate file the update service trusts instead of the system's store")
if(KIV_UPDATE_TEST_CA_FILE)
  message(WARNING "Update checks trust only ${KIV_UPDATE_TEST_CA_FILE}: a test build, not for release")
endif()

set(KIV_PRODUCT_NAME "KIV - ERP")
set(KIV_VERSION "0.1.3")
set(KIV_IDENTIFIER "com.kiv.desktop")
set(KIV_DEFAULT_HOME_URL "https://www.${KIV_WEB_DOMAIN}/app/dashboard")
set(KIV_PACKAGE_NAME "kiv-shell")
string(REPLACE "." "," KIV_VERSION_NUMERIC "${KIV_VERSION},0")  # the Windows resource's form
set(KIV_DEV_URL "http://localhost:1420/")
set(KIV_FRONTEND_DIST "../dist")
set(KIV_UPDATE_INSTALL_MODE "passive")

set(KIV_UPDATE_PUBKEY "")
if(EXISTS "${KIV_UPDATE_PUBKEY_FILE}")
  file(READ "${KIV_UPDATE_PUBKEY_FILE}" _kiv_pub_raw)
  # The build-time form is the Base64 of the whole minisign public-key file.
  string(REGEX REPLACE "\r" "" _kiv_pub_raw "${_kiv_pub_raw}")
  file(WRITE "${CMAKE_BINARY_DIR}/kiv_release_key.pub" "${_kiv_pub_raw}")
  execute_process(COMMAND base64 -w0 "${CMAKE_BINARY_DIR}/kiv_release_key.pub"
                  OUTPUT_VARIABLE KIV_UPDATE_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "=+$" "" KIV_UPDATE_PUBKEY "${KIV_UPDATE_PUBKEY}")
  # A minisign public-key file is a comment line and a key line; anything else is not a key.
  if(NOT _kiv_pub_raw MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+=*\n?$")
    message(FATAL_ERROR "${KIV_UPDATE_PUBKEY_FILE} is not a minisign public-key file")
  endif()
else()
  # Without it every update check would fail at run time: say so now.
  message(FATAL_ERROR "No update public key at ${KIV_UPDATE_PUBKEY_FILE}: set KIV_UPDATE_PUBKEY_FILE "
                      "to the minisign public-key file of the release signing key")
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/kiv/build_settings.hpp" @ONLY)
add_library(kiv_build_settings INTERFACE)
target_include_directories(kiv_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")
