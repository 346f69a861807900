#!/usr/bin/env python3
"""Starts and stops the OPC UA peer for the CTest fixture "peer".

  peer_fixture.py start --out DIR [--node NODE] [--timeout S] [--strict-timestamps]
                        [--buffers RECEIVE:SEND]
  peer_fixture.py stop --out DIR [--grace S]

"start" picks a free port on 127.0.0.1, starts node on the server.js beside
this script in the
background (its output goes to DIR/peer.log), waits for the ready line and
writes what tests need into DIR, one value a file without a line break:

  port                the TCP port on 127.0.0.1
  endpoint_url        e.g. opc.tcp://127.0.0.1:40123
  server_certificate  path of the peer's certificate (PEM)
  pid                 node's process id

With --strict-timestamps the peer refuses requests whose header carries no
time or one far off (BadInvalidTimestamp). With --buffers its Acknowledge
states those buffer sizes whatever the Hello asks, so it sends in chunks
of SEND bytes. The peer keeps its PKI in
DIR/state. "stop" sends SIGTERM to the recorded process, SIGKILL after the
grace time, and fails if the peer did not stop by itself, since a peer that
hangs on shutdown is a fault worth seeing.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

PEER_DIR = os.path.dirname(os.path.abspath(__file__))
SERVER_JS = os.path.join(PEER_DIR, "server.js")
INFO_FILES = ("port", "endpoint_url", "server_certificate", "pid")
PORT_ATTEMPTS = 5


def fail(message):
    print(f"peer: {message}", file=sys.stderr)
    sys.exit(1)


def write_info(out_dir, name, value):
    # Written aside and renamed, so a reader never sees half a value.
    path = os.path.join(out_dir, name)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(value))
    os.replace(path + ".tmp", path)


def read_info(out_dir, name):
    try:
        with open(os.path.join(out_dir, name), encoding="utf-8") as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def check_installation():
    """The pinned node-opcua must be installed; say how to get it if not."""
    with open(os.path.join(PEER_DIR, "package.json"), encoding="utf-8") as f:
        wanted = json.load(f)["dependencies"]["node-opcua"]
    installed_file = os.path.join(PEER_DIR, "node_modules", "node-opcua", "package.json")
    if not os.path.isfile(installed_file):
        fail(f"node-opcua is not installed in {PEER_DIR}/node_modules: run scripts/setup.sh")
    with open(installed_file, encoding="utf-8") as f:
        installed = json.load(f)["version"]
    if installed != wanted:
        fail(f"node-opcua {installed} is installed but {wanted} is pinned: run scripts/setup.sh")


def process_state(pid):
    """The state letter of /proc/PID/stat, or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def is_alive(pid):
    # A zombie has stopped; whoever reaps it is not us.
    return process_state(pid) not in (None, "Z")


def is_our_peer(pid):
    """Only a node running this server.js may be signalled: a stale pid file
    can name a process id that has been reused since."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
    except (FileNotFoundError, ProcessLookupError):
        return False
    return SERVER_JS.encode() in args


def terminate(pid, grace):
    """SIGTERM, then SIGKILL after grace seconds. True if it stopped on SIGTERM."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return True
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if not is_alive(pid):
            return True
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        return True
    deadline = time.monotonic() + 10
    while is_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return False


def stop_recorded_peer(out_dir, grace):
    """Stops the peer named in out_dir/pid. Returns (had_one, stopped_cleanly)."""
    text = read_info(out_dir, "pid")
    for name in INFO_FILES:
        try:
            os.remove(os.path.join(out_dir, name))
        except FileNotFoundError:
            pass
    if not text or not text.isdigit():
        return False, True
    pid = int(text)
    if not is_alive(pid) or not is_our_peer(pid):
        return False, True
    return True, terminate(pid, grace)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def log_tail(log_path, lines=30):
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except FileNotFoundError:
        return ""


def wait_for_ready(process, log_path, timeout):
    """Returns (port, endpoint_url, certificate) once the ready line shows,
    None if node ended first. Fails on time-out."""
    deadline = time.monotonic() + timeout
    certificate = None
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # still being written: read it whole next time
                line = line.rstrip("\n")
                if line.startswith("kelvo-peer certificate "):
                    certificate = line[len("kelvo-peer certificate "):]
                elif line.startswith("kelvo-peer ready "):
                    fields = line.split()
                    if len(fields) == 4 and certificate:
                        return int(fields[2]), fields[3], certificate
                    fail(f"malformed ready line: {line!r}")
        if process.poll() is not None:
            return None
        time.sleep(0.1)
    terminate(process.pid, 5)
    fail(f"the peer did not get ready within {timeout} s; log:\n{log_tail(log_path)}")


def start(args):
    check_installation()
    node = shutil.which(args.node)
    if not node:
        fail(f"node not found ({args.node}): run scripts/setup.sh")
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)

    # A run that was interrupted may have left its peer behind.
    had_stale, _ = stop_recorded_peer(out_dir, 5)
    if had_stale:
        print("peer: stopped a peer left over from an earlier run")

    log_path = os.path.join(out_dir, "peer.log")
    state_dir = os.path.join(out_dir, "state")
    options = ["--strict-timestamps"] if args.strict_timestamps else []
    if args.buffers:
        options += ["--buffers", args.buffers]
    for attempt in range(1, PORT_ATTEMPTS + 1):
        port = free_port()
        with open(log_path, "w", encoding="utf-8") as log:
            process = subprocess.Popen(
                [node, "--security-revert=CVE-2023-46809", SERVER_JS,
                 str(port), "--state", state_dir] + options,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, close_fds=True)
        write_info(out_dir, "pid", process.pid)
        ready = wait_for_ready(process, log_path, args.timeout)
        if ready:
            ready_port, endpoint_url, certificate = ready
            if ready_port != port:
                terminate(process.pid, 5)
                fail(f"the peer reports port {ready_port}, expected {port}")
            write_info(out_dir, "port", port)
            write_info(out_dir, "endpoint_url", endpoint_url)
            write_info(out_dir, "server_certificate", certificate)
            print(f"peer: ready on {endpoint_url} (pid {process.pid}, log {log_path})")
            return
        log = log_tail(log_path)
        # Another program may have taken the port between our probe and node's bind.
        if "EADDRINUSE" in log and attempt < PORT_ATTEMPTS:
            print(f"peer: port {port} was taken, trying another")
            continue
        fail(f"the peer exited with {process.returncode} before it was ready; log:\n{log}")


def stop(args):
    out_dir = os.path.abspath(args.out)
    had_peer, clean = stop_recorded_peer(out_dir, args.grace)
    if not had_peer:
        print("peer: no peer was running")
    elif not clean:
        fail(f"the peer did not stop within {args.grace} s of SIGTERM and was killed; "
             f"log:\n{log_tail(os.path.join(out_dir, 'peer.log'))}")
    else:
        print("peer: stopped")


def main():
    parser = argparse.ArgumentParser(description="Start or stop the OPC UA peer.")
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("start")
    p.add_argument("--node", default="node")
    p.add_argument("--out", required=True)
    p.add_argument("--timeout", type=float, default=90)
    p.add_argument("--strict-timestamps", action="store_true",
                   help="refuse requests whose header timestamp is unset or far off")
    p.add_argument("--buffers", metavar="RECEIVE:SEND",
                   help="the buffer sizes the Acknowledge states, whatever the Hello asks")
    p = commands.add_parser("stop")
    p.add_argument("--out", required=True)
    p.add_argument("--grace", type=float, default=15)
    args = parser.parse_args()
    if args.command == "start":
        start(args)
    else:
        stop(args)


if __name__ == "__main__":
    main()
