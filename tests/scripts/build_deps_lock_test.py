#!/usr/bin/env python3
"""scripts/build-deps.sh says that it waits when another build holds its cache's lock (a second build
of the same cache otherwise sat silent for minutes).

  build_deps_lock_test.py SOURCE_DIR
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = ""


class BuildDepsLockTest(unittest.TestCase):
    def test_a_held_lock_is_said(self):
        with tempfile.TemporaryDirectory() as cache:
            lock_path = os.path.join(cache, ".lock-i686-w64-mingw32")
            with open(lock_path, "w") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                env = dict(os.environ, QV_DEPS_CACHE=cache)
                # Its own session: the script and what it starts end together below.
                proc = subprocess.Popen(["bash", os.path.join(SOURCE_DIR, "scripts", "build-deps.sh"), "i686"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        start_new_session=True)
                said = b""
                try:
                    deadline = time.monotonic() + 30
                    while b"\n" not in said.partition(b"waiting for")[2] and time.monotonic() < deadline:
                        ready, _, _ = select.select([proc.stderr], [], [], 0.5)
                        if ready:
                            chunk = os.read(proc.stderr.fileno(), 4096)
                            if not chunk:
                                break
                            said += chunk
                finally:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=30)
                    proc.stderr.close()
        self.assertIn(("[deps] waiting for another build of this cache to finish: it holds %s" % lock_path).encode(),
                      said)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
