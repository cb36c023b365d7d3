# The values fixed when the program is built. This is the one place they are set; every
# part of the build that needs one of them reads it from here (C++ through the generated
# headers kiv/build_settings.hpp and, for the updater's values, kiv/update_build_settings.hpp).

set(KIV_WEB_DOMAIN "kiv.example" CACHE STRING "The maker's web domain (the hosted application lives on www.<domain>)")
set(KIV_HOSTING_APP_DOMAIN "cloudhost.example" CACHE STRING "The hosting platform's application domain")
set(KIV_UPDATE_ENDPOINT "https://download.${KIV_WEB_DOMAIN}/downloads/desktop/latest.json"
    CACHE STRING "Address of the release manifest")
set(KIV_UPDATE_PUBKEY_FILE "${CMAKE_CURRENT_LIST_DIR}/release-key.pub"
    CACHE FILEPATH "minisign public key file whose secret half signs the update packages")
# Empty in every build that ships: the update service then trusts the system's certificate store
# only. A test build against a server of its own sets it so it trusts just that server.
set(KIV_UPDATE_TEST_CA_FILE "" CACHE FILEPATH
    "Test builds only: the CA certificate file the update service trusts instead of the system's store")
if(KIV_UPDATE_TEST_CA_FILE)
  message(WARNING "Update checks trust only ${KIV_UPDATE_TEST_CA_FILE}: a test build, not for release")
endif()

# The end-to-end tests' update test program, kiv-desktop-update-test: the same build with the
# updater's three values of a local release server. Set all three or none; kiv-desktop keeps the
# values above either way. The e2e suite sets them for its run and clears them again.
set(KIV_E2E_UPDATE_ENDPOINT "" CACHE STRING "Update test program only: address of the test release manifest")
set(KIV_E2E_UPDATE_PUBKEY_FILE "" CACHE FILEPATH
    "Update test program only: minisign public key file of the test release signing key")
set(KIV_E2E_UPDATE_CA_FILE "" CACHE FILEPATH
    "Update test program only: the CA certificate file its update service trusts instead of the system's store")
set(KIV_UPDATE_TEST_PROGRAM OFF)
if(KIV_E2E_UPDATE_ENDPOINT OR KIV_E2E_UPDATE_PUBKEY_FILE OR KIV_E2E_UPDATE_CA_FILE)
  if(NOT (KIV_E2E_UPDATE_ENDPOINT AND KIV_E2E_UPDATE_PUBKEY_FILE AND KIV_E2E_UPDATE_CA_FILE))
    message(FATAL_ERROR "The update test program needs KIV_E2E_UPDATE_ENDPOINT, KIV_E2E_UPDATE_PUBKEY_FILE "
                        "and KIV_E2E_UPDATE_CA_FILE together (clear all three for a build without it)")
  endif()
  # Their files live in the run's temporary folder: a cache that outlived its run names files
  # that are gone, and says how to leave it.
  foreach(file KIV_E2E_UPDATE_PUBKEY_FILE KIV_E2E_UPDATE_CA_FILE)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file} names ${${file}}, which does not exist: set the three KIV_E2E_UPDATE_* "
                          "values anew, or clear them with -U 'KIV_E2E_UPDATE_*'")
    endif()
  endforeach()
  message(WARNING "kiv-desktop-update-test's update checks trust only ${KIV_E2E_UPDATE_CA_FILE}: "
                  "a test program, not for release")
  set(KIV_UPDATE_TEST_PROGRAM ON)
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

# kiv_update_settings_header(DIR ENDPOINT PUBKEY_FILE PUBKEY_VARIABLE CA_FILE KEY_COPY): writes
# DIR/kiv/update_build_settings.hpp. PUBKEY_VARIABLE is the cache entry that named the key file,
# for the errors; KEY_COPY is where the key is copied to be encoded.
function(kiv_update_settings_header dir endpoint pubkey_file pubkey_variable ca_file key_copy)
  if(NOT EXISTS "${pubkey_file}")
    # Without it every update check would fail at run time: say so now.
    message(FATAL_ERROR "No update public key at ${pubkey_file}: set ${pubkey_variable} "
                        "to the minisign public-key file of the release signing key")
  endif()
  file(READ "${pubkey_file}" raw)
  # The build-time form is the Base64 of the whole minisign public-key file.
  string(REGEX REPLACE "\r" "" raw "${raw}")
  # A minisign public-key file is a comment line and a key line; anything else is not a key.
  if(NOT raw MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+=*\n?$")
    message(FATAL_ERROR "${pubkey_file} is not a minisign public-key file")
  endif()
  file(WRITE "${key_copy}" "${raw}")
  execute_process(COMMAND base64 -w0 "${key_copy}" OUTPUT_VARIABLE UPDATE_PUBKEY
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "=+$" "" UPDATE_PUBKEY "${UPDATE_PUBKEY}")
  set(UPDATE_ENDPOINT "${endpoint}")
  set(UPDATE_TEST_CA_FILE "${ca_file}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/update_build_settings.hpp.in"
                 "${dir}/kiv/update_build_settings.hpp" @ONLY)
endfunction()

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${CMAKE_BINARY_DIR}/generated/kiv/build_settings.hpp" @ONLY)
add_library(kiv_build_settings INTERFACE)
target_include_directories(kiv_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")

# The updater's values, each set in a folder of its own: shell/app/CMakeLists.txt compiles the
# one source that reads them once per set. The program's set lies beside kiv/build_settings.hpp,
# so the tests read the values that kiv-desktop was built with.
set(KIV_UPDATE_SETTINGS_DIR "${CMAKE_BINARY_DIR}/generated")
kiv_update_settings_header("${KIV_UPDATE_SETTINGS_DIR}" "${KIV_UPDATE_ENDPOINT}" "${KIV_UPDATE_PUBKEY_FILE}"
                           KIV_UPDATE_PUBKEY_FILE "${KIV_UPDATE_TEST_CA_FILE}" "${CMAKE_BINARY_DIR}/kiv_release_key.pub")
set(KIV_UPDATE_TEST_SETTINGS_DIR "${CMAKE_BINARY_DIR}/generated-update-test")
if(KIV_UPDATE_TEST_PROGRAM)
  kiv_update_settings_header("${KIV_UPDATE_TEST_SETTINGS_DIR}" "${KIV_E2E_UPDATE_ENDPOINT}"
                             "${KIV_E2E_UPDATE_PUBKEY_FILE}" KIV_E2E_UPDATE_PUBKEY_FILE "${KIV_E2E_UPDATE_CA_FILE}"
                             "${CMAKE_BINARY_DIR}/kiv_update_test_key.pub")
endif()
