#!/usr/bin/env bash
# The main job: installs what is missing and builds kelvo.
# The unattended run of the default server project arrives with the script host;
# until then this builds the program and says so.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "run: kelvo is built at $top/build/kelvo; unattended project runs are not available yet."
