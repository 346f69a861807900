#!/usr/bin/env python3
"""Runs the installed default server project unattended, as the main job does,
against the peer that refuses requests without a current header timestamp:
every test case must reach the server and pass.

  default_project_peer_test.py <kelvo> <installed project dir> <peer dir> <work dir>
"""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "peer"))
import point_project  # noqa: E402

RUN_TIMEOUT_S = 240
ARGS = None


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class DefaultServerProject(unittest.TestCase):
    def test_runs_green_against_a_server_that_checks_request_timestamps(self):
        kelvo, installed, peer_dir, work = ARGS
        url = read(os.path.join(peer_dir, "endpoint_url")).strip()
        project = os.path.join(work, "default")
        results = os.path.join(work, "results.xml")
        output = os.path.join(work, "scriptoutput.txt")
        # A fresh copy each run: the installed project stays as it was built.
        shutil.rmtree(work, ignore_errors=True)
        shutil.copytree(installed, project)
        point_project.point(os.path.join(project, "default.zel.xml"), url)

        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([kelvo, "-h", "-c", "-s", os.path.join(project, "default.zel.xml"),
                              "-r", results, "-o", output],
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=RUN_TIMEOUT_S)
        report = read(results) if os.path.exists(results) else "(no results)"
        details = f"stderr:\n{run.stderr}\nresults:\n{report}"
        self.assertEqual(run.returncode, 0, details)
        self.assertNotIn("BadInvalidTimestamp", report, details)
        # What each test case logs once the server has answered it.
        for answered in ("The server returned ", "Anonymous session opened on " + url,
                         "Read ns=1;s=Kelvo.Int32: ", " variables in one request"):
            with self.subTest(log=answered):
                self.assertIn(answered, report, details)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    ARGS = [os.path.abspath(a) for a in sys.argv[1:5]]
    del sys.argv[1:5]
    unittest.main()
