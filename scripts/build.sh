#!/usr/bin/env bash
# Configures and builds one build tree, or only the named targets of it:
# build.sh <dir> [cmake options...] [-- target...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$1; shift
options=() targets=()
while (($#)); do
  if [[ $1 == -- ]]; then shift; targets=("$@"); break; fi
  options+=("$1"); shift
done
jobs=${KELVO_JOBS:-$(nproc)}
# Paths below the checkout are hashed relative to it, so that another clone
# of the same sources on this machine builds from the same compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# A miss is hashed by the dependencies the compiler lists (-MD) rather than
# by running the preprocessor once more: a cold cache then costs the compile
# alone, not a tenth more.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ ! -f $top/$dir/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$top/$dir" "${generator[@]}" "${options[@]}" >/dev/null
else
  cmake -S "$top" -B "$top/$dir" "${options[@]}" >/dev/null
fi
cmake --build "$top/$dir" -j "$jobs" ${targets[@]:+--target "${targets[@]}"}
