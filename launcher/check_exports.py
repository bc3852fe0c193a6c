#!/usr/bin/env python3
"""Checks that an executable exports exactly the names of a .def file (objdump -p's name table).
   check_exports.py OBJDUMP EXE DEF_FILE"""
import subprocess
import sys


def main():
    objdump, exe, deffile = sys.argv[1:4]
    wanted = set()
    with open(deffile) as f:
        for line in f:
            line = line.split(";")[0].strip()
            if line and line != "EXPORTS":
                wanted.add(line.split()[0])
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    names = set()
    in_table = False
    for line in out.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            s = line.strip()
            if not s.startswith("["):
                if s:
                    in_table = False
                continue
            names.add(s.split("]", 1)[1].strip())
    missing = sorted(wanted - names)
    extra = sorted(names - wanted)
    print("%s exports %d names; the list has %d" % (exe, len(names), len(wanted)))
    for n in missing:
        print("missing:", n)
    for n in extra:
        print("unexpected:", n)
    return 0 if not missing and not extra and len(wanted) == 54 else 1


if __name__ == "__main__":
    sys.exit(main())
