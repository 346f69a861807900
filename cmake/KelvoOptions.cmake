# Build options shared by every target.
option(KELVO_STACK_ONLY "Build only the OPC UA stack and its tests (no Qt)" OFF)
option(KELVO_BUILD_TESTS "Build the tests" ON)
option(KELVO_BUILD_BENCH "Build the benchmarks" ON)
option(KELVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KELVO_TSAN "Build with ThreadSanitizer" OFF)
option(KELVO_FUZZ "Build the libFuzzer targets too (needs clang; implies KELVO_SANITIZE)" OFF)
# Sanitized programs are slow to start: there one process runs a whole suite.
if(KELVO_SANITIZE OR KELVO_TSAN OR KELVO_FUZZ)
  set(KELVO_TESTS_BY_SUITE_DEFAULT ON)
else()
  set(KELVO_TESTS_BY_SUITE_DEFAULT OFF)
endif()
option(KELVO_TESTS_BY_SUITE "Register each GoogleTest suite as one CTest test, not each test" ${KELVO_TESTS_BY_SUITE_DEFAULT})

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The fuzz targets link the very libraries the tests run, so one sanitizer
# tree serves both: the program's code is compiled once, with libFuzzer's
# coverage hooks (KELVO_FUZZ_COVERAGE, given to the program's own targets),
# which the sanitizer runtime answers with no-ops in the tests.
if(KELVO_FUZZ)
  if(NOT CMAKE_C_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KELVO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(KELVO_SANITIZE ON)
endif()
if(KELVO_SANITIZE AND KELVO_TSAN)
  message(FATAL_ERROR "KELVO_SANITIZE and KELVO_TSAN cannot be combined")
endif()

if(KELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # The sanitizers' own advice, and a quarter off the build.
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:-O1>")
  add_link_options(-fsanitize=address,undefined)
endif()
set(KELVO_FUZZ_COVERAGE "")
if(KELVO_FUZZ)
  set(KELVO_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()
if(KELVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every test program links the whole application; with the debug
# information copied into each one the build tree outgrows small CI disks.
# Split DWARF leaves it once beside the objects and makes links faster. A
# sanitizer report, of addresses or of threads, needs no more than line
# tables, which keep its objects, links and compiles small as well.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(KELVO_SANITIZE OR KELVO_TSAN)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-gline-tables-only>")
    else()
      add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-g1>")
    endif()
  else()
    add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-gsplit-dwarf>")
  endif()
endif()

# lld links the big test programs several times faster than the default
# linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KELVO_HAVE_LLD)
if(KELVO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(KELVO_C_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(KELVO_CXX_WARNINGS -Wall -Wextra -Wno-unused-parameter)
