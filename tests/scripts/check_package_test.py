#!/usr/bin/env python3
"""scripts/check-package against packages of each compression method, a name that leads out of the
game folder, names not marked UTF-8 (from the zip command itself) and a damaged entry.

  check_package_test.py SOURCE_DIR
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

SOURCE_DIR = ""


def make(path, method, entries):
    with zipfile.ZipFile(path, "w", compression=method) as z:
        for name, data in entries:
            z.writestr(name, data)


def replace_name(path, old, new):
    """Writes another name of the same length over an entry's name in both its headers (the CRC does not
    cover names): what an archiver that writes a code page's bytes without a mark leaves."""
    with open(path, "rb") as fh:
        data = fh.read()
    assert len(old) == len(new) and data.count(old) == 2
    with open(path, "wb") as fh:
        fh.write(data.replace(old, new))


def unicode_path(stored, name):
    """A Unicode path extra field (0x7075) for the stored name, giving name."""
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored)) + name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(data)) + data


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

    def test_names_not_marked_utf8(self):
        """Info-ZIP's zip writes UTF-8 names without a mark; every such name is named, the ASCII ones
        are not, and a name marked by the flag or a Unicode path field is fine."""
        self.assertTrue(shutil.which("zip"), "the zip command (scripts/setup.sh installs it)")
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "game")
            names = ["données/énigme.txt", "数据/关卡一.txt", "Ärger.ini", "readme.txt"]
            for name in names:
                os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
                with open(os.path.join(src, name), "w") as fh:
                    fh.write(name)
            zipped = os.path.join(tmp, "zipped.zip")
            subprocess.run(["zip", "-qr", zipped, "."], cwd=src, check=True, timeout=60)
            code, out = self.run_check(zipped)
            self.assertEqual(code, 1, out)
            for name in ["données/", "données/énigme.txt", "数据/", "数据/关卡一.txt", "Ärger.ini"]:
                self.assertIn("%s: %s: its name is UTF-8 but not marked so" % (zipped, name), out)
            self.assertNotIn("readme.txt", out)
            self.assertIn("7-Zip with -tzip -mcu=on", out)

            code_page = os.path.join(tmp, "code_page.zip")
            make(code_page, zipfile.ZIP_DEFLATED, [("Xrger.ini", b"x")])
            replace_name(code_page, b"Xrger.ini", "Ärger.ini".encode("cp1252"))
            code, out = self.run_check(code_page)
            self.assertEqual(code, 1, out)
            self.assertIn("\\xc4rger.ini: its name is in a code page, not UTF-8, and not marked", out)

            marked = os.path.join(tmp, "marked.zip")
            make(marked, zipfile.ZIP_DEFLATED, [(name, b"x") for name in names])
            oem = "données.txt".encode("cp850")
            for case, stored_for in (("field.zip", oem), ("stale.zip", b"other name")):
                with zipfile.ZipFile(os.path.join(tmp, case), "w") as z:
                    info = zipfile.ZipInfo("Xonn.es.txt")
                    info.extra = unicode_path(stored_for, "données.txt")
                    z.writestr(info, b"x")
                replace_name(os.path.join(tmp, case), b"Xonn.es.txt", oem)
            for case, expected in (("marked.zip", 0), ("field.zip", 0), ("stale.zip", 1)):
                with self.subTest(case=case):
                    code, out = self.run_check(os.path.join(tmp, case) if case != "marked.zip" else marked)
                    self.assertEqual(code, expected, out)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
