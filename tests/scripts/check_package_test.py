#!/usr/bin/env python3
"""scripts/check-package against packages of each compression method, a name that leads out of the
game folder and a damaged entry.

  check_package_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE_DIR = ""


def make(path, method, entries):
    with zipfile.ZipFile(path, "w", compression=method) as z:
        for name, data in entries:
            z.writestr(name, data)


class CheckPackageTest(unittest.TestCase):
    def run_check(self, *paths):
        done = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "check-package")] + list(paths),
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout

    def test_methods(self):
        entries = [("data/", b""), ("data/x.pak", b"game data " * 500)]
        cases = [(zipfile.ZIP_STORED, 0, None), (zipfile.ZIP_DEFLATED, 0, None),
                 (zipfile.ZIP_BZIP2, 1, "data/x.pak uses compression method 12 (bzip2)"),
                 (zipfile.ZIP_LZMA, 1, "data/x.pak uses compression method 14 (LZMA)")]
        with tempfile.TemporaryDirectory() as tmp:
            for method, code, line in cases:
                with self.subTest(method=method):
                    path = os.path.join(tmp, "m%d.zip" % method)
                    make(path, method, entries)
                    got, out = self.run_check(path)
                    self.assertEqual(got, code, out)
                    self.assertIn(line or "fine", out)

    def test_names_damage_and_no_archive(self):
        with tempfile.TemporaryDirectory() as tmp:
            out_of = os.path.join(tmp, "out.zip")
            make(out_of, zipfile.ZIP_DEFLATED, [("ok.txt", b"ok"), ("sub/../../evil.txt", b"x")])
            damaged = os.path.join(tmp, "damaged.zip")
            make(damaged, zipfile.ZIP_STORED, [("a.txt", b"the data of a")])
            with open(damaged, "r+b") as fh:
                data = fh.read()
                at = data.index(b"the data of a")
                fh.seek(at)
                fh.write(b"THE")
            plain = os.path.join(tmp, "plain.zip")
            with open(plain, "w") as fh:
                fh.write("not a zip")
            code, out = self.run_check(out_of)
            self.assertEqual((code, "sub/../../evil.txt leads out of the game folder" in out), (1, True), out)
            code, out = self.run_check(damaged)
            self.assertEqual((code, "a.txt fails its CRC" in out), (1, True), out)
            code, out = self.run_check(plain)
            self.assertEqual(code, 2, out)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
