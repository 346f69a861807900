#!/usr/bin/env bash
# Screenshots of what a new user meets first, for a person to look at (run by
# hand, not in CI): the main window with a dock dragged wider and again after
# a restart, the default server project after a run and after a failing run,
# the settings' Help page, the settings dialog with the server browser on the
# node-opcua peer's address space, the script debugger, and the client trace
# with details.
# Runs the real window under Xvfb (1600x1000) with a window manager when one
# is installed (openbox), on copies of the installed default projects.
#
#     scripts/screenshots.sh [build dir]    (default: build)
#
# The pictures land in <build dir>/screenshots.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
out="$build/screenshots"
work="$build/screenshots-work"

cmake --build "$build" --target kelvo_program kelvo_screenshots -j "${KELVO_JOBS:-2}"

rm -rf "$work" "$out"
mkdir -p "$work" "$out"
cp -r "$build/ServerProjects/default" "$work/server"
cp -r "$build/ClientProjects/default" "$work/client"
server_script=$(find "$work/server/maintree" -name '001.js' | sort | head -n 1)

stop_peer() { python3 "$top/tests/peer/peer_fixture.py" stop --out "$work/peer" >/dev/null 2>&1 || true; }
trap stop_peer EXIT
python3 "$top/tests/peer/peer_fixture.py" start --out "$work/peer" >/dev/null
peer_url=$(cat "$work/peer/endpoint_url")
# The browser's own certificate, and the peer's one trusted, in the server
# project's PKI folders its settings name.
pki="$work/server/PKI"
mkdir -p "$pki/CA/certs" "$pki/CA/crl" "$pki/own/certs" "$pki/own/private"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -sha256 -subj "/CN=kelvo screenshots/O=kelvo" \
  -addext "subjectAltName=URI:urn:kelvo:screenshots,DNS:localhost" -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment" \
  -addext "extendedKeyUsage=serverAuth,clientAuth" \
  -keyout "$pki/own/private/kelvo.pem" -outform DER -out "$pki/own/certs/kelvo.der" 2>/dev/null
openssl x509 -in "$(cat "$work/peer/server_certificate")" -outform DER -out "$pki/CA/certs/peer.der"
proxy_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
proxy_url="opc.tcp://127.0.0.1:$proxy_port"
echo "screenshots: peer at $peer_url, proxy at $proxy_url"

# The display's own session: a window manager frames and maximizes windows
# as on a desktop.
cat > "$work/session.sh" <<'SH'
#!/usr/bin/env bash
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi
"$@"
status=$?
[[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null
exit $status
SH
chmod +x "$work/session.sh"

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1600x1000x24' "$work/session.sh" \
  "$build/tests/kelvo_screenshots" "$out" "$work/server/default.zel.xml" "$server_script" \
  "$work/client/default.zel.xml" "$peer_url" "$proxy_url" "$top/tests/peer/proxy_client.js"
ls -1 "$out"
