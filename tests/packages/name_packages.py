#!/usr/bin/env python3
"""The table of update packages that scripts/check-package and the launcher's unpackers must judge
alike: odd, hostile and ordinary entry names, the marks of their coding, and a few damaged
archives. Both tests read the packages and the table this writes, so they cannot drift apart.

  name_packages.py OUT_DIR

writes OUT_DIR/<package>.zip for each row and OUT_DIR/table.json, a list of rows:
  package  the file name
  what     what the package shows
  code     the launcher's install code for it: 0 installed, else the code that refuses it
  check    scripts/check-package's exit status for it
  files    where its files land below the game folder ("\\" between steps) and their bytes (as
           Latin-1 text), when the launcher installs it at names of its own; null when the names
           depend on the player's code page
  folders  the folders it makes, where that is what the row shows
  moves    the entries that land elsewhere than at their own name (Windows drops trailing dots
           and blanks, skips "." steps, ignores letter case): [entry, where it lands], which
           check-package must say
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

UTF8 = 0x800


class Entry:
    def __init__(self, name, data=b"", flag=0, extra=b"", attr=0, method=8, bad_crc=False):
        self.name = name.encode("utf-8") if isinstance(name, str) else name
        self.data, self.flag, self.extra, self.attr, self.method, self.bad_crc = data, flag, extra, attr, method, bad_crc


def marked(name, data=b""):
    """An entry whose name is marked UTF-8 (flag bit 11), as Python's zipfile and 7-Zip write it."""
    return Entry(name, data, flag=UTF8)


def unicode_path(stored, name, crc=None):
    """A Unicode path extra field (0x7075, version 1) giving name for the stored name."""
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored) if crc is None else crc) + name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(data)) + data


def write_zip(path, entries):
    """An archive of these entries exactly as given: no mark is added, a name is stored as its bytes.
    A method other than stored or deflate stores the data as it is under that method's number."""
    out, central = bytearray(), bytearray()
    for e in entries:
        body = zlib.compress(e.data)[2:-4] if e.method == 8 else e.data
        crc = zlib.crc32(e.data) ^ (0x5A5A5A5A if e.bad_crc else 0)
        head = struct.pack("<HHHHHIIIHH", 20, e.flag, e.method, 0x7A2F, 0x5C29, crc, len(body), len(e.data),
                           len(e.name), len(e.extra))
        offset = len(out)
        out += b"PK\x03\x04" + head + e.name + e.extra + body
        central += (b"PK\x01\x02" + struct.pack("<H", 20) + head + struct.pack("<HHHII", 0, 0, 0, e.attr, offset) +
                    e.name + e.extra)
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, len(entries), len(entries), len(central), len(out), 0)
    with open(path, "wb") as fh:
        fh.write(bytes(out + central + end))


def zip_command(path, files):
    """A package of the zip command itself (Info-ZIP): it stores UTF-8 names unmarked."""
    if not shutil.which("zip"):
        raise SystemExit("name_packages.py: the zip command is missing (scripts/setup.sh installs it)")
    with tempfile.TemporaryDirectory() as src:
        for name, data in files:
            os.makedirs(os.path.dirname(os.path.join(src, name)) or src, exist_ok=True)
            with open(os.path.join(src, name), "wb") as fh:
                fh.write(data)
        subprocess.run(["zip", "-qr", os.path.abspath(path), "."], cwd=src, check=True, timeout=60)


def zip64(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("data/big.pak", "w", force_zip64=True) as fh:
            fh.write(b"zip64 " * 1000)
        z.writestr("readme.txt", b"zip64 archive")


PAK = b"".join(b"record %04d of the game's data\n" % i for i in range(40))
OK = Entry("ok.txt", b"ok")
OEM = "donn\u00e9es.txt".encode("cp850")

# (package, what, entries or a writer, code, check, files, folders[, moves])
ROWS = [
    ("plain", "ASCII names, a folder entry", [Entry("data/", attr=0x10), Entry("data/x.pak", PAK),
                                              Entry("readme.txt", b"v105")],
     0, 0, {"data\\x.pak": PAK, "readme.txt": b"v105"}, ["data"]),
    ("zip_command", "zip -r: UTF-8 names without the mark",
     lambda p: zip_command(p, [("donn\u00e9es/\u00e9nigme.txt", b"e"), ("\u6570\u636e/\u5173\u5361\u4e00.txt", b"l1"),
                               ("\u00c4rger.ini", b"[a]"), ("readme.txt", b"plain")]),
     0, 0, {"donn\u00e9es\\\u00e9nigme.txt": b"e", "\u6570\u636e\\\u5173\u5361\u4e00.txt": b"l1",
            "\u00c4rger.ini": b"[a]", "readme.txt": b"plain"}, None),
    ("marked_utf8", "names marked UTF-8", [marked("\u00c4rger.ini", b"a"), marked("\u6570\u636e/a.txt", b"b")],
     0, 0, {"\u00c4rger.ini": b"a", "\u6570\u636e\\a.txt": b"b"}, None),
    ("unicode_path_field", "a code-page name with a Unicode path field for it",
     [Entry(OEM, b"f", extra=unicode_path(OEM, "donn\u00e9es.txt"))], 0, 0, {"donn\u00e9es.txt": b"f"}, None),
    ("unicode_path_field_leads_out", "an ASCII name whose Unicode path field (its CRC right) names ../evil.txt",
     [OK, Entry("evil.txt", b"x", extra=unicode_path(b"evil.txt", "../evil.txt"))], -12, 1, None, None),
    ("unicode_path_field_stale", "a Unicode path field written for another name: the stored name counts",
     [Entry("evil.txt", b"x", extra=unicode_path(b"evil.txt", "../evil.txt", crc=1))], 0, 0, {"evil.txt": b"x"},
     None),
]
for i, name in enumerate(["textures/aux.png", "CON", "CONIN$", "conout$.log", "COM0.txt", "lpt0", "nul .txt", "Con.",
                          "Prn.tar.gz"]):
    ROWS.append(("device_%d" % i, "a device name: %s" % name, [OK, Entry(name, b"x")], -12, 1, None, None))
for i, name in enumerate(["COM\u00b9.dat", "lpt\u00b2.txt", "LPT\u00b3"]):
    ROWS.append(("device_superscript_%d" % i, "a device name: %s" % name, [OK, marked(name, b"x")], -12, 1, None, None))
for i, name in enumerate(["../evil.txt", "sub/../../evil.txt", "..\\evil.txt", "/abs.txt", "C:/x.txt", "a.txt:stream",
                          ". ./evil.txt", "ok/.../evil.txt"]):
    ROWS.append(("leads_out_%d" % i, "a name that leads out: %s" % name, [OK, Entry(name, b"x")], -12, 1, None, None))
for i, name in enumerate(["what?.txt", "a|b.txt", "x<y>.txt", "q\"t.txt", "star*.txt", "tab\t.txt", b"a\x00b.txt"]):
    ROWS.append(("not_allowed_%d" % i, "a character Windows does not allow: %r" % name, [OK, Entry(name, b"x")], -15, 1,
                 None, None))
ROWS += [
    ("unsafe_in_utf8_package", "a device name in a package with a UTF-8 name",
     [marked("donn\u00e9es.txt", b"d"), Entry("textures/aux.png", b"x")], -12, 1, None, None),
    ("not_allowed_in_utf8_package", "what?.txt in a package of zip -r",
     [Entry("donn\u00e9es.txt", b"d"), Entry("what?.txt", b"x")], -15, 1, None, None),
    ("first_fault_counts", "a name Windows cannot make before a device name",
     [Entry("what?.txt", b"x"), Entry("aux.txt", b"x")], -15, 1, None, None),
    ("devices_that_are_not", "names near devices",
     [Entry("console.txt", b"1"), Entry("com10.txt", b"2"), Entry("lpt", b"3"), Entry("nul_file", b"4"),
      Entry("conin$x", b"5"), marked("com\u2074.txt", b"6")],
     0, 0, {"console.txt": b"1", "com10.txt": b"2", "lpt": b"3", "nul_file": b"4", "conin$x": b"5",
            "com\u2074.txt": b"6"}, None),
    ("ver_ini_trailing_dot", "an increment's ver.ini. (Windows drops the dot)",
     [Entry("ver.ini.", b"[General]\r\nversion=1.0.5\r\n"), Entry("data. /x.pak ", PAK)],
     0, 0, {"ver.ini": b"[General]\r\nversion=1.0.5\r\n", "data\\x.pak": PAK}, None,
     [["ver.ini.", "ver.ini"], ["data. /x.pak ", "data\\x.pak"]]),
    ("dot_step_beside", "a/./b.txt beside a/b.txt: one file, the later entry's",
     [Entry("a/b.txt", b"first"), Entry("a/./b.txt", b"second")], 0, 0, {"a\\b.txt": b"second"}, None,
     [["a/./b.txt", "a\\b.txt"]]),
    ("letter_case_beside", "\u00c4.txt beside \u00e4.txt: one file, the later entry's",
     [marked("\u00c4.txt", b"first"), marked("\u00e4.txt", b"second")], 0, 0, {"\u00c4.txt": b"second"}, None,
     [["\u00e4.txt", "\u00c4.txt"]]),
    ("ascii_case_beside", "Readme.txt beside README.TXT: one file, the later entry's",
     [Entry("Readme.txt", b"first"), Entry("README.TXT", b"second")], 0, 0, {"Readme.txt": b"second"}, None,
     [["README.TXT", "Readme.txt"]]),
    ("file_and_folder", "a file, and a folder of the same name in other letters",
     [Entry("same", b"file"), Entry("SAME/x.txt", b"x")], -15, 1, None, None),
    ("folder_and_file", "a folder, and a file that Windows names the same",
     [Entry("dir/", attr=0x10), Entry("Dir.", b"file")], -15, 1, None, None),
    ("marked_not_utf8", "a name marked UTF-8 whose bytes are not",
     [OK, Entry(b"\xc4rger.ini", b"x", flag=UTF8)], -15, 2, None, None),
    ("code_page", "an unmarked name in a code page", [Entry(b"\xc4rger.ini", b"x")], 0, 1, None, None),
    ("folder_attribute", "a folder by its attribute alone", [Entry("assets", attr=0x10), Entry("readme.txt", b"r")],
     0, 0, {"readme.txt": b"r"}, ["assets"]),
    ("bzip2_method", "an entry of compression method 12", [OK, Entry("data/x.pak", PAK, method=12)], -14, 1, None,
     None),
    ("crc_damaged", "an entry that fails its CRC", [OK, Entry("data/x.pak", PAK, bad_crc=True)], -105, 1, None, None),
    ("crc_damaged_utf8", "an entry that fails its CRC, in a package with a UTF-8 name",
     [marked("donn\u00e9es.txt", b"d"), Entry("data/x.pak", PAK, bad_crc=True)], -105, 1, None, None),
    ("not_a_zip", "not a zip archive", b"this is not a zip archive", -1, 2, None, None),
    ("zip64", "a zip64 archive", zip64, 0, 0, {"data\\big.pak": b"zip64 " * 1000, "readme.txt": b"zip64 archive"},
     None),
]


def main(out):
    os.makedirs(out, exist_ok=True)
    table = []
    for package, what, content, code, check, files, folders, *moves in ROWS:
        path = os.path.join(out, package + ".zip")
        if os.path.exists(path):
            os.remove(path)
        if isinstance(content, bytes):
            with open(path, "wb") as fh:
                fh.write(content)
        elif callable(content):
            content(path)
        else:
            write_zip(path, content)
        row = {"package": package + ".zip", "what": what, "code": code, "check": check,
               "files": None if files is None else {k: v.decode("latin-1") for k, v in files.items()}}
        if folders is not None:
            row["folders"] = folders
        row["moves"] = moves[0] if moves else []
        table.append(row)
    with open(os.path.join(out, "table.json.tmp"), "w", encoding="utf-8") as fh:
        json.dump(table, fh, ensure_ascii=False, indent=1)
    os.replace(os.path.join(out, "table.json.tmp"), os.path.join(out, "table.json"))
    return table


if __name__ == "__main__":
    main(sys.argv[1])
