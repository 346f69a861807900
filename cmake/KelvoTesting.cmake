# kelvo_add_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>... [TIMEOUT <s>] [ENV <var=value>...] [FIXTURES <name>...])
# One test executable per area, registered with CTest test by test, or suite
# by suite where KELVO_TESTS_BY_SUITE is on.
# FIXTURES peer starts the OPC UA peer first and defines KELVO_PEER_DIR for kelvopeer.h.
function(kelvo_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(kelvo_tsan_tests ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The sanitizers make a test several times slower: its limit grows alike.
  if(KELVO_SANITIZE OR KELVO_TSAN)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  # kelvopeer.h reads the running peer's port, URL and certificate from here.
  if("peer" IN_LIST ARG_FIXTURES)
    if(NOT KELVO_PEER_DIR)
      message(FATAL_ERROR "${name} needs the peer fixture, but tests/peer is not configured")
    endif()
    target_compile_definitions(${name} PRIVATE KELVO_PEER_DIR="${KELVO_PEER_DIR}")
  endif()
  # Written whole into the files that register the tests, in both ways.
  set(list_props "LABELS [==[${ARG_LABELS}]==]")
  if(ARG_ENV)
    string(APPEND list_props " ENVIRONMENT [==[${ARG_ENV}]==]")
  endif()
  if(ARG_FIXTURES)
    string(APPEND list_props " FIXTURES_REQUIRED [==[${ARG_FIXTURES}]==]")
  endif()
  if(KELVO_TESTS_BY_SUITE)
    kelvo_register_gtest_suites(${name} TIMEOUT ${ARG_TIMEOUT} PROPERTIES_VARIABLE list_props)
    return()
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Properties that hold lists (labels, fixtures, environment) are set once
  # the tests are known: discovery would split a list into further property
  # names, and a test would then require only the first fixture it names.
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${list_props})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# One CTest test per test suite, named <program>/<suite>: where starting a
# test program costs much (the sanitizer trees), a process per test would
# spend more time starting than testing. The suites are listed after each
# build of the program; a suite's time limit is that of one test plus 20 s
# for each further test.
function(kelvo_register_gtest_suites name)
  # PROPERTIES_VARIABLE names the caller's variable that holds the tests'
  # list properties as written into a test file (a list passed as a value
  # would be split).
  cmake_parse_arguments(ARG "" "TIMEOUT;PROPERTIES_VARIABLE" "" ${ARGN})
  set(program ${CMAKE_BINARY_DIR}/tests/${name})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_PROGRAM=${program} -DLIST_FILE=${list_file}
            -DWORKING_DIRECTORY=${CMAKE_BINARY_DIR}/tests -P ${PROJECT_SOURCE_DIR}/cmake/KelvoListGTests.cmake
    VERBATIM)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  file(WRITE ${tests_file}
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "  foreach(suite count IN ZIP_LISTS kelvo_suites kelvo_suite_counts)\n"
    "    math(EXPR limit \"${ARG_TIMEOUT} + 20 * (\${count} - 1)\")\n"
    "    add_test(\"${name}/\${suite}\" [==[${program}]==] \"--gtest_filter=\${suite}.*\")\n"
    "    set_tests_properties(\"${name}/\${suite}\" PROPERTIES\n"
    "      WORKING_DIRECTORY [==[${CMAKE_BINARY_DIR}/tests]==] TIMEOUT \${limit} ${${ARG_PROPERTIES_VARIABLE}})\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${tests_file})
endfunction()
