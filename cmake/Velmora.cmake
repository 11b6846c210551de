# Shared build helpers.

# Adds every direct subfolder of ROOT that has a CMakeLists.txt, in name order.
function(velmora_add_subdirectories root)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${root} ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${root}/${child}/CMakeLists.txt)
      add_subdirectory(${root}/${child})
    endif()
  endforeach()
endfunction()

# velmora_add_tests(<target> PREFIX <ctest prefix> SOURCES ... LIBS ...)
# One GoogleTest executable per library; test names carry the library's path as a prefix.
function(velmora_add_tests target)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} velmora_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
endfunction()

# velmora_add_benchmark(<target> SOURCES ... LIBS ...): built, never run by the test suite.
function(velmora_add_benchmark target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()
