#!/usr/bin/env bash
# Installs what is missing, builds kelvo and runs every test.
# Exits non-zero on the first failing stage.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=${KELVO_JOBS:-$(nproc)}

"$top/scripts/setup.sh"

echo "== build"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600)

# The stack once more under AddressSanitizer and UndefinedBehaviorSanitizer.
echo "== stack tests under ASan and UBSan"
"$top/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKELVO_STACK_ONLY=ON -DKELVO_SANITIZE=ON -DKELVO_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest --output-on-failure -j "$jobs" --timeout 600)

# Socket and thread tests once under ThreadSanitizer.
if grep -qs 'tsan' tests/unit/stack_*/CMakeLists.txt; then
  echo "== stack thread tests under TSan"
  "$top/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVO_STACK_ONLY=ON -DKELVO_TSAN=ON -DKELVO_BUILD_BENCH=OFF
  (cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j "$jobs" --timeout 600 -L tsan)
fi

# A short smoke run of every fuzz target.
if [[ -f tests/fuzz/CMakeLists.txt ]]; then
  echo "== fuzz smoke"
  CC=clang CXX=clang++ "$top/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=Debug -DKELVO_STACK_ONLY=ON -DKELVO_FUZZ=ON -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF
  (cd build-fuzz && ctest --output-on-failure -j "$jobs" --timeout 600 -L fuzz)
fi

echo "== all tests passed"
