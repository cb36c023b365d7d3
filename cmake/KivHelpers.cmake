# Shared build helpers: warnings for our own targets, and one way to declare tests and
# benchmarks so the scripts can find them (all_tests, concurrency_tests).

function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

if(NOT TARGET all_tests)
  add_custom_target(all_tests)
  add_custom_target(concurrency_tests)
endif()

# kiv_add_test(NAME n SOURCES ... LIBS ... [CONCURRENCY])
# CONCURRENCY marks a suite that the thread-sanitizer build also runs.
function(kiv_add_test)
  cmake_parse_arguments(T "CONCURRENCY" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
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

# Adds every subfolder of `dir` that has a CMakeLists.txt, so each area owns its own build file.
function(kiv_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
