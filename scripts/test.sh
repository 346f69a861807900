#!/usr/bin/env bash
# Installs what is missing, builds kelvo and runs every test.
# Exits non-zero on the first failing stage.
#
# One tree, build-asan, holds the whole program, every test, the benchmarks
# (built to keep them compiling; their figures come from a plain tree) and
# the fuzz targets, compiled once by clang under AddressSanitizer and
# UndefinedBehaviorSanitizer. The stack's thread tests run once more in a
# stack-only ThreadSanitizer tree. scripts/run.sh keeps its plain tree,
# build/, of its own.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=${KELVO_JOBS:-$(nproc)}

"$top/scripts/setup.sh"

# A tree configured by another compiler (an older stack-only one) cannot be
# switched over: it is made anew.
if [[ -f build-asan/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
echo "== build under ASan and UBSan"
CC=clang CXX=clang++ "$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVO_STACK_ONLY=OFF -DKELVO_BUILD_TESTS=ON -DKELVO_FUZZ=ON
# The sanitizers' options and leak suppressions are compiled into each
# program (tests/sanitizers).
echo "== tests under ASan and UBSan"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600 -LE fuzz)

# Socket and thread tests once under ThreadSanitizer.
if grep -qs 'tsan' tests/unit/stack_*/CMakeLists.txt; then
  echo "== stack thread tests under TSan"
  "$top/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVO_STACK_ONLY=ON -DKELVO_TSAN=ON -DKELVO_BUILD_BENCH=OFF
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 -L tsan)
fi

# A short smoke run of every fuzz target.
echo "== fuzz smoke"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -L fuzz)

echo "== all tests passed"
