#!/usr/bin/env python3
"""The tables of the documents against the code they describe:

- the exit codes of docs/operating.md against the codes the two programs set or return;
- the init.dat keys of docs/publishing.md against the keys the run configuration reads
  (launcher/app/ChannelParams.cpp), with the defaults that the record itself gives.

  docs_tables_test.py SOURCE_DIR

An operator and a publisher read the tables, not the code: a code or key added, dropped or
changed on one side only turns this red.
"""

import os
import re
import sys
import unittest

SOURCE_DIR = ""


def read(*parts):
    with open(os.path.join(SOURCE_DIR, *parts), encoding="utf-8") as fh:
        return fh.read()


def strip_comments(text):
    """C++ text without its // and /* */ comments (string literals are left as they are)."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|("(?:\\.|[^"\\\n])*")', lambda m: m.group(1) or "", text, flags=re.S)


def function_body(text, signature):
    """The braces-delimited body of the function whose definition starts with signature."""
    at = text.find(signature)
    if at < 0:
        return ""
    start = text.find("{", at)
    depth, i = 0, start
    while i < len(text):
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        if depth == 0:
            return text[start:i + 1]
        i += 1
    return text[start:]


# What sets the launcher's exit code: the process-wide value (its initial value and assignments),
# the host operations that assign it, the partner-link windows' Fail(code, ...) and the named
# exit constants of the channels; and what the entry point returns.
LAUNCHER_SETTERS = [
    r"\bint\s+LauncherExitCode\s*=\s*(-?\d+)\s*;",
    r"\bLauncherExitCode\s*=\s*(-?\d+)\s*;",
    r"\bSet(?:Launcher)?ExitCode\(\s*(-?\d+)\s*\)",
    r"\bFail\(\s*(-?\d+)\s*,",
    r"\bconstexpr\s+int\s+kExit\w*\s*=\s*(-?\d+)\s*;",
]


def launcher_codes_in(text, entry_point=False):
    text = strip_comments(text)
    codes = set()
    for pattern in LAUNCHER_SETTERS:
        codes.update(int(c) for c in re.findall(pattern, text))
    if entry_point:
        codes.update(int(c) for c in re.findall(r"\breturn\s+(-?\d+)\s*;", function_body(text, "int LauncherMain(")))
    return codes


def launcher_codes():
    codes = set()
    top = os.path.join(SOURCE_DIR, "launcher")
    for folder, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in ("tests", "testing")]
        for f in files:
            if f.endswith((".cpp", ".h")):
                with open(os.path.join(folder, f), encoding="utf-8") as fh:
                    codes |= launcher_codes_in(fh.read(), entry_point=(f == "LauncherMain.cpp"))
    return codes


def loader_codes_in(text):
    enum = re.search(r"\benum\s+LoaderExitCode\s*\{([^}]*)\}", strip_comments(text))
    return {int(c) for c in re.findall(r"=\s*(-?\d+)", enum.group(1))} if enum else set()


def section(text, heading, level):
    """The text under a markdown heading up to the next heading of the same or a higher level."""
    m = re.search(r"^%s %s\n(.*?)(?=^#{1,%d} |\Z)" % ("#" * level, re.escape(heading), level), text, re.M | re.S)
    return m.group(1) if m else ""


def table_rows(text):
    """{first cell without its backticks: [the other cells]} of the table rows of a text."""
    rows = {}
    for line in text.splitlines():
        m = re.match(r"\|\s*`([^`]+)`\s*\|(.*)\|\s*$", line)
        if m:
            rows.setdefault(m.group(1), []).append([c.strip() for c in m.group(2).split("|")])
    return rows


def documented_exit_codes(program):
    rows = table_rows(section(section(read("docs", "operating.md"), "Exit codes", 2), program, 3))
    return {int(k): v for k, v in rows.items() if re.fullmatch(r"-?\d+", k)}, rows


def init_keys_in(text):
    """[(key, field)] of the keys the run configuration reads, in its order."""
    found = []
    for m in re.finditer(r'\b(take|isText)\("([a-z0-9_]+)"(?:\s*,\s*p\.(\w+))?', strip_comments(text)):
        key, field = m.group(2), m.group(3) or m.group(2)
        if key not in [k for k, _ in found]:
            found.append((key, field))
    return found


def field_initialisers(header):
    """{field: initial value as text} of the record's members that are given one."""
    text = strip_comments(header)
    values = {name: value for name, value in re.findall(r'\bstd::w?string\s+(\w+)\s*=\s*"([^"]*)"\s*;', text)}
    values.update(re.findall(r"\bint32_t\s+(\w+)\s*=\s*(-?\d+)\s*;", text))
    return values


class ExtractionTest(unittest.TestCase):
    """The forms in which the code states codes and keys."""

    def test_launcher_codes(self):
        source = '''
int LauncherExitCode = 999;
void A() { if (LauncherExitCode != 159) x(); if (LauncherExitCode == 7) y(); LauncherExitCode = 152; }
void B() { Host().SetExitCode(kExitPartnerLoginFailed); host.SetLauncherExitCode(8); Fail(154, L"x", false, p); }
void C() { Fail("text", " code"); return 150; }  // LauncherExitCode = 5;
constexpr int kExitPartnerLoginFailed = 159;
int LauncherMain(HINSTANCE h) {
    if (a) { return -2; }
    return LauncherExitCode;
}
int After() { return 42; }
'''
        self.assertEqual(launcher_codes_in(source, entry_point=True), {999, 152, 8, 154, 159, -2})

    def test_loader_codes(self):
        self.assertEqual(loader_codes_in("enum LoaderExitCode { kExitNormal = 0, kExitLost = 100 };\nenum X { a = 5 };"),
                         {0, 100})

    def test_init_keys(self):
        text = '''
    take("game_id", p.game_id);
    // take("commented", p.x);
    if (isText("collect_url")) { p.collect_url = root["collect_url"].asString(); }
    if (isText("bind_flag")) p.bind_flag = ParseLeadingInt(root["bind_flag"].asString());
    take("dunmore_sdk_bizid", p.dunmore_sdk_bizid);
'''
        self.assertEqual(init_keys_in(text), [("game_id", "game_id"), ("collect_url", "collect_url"),
                                              ("bind_flag", "bind_flag"), ("dunmore_sdk_bizid", "dunmore_sdk_bizid")])
        self.assertEqual(field_initialisers('int32_t bind_flag = 0;\nstd::string a, b;\nstd::string dunmore_sdk_bizid = "11";'),
                         {"bind_flag": "0", "dunmore_sdk_bizid": "11"})

    def test_tables(self):
        doc = ("## Exit codes\n\n### qvLauncher\n\n| code | meaning |\n| --- | --- |\n| `0` | a | \n| `-2` | b |\n\n"
               "### dravik_main\n\n| `100` | c |\n\n## Next\n\n| `7` | d |\n")
        self.assertEqual(list(table_rows(section(section(doc, "Exit codes", 2), "qvLauncher", 3))), ["0", "-2"])
        self.assertEqual(list(table_rows(section(section(doc, "Exit codes", 2), "dravik_main", 3))), ["100"])


class ExitCodesTest(unittest.TestCase):
    def check(self, program, in_code):
        documented, rows = documented_exit_codes(program)
        self.assertTrue(documented, "no exit code table for %s in docs/operating.md" % program)
        self.assertEqual(sorted(in_code - set(documented)), [], "%s: codes the code sets that the table lacks" % program)
        self.assertEqual(sorted(set(documented) - in_code), [], "%s: rows of codes that no code sets" % program)
        self.assertEqual([k for k, v in rows.items() if len(v) > 1], [], "%s: codes with more than one row" % program)

    def test_launcher(self):
        codes = launcher_codes()
        self.assertIn(151, codes, "the launcher's sources were not read")
        self.check("qvLauncher", codes)

    def test_loader(self):
        codes = loader_codes_in(read("loader", "loader_main.h"))
        self.assertIn(100, codes, "the loader's exit codes were not read")
        self.check("dravik_main", codes)


class InitDataKeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = init_keys_in(read("launcher", "app", "ChannelParams.cpp"))
        cls.initial = field_initialisers(read("launcher", "app", "ChannelParams.h"))
        cls.rows = table_rows(section(read("docs", "publishing.md"), "The keys", 3))

    def test_every_key_has_one_row(self):
        keys = {k for k, _ in self.keys}
        self.assertIn("op_id", keys, "the run configuration's keys were not read")
        self.assertEqual(sorted(keys - set(self.rows)), [], "keys the launcher reads that the table lacks")
        self.assertEqual(sorted(set(self.rows) - keys), [], "rows of keys that the launcher does not read")
        self.assertEqual([k for k, v in self.rows.items() if len(v) > 1], [], "keys with more than one row")

    def test_defaults_the_record_gives(self):
        for key, field in self.keys:
            if field not in self.initial or key not in self.rows:
                continue
            with self.subTest(key=key):
                self.assertIn("`%s`" % self.initial[field], self.rows[key][0][-1], "the default column of %s" % key)


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
