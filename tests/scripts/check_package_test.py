#!/usr/bin/env python3
"""scripts/check-package against packages of each compression method, a name that leads out of the
game folder, names not marked UTF-8 (from the zip command itself), a damaged entry, and the table of
packages that the launcher's unpackers are held to as well (tests/packages/name_packages.py).

  check_package_test.py SOURCE_DIR
"""

import os
import re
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
        self.assertNotIn("Traceback", done.stderr)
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
        """Info-ZIP's zip writes UTF-8 names without a mark: the launcher installs them under their
        names, so they pass with a warning that names them (not the ASCII ones); a name in a code
        page does not pass, shown as its bytes; a name marked by the flag or a Unicode path field is
        fine."""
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
            self.assertEqual(code, 0, out)
            warning = re.search(r"warning: 5 names are UTF-8 but not marked so .*, the first (\S+): the launcher reads them "
                                r"as UTF-8", out)
            self.assertTrue(warning, out)
            self.assertIn(warning.group(1), ["données/", "données/énigme.txt", "数据/", "数据/关卡一.txt", "Ärger.ini"])
            self.assertNotIn("readme.txt", out)
            self.assertIn("7-Zip with -tzip -mcu=on", out)

            code_page = os.path.join(tmp, "code_page.zip")
            make(code_page, zipfile.ZIP_DEFLATED, [("Xrger.ini", b"x")])
            replace_name(code_page, b"Xrger.ini", "Ärger.ini".encode("cp1252"))
            code, out = self.run_check(code_page)
            self.assertEqual(code, 1, out)
            self.assertIn("\\xc4rger.ini: its name is in a code page, not UTF-8, and not marked", out)
            # A code page of two-byte letters: 0x95 0x5C is one letter in code page 932, not a folder.
            replace_name(code_page, b"\xc4rger.ini", b"\x95\x5cger.ini")
            code, out = self.run_check(code_page)
            self.assertEqual(code, 1, out)
            self.assertIn("\\x95\\x5cger.ini: its name is in a code page", out)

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

    def test_help_and_what_is_not_a_package(self):
        done = subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "check-package"), "--help"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("Exit status: 0 when the launcher installs every entry", done.stdout)
        self.assertEqual(self.run_check()[0], 2)
        self.assertEqual(self.run_check("--verbose", "x.zip")[0], 2)
        code, out = self.run_check(os.path.join(SOURCE_DIR, "no such package.zip"))
        self.assertEqual(code, 2, out)
        self.assertIn("install code -1", out)

    def test_the_table_of_packages(self):
        """Each package of the table: the exit status, the launcher's install code named (none for
        a package it installs), and each entry that lands elsewhere than at its own name said with
        where it lands (no such line for the others)."""
        sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "packages"))
        import name_packages
        with tempfile.TemporaryDirectory() as tmp:
            table = name_packages.main(tmp)
            for row in table:
                with self.subTest(package=row["package"], what=row["what"]):
                    code, out = self.run_check(os.path.join(tmp, row["package"]))
                    self.assertEqual(code, row["check"], out)
                    named = [int(c) for c in re.findall(r"(?:refused: .*|not a zip archive .*): install code (-?\d+)$", out,
                                                        re.M)]
                    self.assertEqual(named, [row["code"]] if row["code"] else [], out)
                    moved = [line for line in out.splitlines() if "makes this name" in line or "is one file with" in line]
                    self.assertEqual(len(moved), len(row["moves"]), out)
                    for (entry, landing), line in zip(row["moves"], moved):
                        self.assertIn("warning: %s" % entry, line)
                        self.assertTrue(line.endswith(" %s" % landing) or "name %s," % landing in line, line)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
