#!/usr/bin/env bash
# The main job: installs what is missing, builds kelvo, and runs the installed
# default server project unattended against a local sample OPC UA server (the
# node-opcua peer of tests/peer), on a copy of the project in the build tree.
# Prints where the results and the script output are and returns kelvo's exit
# code: 0 nothing worse than passed or logged, 1 a warning-class result,
# 255 (-1) an error.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release -- kelvo_program

run="$build/run"
project="$run/default"
peer="$run/peer"
results="$run/results.xml"
output="$run/scriptoutput.txt"

# A fresh copy each time: the installed project stays as it was built.
rm -rf "$project" "$results" "$output"
mkdir -p "$run"
cp -r "$build/ServerProjects/default" "$project"

stop_peer() { python3 "$top/tests/peer/peer_fixture.py" stop --out "$peer" >/dev/null 2>&1 || true; }
trap stop_peer EXIT
python3 "$top/tests/peer/peer_fixture.py" start --out "$peer" >/dev/null
url=$(cat "$peer/endpoint_url")

# The copy's "/Server Test/Server URL" names the sample server.
python3 "$top/tests/peer/point_project.py" "$project/default.zel.xml" "$url"

echo "run: the default server project against the sample server at $url"
set +e
XDG_CONFIG_HOME="$run/config" QT_QPA_PLATFORM=offscreen \
  "$build/kelvo" -h -c -s "$project/default.zel.xml" -r "$results" -o "$output"
status=$?
set -e
echo "run: results:       $results"
echo "run: script output: $output"
echo "run: kelvo exit code $status"
exit $status
