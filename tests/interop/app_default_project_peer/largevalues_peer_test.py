#!/usr/bin/env python3
"""Runs the installed default server project unattended, as the main job does,
with a script of this folder (-f) that reads values of 4 MiB and 15 MiB from
the peer that sends its answers in chunks of 8 KB, the smallest legal size:
both come back whole.

  largevalues_peer_test.py <kelvo> <installed project dir> <peer dir> <work dir>
"""
import os
import sys
import unittest

import default_project_peer_test as project


class LargeValuesInSmallChunks(unittest.TestCase):
    def test_values_up_to_15_mib_come_back_whole(self):
        work = project.ARGS[3]
        run, _, _ = project.run_project(work, script="largevalues.js")
        output = project.read(os.path.join(work, "scriptoutput.txt"))
        details = f"stderr:\n{run.stderr}\nscript output:\n{output}"
        self.assertEqual(run.returncode, 0, details)
        for node, length in (("LargeByteString", 4 * 1024 * 1024), ("HugeByteString", 15 * 1024 * 1024)):
            with self.subTest(node=node):
                self.assertIn(f"Read ns=1;s=Kelvo.{node}: Good (0x00000000), {length} bytes", output, details)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    project.ARGS = [os.path.abspath(a) for a in sys.argv[1:5]]
    del sys.argv[1:5]
    unittest.main()
