#!/usr/bin/env python3
"""The README's table of build settings against the settings the CMake files define, and the
configure-time handling of placeholder settings (cmake/QvBuildSettings.cmake).

  build_settings_test.py SOURCE_DIR CMAKE

A publisher learns what to set from the table alone: every cache variable of the CMake files is a
row, its default stands there as the CMake files give it, and the rows that say "placeholder" are
exactly the settings defined as placeholders.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = ""
CMAKE = "cmake"

COMMANDS = ("set", "option", "qv_placeholder_setting")


def strip_comments(text):
    """The text without its line comments; '#' inside a quoted argument stays."""
    out, quoted, i = [], False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\":
            out.append(text[i:i + 2])
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == "#" and not quoted:
            end = text.find("\n", i)
            i = len(text) if end < 0 else end
            continue
        out.append(c)
        i += 1
    return "".join(out)


def split_arguments(text):
    """The arguments of one command invocation: quoted ones with their escapes resolved,
    unquoted ones split at white space."""
    args, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == '"':
            value, i = [], i + 1
            while i < len(text) and text[i] != '"':
                if text[i] == "\\" and i + 1 < len(text):
                    nxt = text[i + 1]
                    value.append({"n": "\n", "t": "\t", "r": "\r"}.get(nxt, nxt))
                    i += 2
                else:
                    value.append(text[i])
                    i += 1
            args.append("".join(value))
            i += 1
        else:
            start = i
            while i < len(text) and not text[i].isspace() and text[i] != '"':
                i += 1
            args.append(text[start:i])
    return args


def invocations(text):
    """(command, arguments) of every set, option and qv_placeholder_setting call in a CMake text."""
    text = strip_comments(text)
    found = []
    for m in re.finditer(r"(?<![\w$])(%s)\s*\(" % "|".join(COMMANDS), text, re.IGNORECASE):
        i, depth, quoted = m.end(), 1, False
        while i < len(text) and depth:
            c = text[i]
            if quoted and c == "\\":
                i += 2
                continue
            if c == '"':
                quoted = not quoted
            elif not quoted and c == "(":
                depth += 1
            elif not quoted and c == ")":
                depth -= 1
            i += 1
        found.append((m.group(1).lower(), split_arguments(text[m.end():i - 1])))
    return found


def cache_settings(text):
    """{name: (default, placeholder)} of the cache variables a CMake text defines."""
    settings = {}
    for command, args in invocations(text):
        if not args or "${" in args[0]:
            continue
        name = args[0]
        if command == "set" and "CACHE" in args[1:]:
            settings[name] = (";".join(args[1:args.index("CACHE", 1)]), False)
        elif command == "option":
            settings[name] = (args[2] if len(args) > 2 else "OFF", False)
        elif command == "qv_placeholder_setting":
            settings[name] = (args[1], True)
    return settings


def project_settings(top):
    settings = {}
    for folder, dirs, files in os.walk(top):
        # Build trees (build/ and any other with a CMake cache) hold CMake's own generated files.
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (folder == top and d == "build")
                   and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))]
        for f in files:
            if f == "CMakeLists.txt" or f.endswith(".cmake"):
                with open(os.path.join(folder, f), encoding="utf-8") as fh:
                    settings.update(cache_settings(fh.read()))
    return settings


def readme_rows(text):
    """{name: [default cell, ...]} of the table in the README's "Build settings" section."""
    section = re.search(r"^## Build settings\n(.*?)(?=^## )", text, re.M | re.S)
    rows = {}
    if not section:
        return rows
    for line in section.group(1).splitlines():
        m = re.match(r"\|\s*`([A-Za-z_0-9]+)`\s*\|(.*?)\|", line)
        if m:
            rows.setdefault(m.group(1), []).append(m.group(2).strip())
    return rows


class ParserTest(unittest.TestCase):
    """The forms the definitions take in our CMake files."""

    FIXTURE = r'''
set(PLAIN "x")                                    # no cache: not a setting
set(QV_ONE "tzlw" CACHE STRING "Key of res\\data\\init.dat")
set(QV_TWO "https://a.example/upload.php" CACHE STRING
    "The endpoint (README, \"Build settings\")")
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
# set(QV_COMMENTED "x" CACHE STRING "a comment (with parentheses)")
set(QV_EMPTY "" CACHE STRING "Sanitizers; e.g. address,undefined")
option(QV_ONLY "Build only the engine" ON)
option(QV_BARE "No value given")
qv_placeholder_setting(QV_HOST "https://h.example/#top" "Host (scheme and host)"
  MATCHES "^(a|b)[)]$" FORM "one of two")
function(helper name)
  set(${name} "v" CACHE STRING "inside a function")
endfunction()
'''

    def test_every_form_of_definition(self):
        self.assertEqual(cache_settings(self.FIXTURE), {
            "QV_ONE": ("tzlw", False),
            "QV_TWO": ("https://a.example/upload.php", False),
            "CMAKE_BUILD_TYPE": ("RelWithDebInfo", False),
            "QV_EMPTY": ("", False),
            "QV_ONLY": ("ON", False),
            "QV_BARE": ("OFF", False),
            "QV_HOST": ("https://h.example/#top", True),
        })

    def test_table_rows(self):
        text = ("## Build settings\n\n| setting | default | meaning |\n| --- | --- | --- |\n"
                "| `QV_A` | `a` (placeholder) | x |\n| `QV_B` | none | y |\n|`QV_A`|`b`|z|\n\n"
                "## Next\n\n| `QV_C` | `c` | z |\n")
        self.assertEqual(readme_rows(text), {"QV_A": ["`a` (placeholder)", "`b`"], "QV_B": ["none"]})


class ReadmeTableTest(unittest.TestCase):
    """The table in the README is whole and true."""

    @classmethod
    def setUpClass(cls):
        cls.settings = project_settings(SOURCE_DIR)
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as fh:
            cls.rows = readme_rows(fh.read())

    def test_every_setting_has_one_row(self):
        self.assertIn("QV_INITDATA_KEY", self.settings, "the CMake files were not read")
        self.assertEqual(sorted(set(self.settings) - set(self.rows)), [], "settings missing from the README's table")
        self.assertEqual(sorted(set(self.rows) - set(self.settings)), [], "rows of the README's table that no CMake file defines")
        self.assertEqual([n for n, cells in self.rows.items() if len(cells) > 1], [], "settings with more than one row")

    def test_defaults_and_placeholders_as_defined(self):
        for name, (default, placeholder) in sorted(self.settings.items()):
            cell = self.rows.get(name, [""])[0]
            with self.subTest(setting=name):
                if default:
                    self.assertIn("`%s`" % default, cell)
                else:
                    self.assertEqual(cell, "none")
                self.assertEqual("placeholder" in cell, placeholder, cell)


def configure_project(project, *definitions):
    """(status, output) of configuring a project of its own, whose CMakeLists.txt is project with the
    real modules' folder for its %s, with the -D definitions."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        with open(os.path.join(src, "CMakeLists.txt"), "w", encoding="utf-8") as fh:
            fh.write(project % os.path.join(SOURCE_DIR, "cmake").replace("\\", "/"))
        run = subprocess.run([CMAKE, "-S", src, "-B", os.path.join(tmp, "build")] + ["-D" + d for d in definitions],
                             capture_output=True, text=True, timeout=120)
        return run.returncode, run.stdout + run.stderr


class PlaceholderConfigureTest(unittest.TestCase):
    """What configure says of placeholder settings: a project of its own with the real module."""

    PROJECT = r'''cmake_minimum_required(VERSION 3.24)
project(placeholders NONE)
list(APPEND CMAKE_MODULE_PATH "%s")
include(QvBuildSettings)
string(REPEAT "[0-9a-f]" 32 hex32)
qv_placeholder_setting(QV_ID "3f7c9a0e5b2d4c18a6e1f0b9d8c7a6e5" "An id" MATCHES "^${hex32}$" FORM "32 lower-case hexadecimal digits")
qv_placeholder_setting(QV_SITE "https://site.example/" "A site")
qv_placeholder_setting(QV_KEY "tzlwqbvkrudxsyce" "A key" MATCHES "${QV_KEY16_PATTERN}" FORM "${QV_KEY16_FORM}")
qv_placeholder_setting(QV_API "https://api.example" "A service" SERVICE)
qv_report_placeholder_settings()
'''

    def configure(self, *definitions):
        return configure_project(self.PROJECT, *definitions)

    def test_one_line_per_setting_still_at_its_placeholder(self):
        key = "QV_KEY=Gz8 p]q~!#$[^`{}"
        cases = [
            ((), ["QV_ID = 3f7c9a0e5b2d4c18a6e1f0b9d8c7a6e5", "QV_SITE = https://site.example/",
                  "QV_KEY = tzlwqbvkrudxsyce"]),
            (("QV_SITE=https://games.partner.test/", key), ["QV_ID = 3f7c9a0e5b2d4c18a6e1f0b9d8c7a6e5"]),
            (("QV_SITE=https://games.partner.test/", "QV_ID=" + "0" * 32, key), []),
        ]
        for definitions, lines in cases:
            with self.subTest(definitions=definitions):
                rc, out = self.configure("QV_API=https://api.partner.test", *definitions)
                self.assertEqual(rc, 0, out)
                self.assertEqual(re.findall(r"^\s*(QV_\w+ = \S*)\s*$", out, re.M), lines, out)
                self.assertEqual("still at their placeholder" in out, bool(lines), out)

    def test_a_service_address_that_is_not_https_is_warned_of(self):
        cases = [
            ("http://sdkapi.your-studio.com", True),
            ("HTTP://Sdkapi.Your-Studio.com/", True),
            ("http://127.0.0.1.evil.example", True),
            ("sdkapi.your-studio.com", True),
            ("https://sdkapi.your-studio.com", False),
            ("HTTPS://h.example/", False),
            ("http://127.0.0.1:8080/demo", False),
            ("http://localhost", False),
            ("http://[::1]:9/x", False),
        ]
        for value, warned in cases:
            with self.subTest(value=value):
                rc, out = self.configure("QV_API=" + value)
                self.assertEqual(rc, 0, "warned, never refused: " + out)
                self.assertEqual("QV_API = %s is not an https address" % value in " ".join(out.split()), warned, out)

    def test_value_of_another_form_stops_the_configure(self):
        for value in ("3F7C9A0E5B2D4C18A6E1F0B9D8C7A6E5", "3f7c9a0e5b2d4c18a6e1f0b9d8c7a6e", "3f7c9a0e5b2d4c18a6e1f0b9d8c7a6e5a",
                      "3f7c9a0e-5b2d-4c18-a6e1-f0b9d8c7a6e5", ""):
            with self.subTest(value=value):
                rc, out = self.configure("QV_ID=" + value)
                self.assertNotEqual(rc, 0, out)
                # CMake wraps the message's lines.
                self.assertIn("QV_ID is \"%s\": it must be 32 lower-case hexadecimal digits" % value, " ".join(out.split()))

    def test_a_key_is_16_printable_ascii_characters_without_backslash_or_quote(self):
        for value in ("tzlwqbvkrudxsyc", "tzlwqbvkrudxsyceq", "", "tzlwqbvkrudxsy\\e", 'tzlwqbvkrudxsy"e',
                      "tzlwqbvkrudxsy\te", "tzlwqbvkrudxsy\u00e9", "tzlwqbvkrudx\u4e2d"):
            with self.subTest(value=value):
                rc, out = self.configure("QV_KEY=" + value)
                self.assertNotEqual(rc, 0, out)
                self.assertIn("it must be 16 printable ASCII characters, none of them \\ or \"", " ".join(out.split()))


class ProgramNameConfigureTest(unittest.TestCase):
    """What configure says of the launcher's program name: the loader of op_id 3833 starts dravik.exe
    whatever the name is, so another name is said (cmake/QvInstall.cmake)."""

    PROJECT = r'''cmake_minimum_required(VERSION 3.24)
project(program_name NONE)
list(APPEND CMAKE_MODULE_PATH "%s")
include(QvInstall)
'''

    def configure(self, *definitions):
        rc, out = configure_project(self.PROJECT, *definitions)
        return rc, " ".join(out.split())

    def test_a_program_name_other_than_the_loaders_is_said(self):
        for definitions, said in (((), False), (("QV_PROGRAM_NAME=dravik",), False), (("QV_PROGRAM_NAME=MyGame",), True)):
            with self.subTest(definitions=definitions):
                rc, out = self.configure(*definitions)
                self.assertEqual(rc, 0, "said, never refused: " + out)
                self.assertEqual("QV_PROGRAM_NAME = MyGame: the loader MyGame_main.exe of op_id 3833 starts dravik.exe "
                                 "beside itself" in out, said, out)


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv[1])
    CMAKE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
