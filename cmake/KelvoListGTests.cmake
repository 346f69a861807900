# Run at build time (cmake -P): lists the test suites of a GoogleTest
# program and how many tests each holds, as CMake code for the tests file
# written by kelvo_add_gtest.
#   -DTEST_PROGRAM=<path> -DLIST_FILE=<path> -DWORKING_DIRECTORY=<dir>
execute_process(COMMAND ${TEST_PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${LIST_FILE})
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# Suites start in the first column and end in a full stop; their tests are
# indented. A comment ("  # GetParam() = ...") may follow either.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(counts "")
set(suite "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "  *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    if(suite)
      list(APPEND suites "${suite}")
      list(APPEND counts ${count})
    endif()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(suite)
  list(APPEND suites "${suite}")
  list(APPEND counts ${count})
endif()
file(WRITE ${LIST_FILE} "set(kelvo_suites [==[${suites}]==])\nset(kelvo_suite_counts ${counts})\n")
