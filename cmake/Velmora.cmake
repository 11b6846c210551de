# Shared build helpers.

# A fuzzing build (clang) instruments every library for coverage and the sanitizers; only the
# fuzz_<name> programs link libFuzzer's driver.
option(VELMORA_FUZZ "Build the libFuzzer harnesses (clang) instead of their corpus replays" OFF)
if(VELMORA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Unity (jumbo) build: each target compiles its sources in batches, so the shared headers are parsed
# and the common templates instantiated once per batch instead of once per file. A source that
# cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION in its folder's CMakeLists.txt.
option(VELMORA_UNITY_BUILD "Compile each target's sources in unity batches" ON)
set(VELMORA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
if(VELMORA_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH_SIZE})
endif()
# A library with very many sources can take larger batches in the scripts' cold builds (the shared
# headers of app_document cost more than half of each batch: at 32 sources its build takes 40 %
# less). The test programs take the same batches: each of their files parses most of the headers of
# the libraries it tests, and they are compiled unoptimised, so the batch's parsing is most of its
# cost (a test program whose files define file-local helpers under the same names keeps the small
# batches: SMALL_UNITY_BATCHES). Developers' builds keep the small batches, where an edit recompiles
# one batch.
set(VELMORA_UNITY_BATCH_SIZE_LARGE "" CACHE STRING "Sources per unity batch of the libraries marked large")
function(velmora_large_unity_batches target)
  if(VELMORA_UNITY_BATCH_SIZE_LARGE)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH_SIZE_LARGE})
  endif()
endfunction()

# The scripts build with -O1: on two cores it saves a sixth of the build against -O2. The pixel loops
# of drawing and colour conversion keep the full optimiser through this option (scripts/test and
# scripts/run set it to -O2; the sanitizer builds leave it empty).
set(VELMORA_PIXEL_OPT "" CACHE STRING "Extra compile options for the drawing and colour libraries")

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

set(VELMORA_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Test processes: one per test (gtest_discover_tests) lets a single test be picked by its ctest name;
# one per suite (scripts/test) runs the same tests with a fraction of the process start-ups.
option(VELMORA_TEST_PER_SUITE "One ctest entry per GoogleTest suite instead of one per test" OFF)

# velmora_links_to(<out> <libraries> <wanted>): sets <out> to TRUE when one of <libraries> is
# <wanted> or links it, directly or through its dependencies (only targets defined so far).
function(velmora_links_to out libs wanted)
  set(seen "")
  set(todo ${libs})
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(lib STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(type ${lib} TYPE)
    set(deps "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} LINK_LIBRARIES)
    endif()
    get_target_property(interface_deps ${lib} INTERFACE_LINK_LIBRARIES)
    foreach(dep IN LISTS deps interface_deps)
      if(dep AND NOT dep MATCHES "-NOTFOUND$")
        list(APPEND todo "${dep}")
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# velmora_add_tests(<target> PREFIX <ctest prefix> SOURCES ... LIBS ... [OWN_PROCESS Suite.Test ...]
#                   [SMALL_UNITY_BATCHES])
# One GoogleTest executable per library; test names carry the library's path as a prefix.
# OWN_PROCESS names tests (Suite.Test, or Suite.* for a whole suite) that rely on a fresh process
# (loaded libraries, the seeded random generator, one application object per process): with one
# entry per suite they still get a process, and an entry, of their own.
function(velmora_add_tests target)
  cmake_parse_arguments(T "SMALL_UNITY_BATCHES" "PREFIX;TIMEOUT" "SOURCES;LIBS;ENV;OWN_PROCESS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${target} ${T_SOURCES})
  if(NOT T_SMALL_UNITY_BATCHES)
    velmora_large_unity_batches(${target})
  endif()
  target_link_libraries(${target} PRIVATE ${T_LIBS} velmora_testsupport GTest::gtest GTest::gmock)
  # Parsing the test framework's headers costs seconds per file, and precompiling them costs more:
  # one precompiled header (tests/support) serves every test program. It is valid only where the
  # code model matches, and Qt makes its users -fPIC, so every test program is. The programs over
  # the document parse its headers and Qt's in every batch as well: they share a larger one.
  target_compile_options(${target} PRIVATE -fPIC)
  velmora_links_to(over_document "${T_LIBS}" app_document)
  if(over_document AND TARGET velmora_testpch_document)
    target_precompile_headers(${target} REUSE_FROM velmora_testpch_document)
  else()
    target_precompile_headers(${target} REUSE_FROM velmora_testpch)
  endif()
  if(VELMORA_TEST_PER_SUITE)
    # The same listing as gtest_discover_tests, after the link, but one ctest entry per suite.
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    set(test_env QT_QPA_PLATFORM=offscreen ${T_ENV})
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS ${ctest_file}
      COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
              -D TEST_PREFIX=${T_PREFIX} -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
              -D CTEST_FILE=${ctest_file} -D TEST_DISCOVERY_TIMEOUT=120 -D TEST_TIMEOUT=${T_TIMEOUT}
              "-DTEST_ENVIRONMENT=${test_env}" "-DTEST_OWN_PROCESS=${T_OWN_PROCESS}"
              -P ${VELMORA_CMAKE_DIR}/VelmoraDiscoverSuites.cmake
      VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    file(WRITE ${include_file}
      "if(EXISTS \"${ctest_file}\")\n  include(\"${ctest_file}\")\nelse()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    gtest_discover_tests(${target}
      TEST_PREFIX "${T_PREFIX}"
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
  endif()
endfunction()

# velmora_add_benchmark(<target> SOURCES ... LIBS ...): built by the target "benchmarks" (not by
# the default one, which the test suite builds), run by hand.
if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()
function(velmora_add_benchmark target)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_dependencies(benchmarks ${target})
endfunction()

# velmora_add_fuzzer(<name> SOURCES ... LIBS ...)
# A harness defines LLVMFuzzerTestOneInput; its seeds live in fuzz/<name>/corpus/. The normal build
# links it with our replay main and replays the corpus as the ctest fuzz.<name>.ReplayCorpus; a tree
# configured with VELMORA_FUZZ=ON (clang) builds the libFuzzer program fuzz_<name> instead.
function(velmora_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/${name}/corpus)
  # Harnesses share helpers under fuzz/support/.
  set(support_include ${CMAKE_SOURCE_DIR}/fuzz)
  if(VELMORA_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    target_include_directories(fuzz_${name} PRIVATE ${support_include})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS "${name}=${corpus}")
  else()
    # Built by the target "fuzz_replays" rather than the default one: scripts/test replays the
    # corpora in its address-sanitizer pass and builds them here only when that pass is skipped.
    add_executable(fuzz_${name}_replay EXCLUDE_FROM_ALL ${F_SOURCES})
    add_dependencies(fuzz_replays fuzz_${name}_replay)
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_LIBS} velmora_fuzz_replay)
    target_include_directories(fuzz_${name}_replay PRIVATE ${support_include})
    add_test(NAME fuzz.${name}.ReplayCorpus COMMAND fuzz_${name}_replay ${corpus})
    set_tests_properties(fuzz.${name}.ReplayCorpus PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
