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
