#!/usr/bin/env bash
# Installs what is missing, builds kelvo and runs every test.
# Exits non-zero on the first failing stage.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
jobs=${KELVO_JOBS:-$(nproc)}

"$top/scripts/setup.sh"

# One tree for the whole program under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, with libFuzzer's coverage hooks): every
# test runs in it, and so do the fuzz targets' smoke runs. The program's
# plain build is scripts/run.sh's.
echo "== build (ASan, UBSan, fuzz targets)"
CC=clang CXX=clang++ "$top/scripts/build.sh" build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_FUZZ=ON

# The two trees the later stages need are built meanwhile at the lowest
# priority: the tests wait on peers, pipes and timers much of the time, and
# the compiler takes only what they leave idle. First the stack-only
# ThreadSanitizer tree (only the test programs labelled tsan), then the main
# job's plain program as scripts/run.sh builds it. A process group of its own
# (to stop it whole), but not a session of its own: the scheduler shares the
# processor equally between sessions, whatever their niceness.
mkdir -p build-tsan
ahead_log="$top/build-tsan/built-ahead.log"
set -m
nice -n 19 bash -c 'set -euo pipefail
  "$1/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELVO_STACK_ONLY=ON -DKELVO_TSAN=ON \
    -DKELVO_BUILD_BENCH=OFF -- kelvo_tsan_tests
  "$1/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -- kelvo_program' _ "$top" >"$ahead_log" 2>&1 &
ahead=$!
set +m
trap 'kill -- "-$ahead" 2>/dev/null || true' EXIT

echo "== tests under ASan and UBSan"
(cd build-san && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 1800 -LE fuzz)
echo "== fuzz smoke"
(cd build-san && ctest --output-on-failure -j "$jobs" -L fuzz)

echo "== build (TSan stack tests, plain program)"
if ! wait "$ahead"; then
  cat "$ahead_log"
  exit 1
fi
tail -n 1 "$ahead_log"
trap - EXIT

echo "== stack thread tests under TSan"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
   ctest --output-on-failure -j "$jobs" --timeout 600 -L tsan)

# The main job as the README gives it: the plain program built with the
# system compiler, the default server project run against the sample server.
echo "== main job (scripts/run.sh)"
"$top/scripts/run.sh"

echo "== all tests passed"
