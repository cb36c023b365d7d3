# Shared build helpers: warnings for our own targets, the host's private libraries, and one way
# to declare tests and benchmarks so the scripts can find them (all_tests, concurrency_tests).

function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

add_custom_target(all_tests)
add_custom_target(concurrency_tests)

# The host's own sources find each other under host/src; nothing outside the host may, so the
# folder is private to every host library and the only way in is host/include.
set(KIV_HOST_INTERNAL_DIR "${CMAKE_SOURCE_DIR}/host/src")

# kiv_host_library(name sources...): one of the host's private libraries.
function(kiv_host_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PRIVATE "${KIV_HOST_INTERNAL_DIR}")
  target_link_libraries(${name} PUBLIC host_api)
  kiv_warnings(${name})
endfunction()

# kiv_add_test(NAME n SOURCES ... LIBS ... [CONCURRENCY] [INTERNALS])
# CONCURRENCY marks a suite that the thread-sanitizer build also runs. INTERNALS lets a suite of
# the host's own read the host's private headers.
function(kiv_add_test)
  cmake_parse_arguments(T "CONCURRENCY;INTERNALS" "NAME" "SOURCES;LIBS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kiv_add_test(${T_NAME}): unexpected arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT KIV_BUILD_TESTS)
    message(FATAL_ERROR "${T_NAME}: test folders are added only when KIV_BUILD_TESTS is on")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_INTERNALS)
    target_include_directories(${T_NAME} PRIVATE "${KIV_HOST_INTERNAL_DIR}")
  endif()
  kiv_warnings(${T_NAME})
  # One label per suite: a list here would be split into separate property arguments.
  set(labels unit)
  if(T_CONCURRENCY)
    set(labels concurrency)
    add_dependencies(concurrency_tests ${T_NAME})
  endif()
  add_dependencies(all_tests ${T_NAME})
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
endfunction()

# kiv_add_bench(NAME n SOURCES ... LIBS ...)
function(kiv_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  kiv_warnings(${B_NAME})
endfunction()

# The shell's folders under shell/src form a tree of areas, the base at the bottom and the
# program's composition at the top. An area's headers are included as "<area>/file.hpp" from an
# include root of its own that holds only its folder (a link in the build tree). The root is
# handed on only to the targets that link the area, so an area sees the headers of the areas it
# uses and of no other: an include back up the tree does not compile.

# kiv_shell_include_root(area out_var): makes the area's include root and names it.
function(kiv_shell_include_root area out_var)
  set(root "${CMAKE_BINARY_DIR}/shell/include/${area}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_SOURCE_DIR}/shell/src/${area}" "${root}/${area}" SYMBOLIC)
  set(${out_var} "${root}" PARENT_SCOPE)
endfunction()

# kiv_shell_area(NAME area [SOURCES ...] [USES area...] [LIBS ...]): the area's library
# shell_<area>, from its sources (header-only without), using the areas below it that it names.
function(kiv_shell_area)
  cmake_parse_arguments(A "" "NAME" "SOURCES;USES;LIBS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kiv_shell_area(${A_NAME}): unexpected arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  kiv_shell_include_root(${A_NAME} root)
  list(TRANSFORM A_USES PREPEND shell_)
  set(target shell_${A_NAME})
  if(A_SOURCES)
    list(TRANSFORM A_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/shell/src/${A_NAME}/")
    add_library(${target} STATIC ${A_SOURCES})
    target_include_directories(${target} PUBLIC "${root}")
    target_link_libraries(${target} PUBLIC host_api ${A_USES} ${A_LIBS})
    kiv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${root}")
    target_link_libraries(${target} INTERFACE host_api ${A_USES} ${A_LIBS})
  endif()
endfunction()

# Precompiled headers. nlohmann/json.hpp costs about 5 s of every translation unit that sees it,
# and most of ours do, through the host's public headers; GoogleTest and GoogleMock cost about
# 4 s of every test's. With GCC one precompiled copy per build serves every target: the program's
# from kiv_pch, the suites' (which add GoogleTest) from kiv_test_pch. Clang builds (fuzz) take
# none. A copy serves only flags that define the same macros, and Threads::Threads gives some
# targets -pthread (which defines _REENTRANT): so the copies and every target that takes one are
# compiled with it.
option(KIV_PRECOMPILE "Precompile the heaviest library headers once per build (GCC only)" ON)

function(kiv_all_targets dir out_var)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kiv_all_targets("${subdir}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

function(kiv_precompile_headers)
  if(NOT KIV_PRECOMPILE OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(common <algorithm> <chrono> <expected> <filesystem> <functional> <map> <memory> <mutex>
             <optional> <string> <string_view> <vector> <nlohmann/json.hpp>)
  # Written once: rewritten at every configure, it would be compiled again each time.
  set(source "${CMAKE_BINARY_DIR}/kiv_pch.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "")
  endif()
  add_library(kiv_pch STATIC "${source}")
  target_precompile_headers(kiv_pch PRIVATE ${common})
  kiv_warnings(kiv_pch)
  target_compile_options(kiv_pch PRIVATE -pthread)
  set(test_pch)
  if(KIV_BUILD_TESTS)
    add_library(kiv_test_pch STATIC "${source}")
    target_precompile_headers(kiv_test_pch PRIVATE ${common} <gmock/gmock.h> <gtest/gtest.h>)
    target_link_libraries(kiv_test_pch PRIVATE GTest::gtest GTest::gmock)
    kiv_warnings(kiv_test_pch)
    target_compile_options(kiv_test_pch PRIVATE -pthread)
    set(test_pch kiv_test_pch)
  endif()
  kiv_all_targets("${CMAKE_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    # Only our own compiled targets (kiv_warnings marks them), and not the copies themselves.
    if(target MATCHES "^kiv_(test_)?pch$" OR NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$"
       OR NOT "-Werror" IN_LIST options)
      continue()
    endif()
    target_compile_options(${target} PRIVATE -pthread)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(test_pch AND "GTest::gtest" IN_LIST libs)
      target_precompile_headers(${target} REUSE_FROM kiv_test_pch)
    else()
      target_precompile_headers(${target} REUSE_FROM kiv_pch)
    endif()
  endforeach()
endfunction()
