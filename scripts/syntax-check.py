#!/usr/bin/env python3
"""Compiles the sources of a build tree that a target leaves out only as far as their warnings.

  syntax-check.py BUILD_DIR TARGET [-j N]

Every C++ source that BUILD_DIR's full build compiles and TARGET does not is compiled with its own
command and flags, but with -fsyntax-only: the compiler's front end reads and checks it whole (and
prints its warnings), and no code, object file or program is made. scripts/test checks the 32-bit
tree's test programs this way, as no run there starts them: what is 32-bit only in them is still
seen; the warnings that only the optimiser finds come from the 64-bit tree, which builds the same
sources whole. The check is incremental, through a ninja file of its own in BUILD_DIR/syntax-check:
a source is checked again when it, a header it reads, or its command changes.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys

# The end of a compile command as CMake's Ninja generator writes it.
# The source path is shell-quoted where it holds a space.
COMPILE = re.compile(r"^(?P<head>.* -MD) -MT (?P<obj>\S+) -MF \S+ -o (?P=obj) -c (?P<src>'[^']*'|\S+)$")


def compile_commands(build, target):
    out = subprocess.run(["ninja", "-C", build, "-t", "commands", target], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = COMPILE.match(line)
        if m:
            found[m.group("obj")] = (m.group("head"), shlex.split(m.group("src"))[0])
    return found


def ninja_path(text):
    return re.sub(r"([$ :])", r"$\1", text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("target")
    ap.add_argument("-j", "--jobs", default=str(os.cpu_count() or 1))
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    left_out = compile_commands(build, "all")
    for obj in compile_commands(build, a.target):
        left_out.pop(obj, None)
    lines = [
        "ninja_required_version = 1.5",
        "rule check",
        "  command = $head -MT $out -MF $out.d -fsyntax-only -c $in && touch $out",
        "  depfile = $out.d",
        "  deps = gcc",
        "  description = Checking $in",
    ]
    for obj, (head, src) in sorted(left_out.items()):
        lines.append("build %s: check %s" % (ninja_path(obj + ".checked"), ninja_path(src)))
        lines.append("  head = %s" % head.replace("$", "$$"))
    folder = os.path.join(build, "syntax-check")
    os.makedirs(folder, exist_ok=True)
    text = "\n".join(lines) + "\n"
    path = os.path.join(folder, "build.ninja")
    if not os.path.exists(path) or open(path).read() != text:
        with open(path + ".new", "w") as f:
            f.write(text)
        os.replace(path + ".new", path)
    print("syntax check: %d sources that %s does not build" % (len(left_out), a.target), flush=True)
    if not left_out:
        return 0
    return subprocess.run(["ninja", "-C", folder, "-j", a.jobs]).returncode


if __name__ == "__main__":
    sys.exit(main())
