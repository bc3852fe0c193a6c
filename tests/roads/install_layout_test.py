#!/usr/bin/env python3
"""The install that the build lays out (`cmake --install`) against docs/publishing.md's table of the
install (section 3): every row is laid out or named by the install as left to others, every line of
the install names a row, nothing else is laid out, and what is laid out is the build's own.

  install_layout_test.py SOURCE_DIR BUILD_DIR
"""

import filecmp
import os
import re
import sys
import tempfile
import unittest

SOURCE_DIR = ""
BUILD_DIR = ""


def install_rows():
    """The first cells of the table of docs/publishing.md's "## 3. The install" (before its first
    subsection), as written there ("res\\\\data\\\\init.dat", "game\\\\")."""
    with open(os.path.join(SOURCE_DIR, "docs", "publishing.md"), encoding="utf-8") as fh:
        text = fh.read()
    m = re.search(r"^## 3\. The install\n(.*?)(?=^#{2,3} )", text, re.M | re.S)
    return [cell for cell in re.findall(r"^\|\s*`([^`]+)`\s*\|", m.group(1), re.M)] if m else []


def files_below(top):
    found = set()
    for folder, _, files in os.walk(top):
        found.update(os.path.relpath(os.path.join(folder, f), top) for f in files)
    return found


class InstallLayoutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from common import install_built
        cls.tmp = tempfile.TemporaryDirectory()
        cls.inst = os.path.join(cls.tmp.name, "dravik")
        cls.left = {}
        for line in install_built(BUILD_DIR, cls.inst):
            path, _, to = line.partition(" is left to ")
            cls.left[path] = to
        cls.rows = install_rows()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def laid_out(self, row):
        return os.path.exists(os.path.join(self.inst, *row.rstrip("\\").split("\\")))

    def test_every_row_is_laid_out_or_left_to_someone(self):
        self.assertIn("res\\data\\init.dat", self.rows, "the table of the install was not read")
        for row in self.rows:
            with self.subTest(row=row):
                self.assertTrue(self.laid_out(row) or row in self.left, "neither laid out nor named by the install")
                self.assertFalse(self.laid_out(row) and row in self.left, "laid out and named as left")

    def test_every_line_names_a_row_and_says_to_whom(self):
        self.assertIn("res\\data\\custom.dat", self.left, "the install named nothing left")
        for path, to in self.left.items():
            with self.subTest(path=path):
                self.assertIn(path, self.rows)
                self.assertRegex(to, r"^the (publisher|game's maker|partner)\b")

    def test_nothing_else_is_laid_out(self):
        tops = {name + ("\\" if os.path.isdir(os.path.join(self.inst, name)) else "") for name in os.listdir(self.inst)}
        self.assertEqual(sorted(tops - set(self.rows)), [])
        self.assertEqual(os.listdir(os.path.join(self.inst, "res", "data")), [], "res\\data\\ is the publisher's")

    def test_the_programs_and_skins_are_the_builds(self):
        bin_dir = os.path.join(BUILD_DIR, "bin")
        self.assertTrue(filecmp.cmp(os.path.join(bin_dir, "qvLauncher.exe"), os.path.join(self.inst, "dravik.exe"),
                                    shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(bin_dir, "dravik_main.exe"),
                                    os.path.join(self.inst, "dravik_main.exe"), shallow=False))
        skins = os.path.join(SOURCE_DIR, "skins", "launcher")
        res = os.path.join(self.inst, "res")
        self.assertEqual(files_below(res), files_below(skins))
        for f in files_below(skins):
            self.assertTrue(filecmp.cmp(os.path.join(skins, f), os.path.join(res, f), shallow=False), f)


if __name__ == "__main__":
    SOURCE_DIR, BUILD_DIR = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    unittest.main(argv=[sys.argv[0], "-v"])
