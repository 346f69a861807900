#!/usr/bin/env bash
# Configures and builds one build tree: build.sh <dir> [cmake options...]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$1; shift
jobs=${KELVO_JOBS:-$(nproc)}
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
if [[ ! -f $top/$dir/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$top/$dir" "${generator[@]}" "$@" >/dev/null
else
  cmake -S "$top" -B "$top/$dir" "$@" >/dev/null
fi
cmake --build "$top/$dir" -j "$jobs"
