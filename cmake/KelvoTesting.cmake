# kelvo_add_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>... [TIMEOUT <s>] [ENV <var=value>...] [FIXTURES <name>...])
# One test executable per area, registered with CTest test by test.
# FIXTURES peer starts the OPC UA peer first and defines KELVO_PEER_DIR for kelvopeer.h.
function(kelvo_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV;FIXTURES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The sanitizers make a test several times slower: its limit grows alike.
  if(KELVO_SANITIZE OR KELVO_TSAN)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  # kelvopeer.h reads the running peer's port, URL and certificate from here.
  if("peer" IN_LIST ARG_FIXTURES)
    if(NOT KELVO_PEER_DIR)
      message(FATAL_ERROR "${name} needs the peer fixture, but tests/peer is not configured")
    endif()
    target_compile_definitions(${name} PRIVATE KELVO_PEER_DIR="${KELVO_PEER_DIR}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES ${props})
  # The labels are set once the tests are known: discovery would split a
  # list of labels into further property names.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
