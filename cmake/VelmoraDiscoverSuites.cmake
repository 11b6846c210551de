# Script mode (cmake -P), run after a test program links: lists its tests and writes one ctest entry
# per GoogleTest suite (<prefix><Suite>, running --gtest_filter=<Suite>.*) into CTEST_FILE.
# Every test still runs and reports by name in the output; a suite shares one process start-up
# instead of paying one per test, which on two cores is most of the suite's time.
#
# Expects: TEST_EXECUTABLE, TEST_PREFIX, TEST_WORKING_DIR, CTEST_FILE, TEST_DISCOVERY_TIMEOUT,
# TEST_TIMEOUT (seconds for one test), TEST_ENVIRONMENT (a ;-list), TEST_OWN_PROCESS (Suite.Test names,
# or Suite.* for all of a suite, that run alone, each as the entry <prefix><Suite>.<Test>).

if(NOT EXISTS "${TEST_EXECUTABLE}")
  message(FATAL_ERROR "Test program does not exist: ${TEST_EXECUTABLE}")
endif()
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Brackets and semicolons cannot occur in suite or test names, only in the printed parameters.
string(REPLACE ";" "," output "${output}")
string(REPLACE "[" "(" output "${output}")
string(REPLACE "]" ")" output "${output}")
string(REPLACE "\n" ";" lines "${output}")

set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  ")
    if(suite STREQUAL "")
      continue()
    endif()
    string(STRIP "${line}" test)
    string(REGEX REPLACE " +#.*" "" test "${test}")
    if(NOT test MATCHES "^DISABLED_")
      math(EXPR count_${suite_key} "${count_${suite_key}} + 1")
      list(APPEND tests_${suite_key} "${test}")
    endif()
  elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" suite_key)
    if(NOT DEFINED count_${suite_key})
      set(count_${suite_key} 0)
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()

list(REMOVE_ITEM TEST_ENVIRONMENT "")

macro(velmora_suite_entry name filter timeout)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${timeout} ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
endmacro()

set(script "")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" suite_key)
  set(n ${count_${suite_key}})
  if(suite MATCHES "^DISABLED_" OR n EQUAL 0)
    continue()
  endif()
  set(filter "${suite}.*")
  set(alone "")
  foreach(test IN LISTS TEST_OWN_PROCESS)
    if(test STREQUAL "${suite}.*")
      list(REMOVE_ITEM TEST_OWN_PROCESS "${test}")
      foreach(name IN LISTS tests_${suite_key})
        list(APPEND alone "${suite}.${name}")
      endforeach()
    elseif(test MATCHES "^(.*)\\.([^.]+)$" AND CMAKE_MATCH_1 STREQUAL suite)
      list(APPEND alone "${test}")
    endif()
  endforeach()
  if(alone)
    list(JOIN alone ":" excluded)
    string(APPEND filter ":-${excluded}")
    list(LENGTH alone n_alone)
    math(EXPR n "${n} - ${n_alone}")
    foreach(test IN LISTS alone)
      list(REMOVE_ITEM TEST_OWN_PROCESS "${test}")
      velmora_suite_entry("${TEST_PREFIX}${test}" "${test}" ${TEST_TIMEOUT})
    endforeach()
  endif()
  if(n GREATER 0)
    # One test keeps its own limit; each further test in the suite adds a minute, far above what
    # any of them takes, so a hang still ends the run.
    math(EXPR timeout "${TEST_TIMEOUT} + 60 * (${n} - 1)")
    velmora_suite_entry("${TEST_PREFIX}${suite}" "${filter}" ${timeout})
  endif()
endforeach()
if(TEST_OWN_PROCESS)
  message(FATAL_ERROR "${TEST_EXECUTABLE} has no tests named ${TEST_OWN_PROCESS} (OWN_PROCESS)")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
