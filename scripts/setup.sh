#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test kelvo.
# Quick and silent when everything is there: apt runs only for missing packages.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  qtbase5-dev qtscript5-dev qttools5-dev qttools5-dev-tools libqt5svg5-dev
  libssl-dev openssl
  libjemalloc-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  xvfb xauth
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # Node may come from another repository under the same command names.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The independent OPC UA peer, pinned by its lock file.
peer="$top/tests/peer"
if [[ -f $peer/package-lock.json ]]; then
  stamp="$peer/node_modules/.kelvo-lock"
  if [[ ! -f $stamp ]] || ! cmp -s "$peer/package-lock.json" "$stamp"; then
    echo "setup: installing the OPC UA peer (npm ci)"
    (cd "$peer" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$peer/package-lock.json" "$stamp"
  fi
fi
