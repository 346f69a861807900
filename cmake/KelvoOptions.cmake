# Build options shared by every target.
option(KELVO_STACK_ONLY "Build only the OPC UA stack and its tests (no Qt)" OFF)
option(KELVO_BUILD_TESTS "Build the tests" ON)
option(KELVO_BUILD_BENCH "Build the benchmarks" ON)
option(KELVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KELVO_TSAN "Build with ThreadSanitizer" OFF)
option(KELVO_FUZZ "Build the libFuzzer targets too (needs clang; implies KELVO_SANITIZE)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The fuzz targets link the very libraries the tests run, so one sanitizer
# tree serves both: the code is compiled once, with libFuzzer's coverage
# hooks, which the sanitizer runtime answers with no-ops in the tests.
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
  set(KELVO_SANITIZERS address,undefined)
  if(KELVO_FUZZ)
    set(KELVO_SANITIZERS fuzzer-no-link,${KELVO_SANITIZERS})
  endif()
  add_compile_options(-fsanitize=${KELVO_SANITIZERS} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every test program links the whole application; with the debug
# information copied into each one the build tree outgrows small CI disks.
# Split DWARF leaves it once beside the objects and makes links faster. A
# sanitizer report needs no more than line tables, which keep its objects
# and links small as well.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(KELVO_SANITIZE)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-gline-tables-only>")
    else()
      add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-g1>")
    endif()
  elseif(NOT KELVO_TSAN)
    add_compile_options("$<$<CONFIG:RelWithDebInfo,Debug>:-gsplit-dwarf>")
  endif()
endif()

set(KELVO_C_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(KELVO_CXX_WARNINGS -Wall -Wextra -Wno-unused-parameter)
