#!/bin/sh
# Runs a program on an X server of its own: Xvfb chooses a free display
# itself and names it when it is ready (-displayfd), so runs side by side
# never race for one display number as "xvfb-run -a" can.
#   xvfb.sh <screen WxHxD> <program> [argument...]
set -u
screen=$1
shift
dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
# Ready once it has written the display number; a deadline for a busy machine.
tries=0
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$server" 2>/dev/null || [ "$tries" -ge 600 ]; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.1
done
DISPLAY=:$(cat "$dir/display") "$@"
