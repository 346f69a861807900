#!/usr/bin/env python3
"""Runs the installed default server project unattended, as the main job does,
against the peer that refuses requests without a current header timestamp:
every test case must reach the server and pass. With a NodeId setting empty
(not configured) or not a NodeId, the scripts that read it say so by the
setting's name. A script of this folder run in the project (-f) sends the
texts it left unset, copied or emptied as the server expects them.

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


INT32 = "/Server Test/NodeIds/Static/Scalar/Int32"


def run_project(work, settings=(), script=None):
    """Runs a fresh copy of the installed project pointed at the peer, with the
    settings given (only the script of this folder named, when one is); the
    run, its results and the peer's URL."""
    kelvo, installed, peer_dir, _ = ARGS
    url = read(os.path.join(peer_dir, "endpoint_url")).strip()
    project = os.path.join(work, "default")
    results = os.path.join(work, "results.xml")
    output = os.path.join(work, "scriptoutput.txt")
    # A fresh copy each run: the installed project stays as it was built.
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(installed, project)
    settings_file = os.path.join(project, "default.zel.xml")
    point_project.point(settings_file, url)
    for key, value in settings:
        point_project.set_setting(settings_file, key, value)
    files = []
    if script:
        shutil.copy(os.path.join(HERE, script), project)
        files = ["-f", script]

    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([kelvo, "-h", "-c", "-s", settings_file, "-r", results, "-o", output] + files,
                         env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=RUN_TIMEOUT_S)
    report = read(results) if os.path.exists(results) else "(no results)"
    return run, report, url


class DefaultServerProject(unittest.TestCase):
    def test_runs_green_against_a_server_that_checks_request_timestamps(self):
        run, report, url = run_project(ARGS[3])
        details = f"stderr:\n{run.stderr}\nresults:\n{report}"
        self.assertEqual(run.returncode, 0, details)
        self.assertNotIn("BadInvalidTimestamp", report, details)
        # What each test case logs once the server has answered it.
        for answered in ("The server returned ", "Anonymous session opened on " + url,
                         "Read ns=1;s=Kelvo.Int32: ", " variables in one request"):
            with self.subTest(log=answered):
                self.assertIn(answered, report, details)

    def test_a_nodeid_setting_not_configured_or_no_nodeid_is_named(self):
        cases = [
            # An empty NodeId is not configured: both reads of it skip,
            # naming it; the other variables are still read.
            ("", 1, "The setting " + INT32 + " is not configured",
             ["Read 3 variables in one request"]),
            # A text that is no NodeId is an error that names the setting.
            ("ns=1;x=Int32", 255, "The setting " + INT32 + " holds &quot;ns=1;x=Int32&quot;, which is no NodeId",
             ["Read 3 variables in one request"]),
            # A text the parser used to read in part (the server's current
            # time, i=2258, in place of the variable) is no NodeId either.
            ("ns=65536;i=2258", 255,
             "The setting " + INT32 + " holds &quot;ns=65536;i=2258&quot;, which is no NodeId",
             ["Read 3 variables in one request"]),
        ]
        for value, exit_code, finding, logs in cases:
            with self.subTest(value=value):
                run, report, _ = run_project(os.path.join(ARGS[3], "nodeid"), [(INT32, value)])
                details = f"stderr:\n{run.stderr}\nresults:\n{report}"
                self.assertEqual(run.returncode, exit_code, details)
                self.assertNotIn("TypeError", report + run.stderr, details)
                # 001.js and 002.js each read the setting.
                self.assertEqual(report.count(finding), 2, details)
                for log in logs:
                    self.assertIn(log, report, details)

    def test_texts_a_script_left_unset_copied_or_emptied_go_out_null(self):
        # An IndexRange sent as an empty string in place of a null one makes
        # the server read no values and refuse the write.
        work = os.path.join(ARGS[3], "indexranges")
        run, _, _ = run_project(work, script="indexranges.js")
        output = read(os.path.join(work, "scriptoutput.txt"))
        details = f"stderr:\n{run.stderr}\nscript output:\n{output}"
        self.assertEqual(run.returncode, 0, details)
        for name in ("unset", "copied", "empty"):
            with self.subTest(indexRange=name):
                self.assertIn("IndexRange " + name + ": Good (0x00000000), 4 values", output, details)
        self.assertIn("Write of the copied IndexRange: Good (0x00000000)", output, details)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    ARGS = [os.path.abspath(a) for a in sys.argv[1:5]]
    del sys.argv[1:5]
    unittest.main()
