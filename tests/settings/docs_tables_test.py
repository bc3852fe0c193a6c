#!/usr/bin/env python3
"""The tables of the documents against the code they describe:

- the exit codes of docs/operating.md against the codes the two programs set or return;
- the log lines that docs/operating.md quotes for a failed download, a game that does not start
  and the update's warnings, against the texts of the code; the monitor warnings' numbers against
  those the update raises; the hardware record's members in docs/publishing.md against the report;
- the init.dat keys of docs/publishing.md against the keys the run configuration reads
  (launcher/app/ChannelParams.cpp), with the defaults that the record itself gives;
- the "read by" column of the README's build settings against the channels whose code can reach
  each setting.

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


def channel_classes():
    """{class name: {op_id}} of the channel states and launcher windows registered by op_id."""
    ids = dict(re.findall(r'\bstd::string\s+(\w+)\s*=\s*"(\d+)"', read("launcher", "app", "ChannelIds.h")))
    found = {}
    registrations = strip_comments(read("launcher", "ChannelRegistrations.cpp"))
    for name, ident in re.findall(r'Factory::Register\(\s*"(?:\w+::)?(\w+)"\s*,\s*ChannelIds::(\w+)', registrations):
        found.setdefault(name, set()).add(ids[ident])
    return found


def source_files():
    """{path below the source folder: text without comments} of the programs' sources."""
    files = {}
    for top in ("launcher", "loader"):
        for folder, dirs, names in os.walk(os.path.join(SOURCE_DIR, top)):
            dirs[:] = [d for d in dirs if d not in ("tests", "testing")]
            for name in names:
                if name.endswith((".cpp", ".h", ".h.in")):
                    path = os.path.relpath(os.path.join(folder, name), SOURCE_DIR).replace(os.sep, "/")
                    files[path] = strip_comments(read(path))
    return files


def stem(path):
    """The unit a file belongs to: Foo.h, Foo.cpp and Foo_win.cpp are Foo; a template Foo.h.in is Foo."""
    name = os.path.basename(path)
    name = name[:-3] if name.endswith(".in") else name
    name = os.path.splitext(name)[0]
    return name[:-4] if name.endswith("_win") else name


class SettingReaders:
    """Which op_ids can read a build setting, from the sources: the files that name it, then, up
    the includes, every file whose code can call theirs, up to the channels registered by op_id.
    A file of the core (outside launcher/channels/) runs for every channel; the loader's files
    for the Glimmora platform's (3833)."""

    ROOTS = ("ChannelRegistrations", "main")  # include every channel; they choose none

    def __init__(self):
        self.files = source_files()
        self.units = {}
        classes = channel_classes()
        self.all_ids = set().union(*classes.values())
        for path, text in self.files.items():
            for name in re.findall(r"\bclass\s+(\w+)\s*(?:final\s*)?[:{]", text):
                if name in classes:
                    self.units.setdefault(stem(path), set()).update(classes[name])
        self.includers = {}
        for path, text in self.files.items():
            for included in re.findall(r'#\s*include\s*"([^"]+)"', text):
                self.includers.setdefault(stem(included), set()).add(path)

    def naming(self, setting):
        return [p for p, text in self.files.items() if re.search(r"\b%s\b" % re.escape(setting), text)]

    def bounds(self, setting):
        """(op_ids that surely read it: the channels whose own files name it; op_ids that may)."""
        start = self.naming(setting)
        surely = set()
        for path in start:
            surely |= self.units.get(stem(path), set())
            if path.startswith("loader/"):
                surely.add("3833")
        may, seen, queue = set(), set(), list(start)
        while queue:
            path = queue.pop()
            if path in seen or stem(path) in self.ROOTS:
                continue
            seen.add(path)
            if stem(path) in self.units:
                may |= self.units[stem(path)]
            elif path.startswith("loader/"):
                may.add("3833")
            elif not path.startswith("launcher/channels/"):
                return surely, set(self.all_ids)
            else:
                queue.extend(self.includers.get(stem(path), ()))
        return surely, may


def read_by(cell, all_ids):
    """The op_ids a "read by" cell names: "all", "the build" (none) or a list of op_ids."""
    if cell == "all":
        return set(all_ids)
    if cell == "the build":
        return set()
    return set(re.findall(r"\b\d+\b", cell))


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


def string_literals(text):
    """Every string literal of a C++ text (narrow or wide), adjacent ones joined as the compiler
    joins them, escapes of quotes and backslashes resolved."""
    literal = r'(?:L|u8)?"((?:\\.|[^"\\\n])*)"'
    found = []
    for m in re.finditer(r"%s(?:\s*%s)*" % (literal, literal), text):
        joined = "".join(re.findall(literal, m.group(0)))
        found.append(joined.replace('\\"', '"').replace("\\\\", "\\"))
    return found


# A printf conversion of the log's formats: it stands where the document writes <a value>.
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfgGcsSp]")


def program_texts():
    """The texts of the programs' string literals, each conversion (%s, %d ...) turned into NUL."""
    texts = []
    for text in source_files().values():
        texts += [CONVERSION.sub("\0", literal) for literal in string_literals(text)]
    return texts


def same_form(line, text):
    """True when a document's line (NUL where it writes <a value> or "...") and a text of the code
    (NUL where a conversion stands) can be the same line: a conversion of the text stands for any
    piece of the line, values and examples included; the text's own words must all be there."""
    reach = [[False] * (len(text) + 1) for _ in range(len(line) + 1)]
    reach[0][0] = True
    for i in range(len(line) + 1):
        for j in range(len(text) + 1):
            if not reach[i][j]:
                continue
            if j < len(text) and text[j] == "\0":
                reach[i][j + 1] = True  # the conversion is done
                if i < len(line):
                    reach[i + 1][j] = True  # ... or takes one more piece of the line
            if i < len(line) and j < len(text) and line[i] == text[j] and line[i] != "\0":
                reach[i + 1][j + 1] = True
    return reach[len(line)][len(text)]


def matches_a_text(line, texts):
    """True when a log line as the document writes it, <placeholders> and "..." standing for values,
    has the form of one text of the code."""
    line = re.sub(r"<[^>]*>|\.\.\.", "\0", line)
    # The tag and the words up to the first value: only texts that hold them are compared whole.
    head = line.split("\0")[0][:24]
    if head and any(same_form(line, text) for text in texts if head in text):
        return True
    # A tag that the code takes from a constant of its channel ("%ls sdk login gave no result"): the
    # words after it decide.
    tagged = re.match(r"\[[^\]\0]+\]( [^\0]{4}.*)", line, re.S)
    if not tagged:
        return False
    head = tagged.group(1).split("\0")[0][:24]
    return any(same_form("\0" + tagged.group(1), text) for text in texts if text.startswith("\0") and head in text)


def log_lines_of(text):
    """The log lines a document quotes: the code spans that begin with a bracketed tag."""
    return [" ".join(span.split()) for span in re.findall(r"`(\[[^`\]]+\][^`]+)`", text)]


class LogLinesTest(unittest.TestCase):
    """The log lines of the troubleshooting sections that name the failures after the start-up, and
    of the update's warnings, as the code writes them."""

    SECTIONS = ["\"Program initialization failed, please try again\uff01\" (exit code 151)",
                "\"Download Failure\", and a game that does not start (exit code 152)", "Monitor warnings",
                "The update", "\"Installation Failure\", and the unpack and install codes",
                "What a failed request met", "The collection endpoint"]

    @classmethod
    def setUpClass(cls):
        cls.texts = program_texts()
        operating = read("docs", "operating.md")
        cls.lines = {heading: log_lines_of(section(operating, heading, 3)) for heading in cls.SECTIONS}

    def test_forms(self):
        texts = [CONVERSION.sub("\0", t) for t in string_literals(
            'WriteLog(L"[vordic] the game core %ls could not be loaded: error %lu%ls.", p, e, h);\n'
            'x = "[tag] two " "parts \\"quoted\\" %d";')]
        self.assertEqual(texts, ["[vordic] the game core \0 could not be loaded: error \0\0.", "[tag] two parts \"quoted\" \0"])
        self.assertTrue(matches_a_text("[vordic] the game core <path> could not be loaded: error <number> (<why>).", texts))
        self.assertTrue(matches_a_text('[tag] two parts "quoted" 5', [t.replace("\0", "5") for t in texts]))
        self.assertFalse(matches_a_text("[vordic] the game core <path> could not be read: error <number>.", texts))
        tagged = [CONVERSION.sub("\0", t) for t in string_literals('WriteLog(L"%ls sdk login gave no result (%ls).", kTag, w);')]
        self.assertTrue(matches_a_text("[Hall] sdk login gave no result (time limit).", tagged))
        self.assertFalse(matches_a_text("[Hall] sdk login gave an answer (time limit).", tagged))
        self.assertEqual(log_lines_of("x `[a] b\n c` and `plain` and `[UnZipDataInfo]`"), ["[a] b c"])

    def test_each_line_is_the_codes(self):
        for heading, lines in self.lines.items():
            self.assertTrue(lines, "no log line quoted under %s" % heading)
            for line in lines:
                with self.subTest(section=heading, line=line):
                    self.assertTrue(matches_a_text(line, self.texts), "no text of the code has this form")


class NoticeTextsTest(unittest.TestCase):
    """The start-up notices the documents quote, as the code writes them, to the last sign (the
    notice of a failed start ends in a full-width one), or their beginnings."""

    NOTICES = ("Program initialization failed", "Login module initialization failed")

    def test_each_quoted_notice_is_a_text_of_the_code(self):
        texts = set()
        for text in source_files().values():
            for literal in string_literals(text):
                texts.add(re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), literal))
        quoted_any = False
        for doc in (("README.md",), ("docs", "operating.md"), ("docs", "publishing.md")):
            for quoted in re.findall(r'"((?:%s)[^"]*)"' % "|".join(self.NOTICES), read(*doc)):
                quoted_any = True
                with self.subTest(doc="/".join(doc), quoted=quoted):
                    # A document may quote the beginning of a notice.
                    self.assertTrue(any(t.startswith(quoted) for t in texts), "no text of the code says this notice")
        self.assertTrue(quoted_any, "no notice quoted in the documents")


class TransferCausesTest(unittest.TestCase):
    """The words a failed request's line carries (launcher/foundation/transfer_cause.cpp) against
    the rows of docs/operating.md's "What a failed request met"."""

    def test_every_cause_has_a_row(self):
        code = strip_comments(read("launcher", "foundation", "transfer_cause.cpp"))
        meanings = re.findall(r'return "([^"]+)";', function_body(code, "const char* MeaningOfCurlCode("))
        self.assertIn("could not connect", meanings, "the causes were not read")
        table = section(read("docs", "operating.md"), "What a failed request met", 3)
        first_cells = [line.split("|")[1] for line in table.splitlines() if line.startswith("| `")]
        spans = [span for cell in first_cells for span in re.findall(r"`([^`]+)`", cell)]
        for meaning in meanings:
            with self.subTest(meaning=meaning):
                self.assertTrue(any(re.fullmatch(re.escape(meaning) + r", curl \d+", s) for s in spans),
                                "no row for this cause")
        for built in ['"HTTP "', '"certificate not trusted ("', '"certificate name does not match the host"']:
            with self.subTest(cause=built):
                self.assertIn(built, code)
                self.assertTrue(any(s.startswith(built.strip('"')) for s in spans), "no row for this cause")
        self.assertEqual(len(spans), len(meanings) + 3, "rows for causes the code does not name: %s" % spans)


class MonitorWarningsTest(unittest.TestCase):
    """The numbers of docs/operating.md's monitor warnings against those the update raises."""

    def test_every_number_raised_has_one_row(self):
        # The handler's run and its version checks (the version request raises 104001).
        code = "".join(strip_comments(read("launcher", "update", name)) for name in
                       sorted(os.listdir(os.path.join(SOURCE_DIR, "launcher", "update")))
                       if name.startswith("incre_upgrade_") and name.endswith(".cpp"))
        raised = set()
        for call in re.finditer(r"\bPushMonitorWarning\((.*?)\);", code, re.S):
            raised.update(re.findall(r'"(\d{6})"', call.group(1)))
        self.assertIn("104003", raised, "the update's warnings were not read")
        rows = table_rows(section(read("docs", "operating.md"), "Monitor warnings", 3))
        self.assertEqual(sorted(raised - set(rows)), [], "numbers raised that the table lacks")
        self.assertEqual(sorted(set(rows) - raised), [], "rows of numbers that nothing raises")
        self.assertEqual([k for k, v in rows.items() if len(v) > 1], [], "numbers with more than one row")


class VersionNumbersTest(unittest.TestCase):
    """publishing.md's rule of the version texts names the answer's fields that must be digits only:
    those the update refuses when they are not whole numbers (ver.ini records them as ver_code)."""

    def test_the_digits_only_fields_are_those_the_code_refuses(self):
        code = strip_comments(read("launcher", "update", "version_description.cpp"))
        refused = set(re.findall(r'field = "(\w+)";', function_body(code, "bool FindVersionNotANumber(")))
        self.assertIn("increment_version", refused, "the refused fields were not read")
        service = section(read("docs", "publishing.md"), "The update service", 3)
        rule = service.find("- Version texts may hold only")
        self.assertGreaterEqual(rule, 0, "the rule of the version texts is not there")
        following = [item for item in service[rule:].split("\n- ")[1:2] if item.startswith("Digits only")]
        self.assertTrue(following, "no item beside the rule says which fields are digits only")
        named = set(re.findall(r"`([a-z_]+)`", following[0].split(":")[0]))
        self.assertEqual(named, refused)


def install_codes_in(header, unpacker=""):
    """The install codes the code states: the negative constants of a header, the zip library's
    codes its comment says are passed on ("minizip's code (-105 CRC mismatch, ...)"), and the
    literal negative returns of the unpacker's source."""
    codes = {int(c) for c in re.findall(r"\bconstexpr\s+int\s+k\w+\s*=\s*(-\d+)\s*;", header)}
    passed_on = re.search(r"minizip's code \(([^)]*)\)", " ".join(header.split()))
    if passed_on:
        codes |= {int(c) for c in re.findall(r"(-\d+)", passed_on.group(1))}
    codes |= {int(c) for c in re.findall(r"\breturn\s+(-\d+)\s*;", strip_comments(unpacker))}
    return codes


class InstallCodesTest(unittest.TestCase):
    """The unpack and install codes of docs/operating.md against those the unpackers and the staged
    install return."""

    def test_extraction(self):
        header = ("// 0 success; -1 a write; else\n// minizip's code (-105 CRC mismatch, -103\n// damaged archive)\n"
                  "constexpr int kUnsafeEntry = -12;\nconstexpr int kX = 3;\n")
        self.assertEqual(install_codes_in(header, "if (a) return -11; // return -99;\nreturn result;"),
                         {-12, -105, -103, -11})

    def test_every_code_has_one_row(self):
        code = (install_codes_in(read("launcher", "foundation", "zip_unpacker.h"),
                                 read("launcher", "foundation", "zip_unpacker_win.cpp")) |
                install_codes_in(read("launcher", "update", "staged_install.h")))
        self.assertIn(-14, code, "the unpacker's codes were not read")
        self.assertIn(-207, code, "the staged install's codes were not read")
        rows = table_rows(section(read("docs", "operating.md"), "\"Installation Failure\", and the unpack and install codes", 3))
        documented = {int(k) for k in rows if re.fullmatch(r"-?\d+", k)}
        self.assertEqual(sorted(code - documented), [], "codes returned that the table lacks")
        self.assertEqual(sorted(documented - code), [], "rows of codes that nothing returns")
        self.assertEqual([k for k, v in rows.items() if len(v) > 1], [], "codes with more than one row")


class HardwareRecordTest(unittest.TestCase):
    """The members of the hardware record in docs/publishing.md against the ones the report writes."""

    def test_every_member_has_one_row(self):
        members = set(re.findall(r'\bdoc\["(\w+)"\]\s*=', strip_comments(read("launcher", "telemetry", "hardware_report.cpp"))))
        self.assertIn("tag", members, "the report's members were not read")
        rows = table_rows(section(read("docs", "publishing.md"), "The hardware record", 4))
        self.assertEqual(sorted(members - set(rows)), [], "members the report writes that the table lacks")
        self.assertEqual(sorted(set(rows) - members), [], "rows of members that the report does not write")
        self.assertEqual([k for k, v in rows.items() if len(v) > 1], [], "members with more than one row")


class BuildSettingReadersTest(unittest.TestCase):
    """The README's column of the op_ids that read each build setting."""

    @classmethod
    def setUpClass(cls):
        cls.readers = SettingReaders()
        text = read("README.md")
        section_text = re.search(r"^## Build settings\n(.*?)(?=^## )", text, re.M | re.S).group(1)
        lines = [l for l in section_text.splitlines() if l.startswith("|")]
        header = [c.strip() for c in lines[0].strip("|").split("|")]
        cls.column = header.index("read by") if "read by" in header else -1
        cls.cells = {}
        for line in lines[2:]:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            name = cells[0].strip("`")
            cls.cells[name] = cells[cls.column] if 0 <= cls.column < len(cells) else ""

    def test_the_table_has_the_column(self):
        self.assertGreater(self.column, 0, "no \"read by\" column in the README's build settings")
        self.assertIn("QV_INITDATA_KEY", self.cells, "the README's table was not read")

    def test_each_setting_names_the_channels_whose_code_reads_it(self):
        all_ids = self.readers.all_ids
        self.assertIn("3833", all_ids, "the registered channels were not read")
        for name, cell in sorted(self.cells.items()):
            with self.subTest(setting=name, cell=cell):
                surely, may = self.readers.bounds(name)
                documented = read_by(cell, all_ids)
                if not may:
                    self.assertEqual(cell, "the build", "no program's code names %s" % name)
                    continue
                self.assertTrue(documented, "%s is read by %s" % (name, sorted(may, key=int)))
                self.assertEqual(sorted(documented - may, key=int), [], "op_ids whose code cannot reach %s" % name)
                self.assertEqual(sorted(surely - documented, key=int), [], "op_ids whose own code reads %s" % name)

    def test_reachability(self):
        """The walk on a small tree of its own."""
        r = SettingReaders.__new__(SettingReaders)
        r.files = {
            "launcher/channels/hall/PellowState.cpp": '#include "PellowState.h"\n#include "Pages.h"\nQV_TAG',
            "launcher/channels/hall/PellowState.h": "class PellowState : public X {};",
            "launcher/channels/hall/Pages.h.in": '#define QV_HOST "@QV_HOST@"',
            "launcher/channels/hall/LoginWnd_win.cpp": '#include "LoginWnd.h"\n#include "Pages.h"',
            "launcher/channels/hall/BriscoState.cpp": '#include "LoginWnd.h"',
            "launcher/channels/hall/BriscoState.h": "class BriscoState {};",
            "launcher/ChannelRegistrations.cpp": '#include "PellowState.h"\n#include "BriscoState.h"',
            "launcher/app/App.cpp": "QV_CORE",
            "loader/pages.cpp": "QV_LOADER",
        }
        r.units = {"PellowState": {"90"}, "BriscoState": {"3361"}}
        r.all_ids = {"90", "3361", "7"}
        r.includers = {}
        for path, text in r.files.items():
            for included in re.findall(r'#\s*include\s*"([^"]+)"', text):
                r.includers.setdefault(stem(included), set()).add(path)
        self.assertEqual(r.bounds("QV_TAG"), ({"90"}, {"90"}))
        self.assertEqual(r.bounds("QV_HOST"), (set(), {"90", "3361"}))
        self.assertEqual(r.bounds("QV_CORE"), (set(), {"90", "3361", "7"}))
        self.assertEqual(r.bounds("QV_LOADER"), ({"3833"}, {"3833"}))
        self.assertEqual(r.bounds("QV_NONE"), (set(), set()))
        self.assertEqual(read_by("3282, 3283", r.all_ids), {"3282", "3283"})
        self.assertEqual(read_by("all", r.all_ids), r.all_ids)


if __name__ == "__main__":
    SOURCE_DIR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
