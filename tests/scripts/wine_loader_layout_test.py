#!/usr/bin/env python3
"""The Wine loader that the tree's wrapper (scripts/wine-run.sh) starts has its heap right after
its own image, at every start: the kernel's address randomisation is off for it. With the heap
placed at random, the 64-bit loader's heap now and then covered the page Wine maps the shared user
data at, and the program ended with status 1 before its first line (scripts/wine-env.sh).

    wine_loader_layout_test.py BUILD_DIR SLEEPER_EXE

Starts SLEEPER_EXE (qv_sleeper.exe) through BUILD_DIR's wrapper in its place (QV_WINE_RUN_DIRECT),
reads the loader's memory map once the loader runs, and ends it.
"""
import os
import subprocess
import sys
import time

LOADERS = ("/usr/lib/wine/wine", "/usr/lib/wine/wine64")


def loader_map(pid):
    """The loader's image end and its heap's start, once the process is the loader and has a
    heap; else None (still the wrapper, or the loader has not yet used its heap)."""
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
        with open("/proc/%d/maps" % pid) as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    if exe not in LOADERS:
        return None
    image_end = heap_start = None
    for line in lines:
        fields = line.split()
        start, end = (int(x, 16) for x in fields[0].split("-"))
        if len(fields) >= 6 and fields[5] == exe:
            image_end = max(image_end or 0, end)
        elif len(fields) >= 6 and fields[5] == "[heap]":
            heap_start = start
    if image_end is None or heap_start is None:
        return None
    return exe, image_end, heap_start


def main():
    build, sleeper = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QV_WINE_RUN_DIRECT="1")
    # (The wrapper becomes the loader: its process id is the loader's.)
    p = subprocess.Popen([os.path.join(build, "wine-run"), sleeper, "--sleep=120000"], env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = None
        deadline = time.monotonic() + 60
        while found is None and p.poll() is None and time.monotonic() < deadline:
            found = loader_map(p.pid)
            if found is None:
                time.sleep(0.02)
        if found is None:
            print("the loader never ran with a heap within 60 s (exit status %s)" % p.poll())
            return 1
        exe, image_end, heap_start = found
        if heap_start != image_end:
            print("%s: heap at 0x%x, not right after the loader's image (0x%x): its addresses are random"
                  % (exe, heap_start, image_end))
            return 1
        print("%s: heap right after the loader's image, at 0x%x" % (exe, heap_start))
        return 0
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()


if __name__ == "__main__":
    sys.exit(main())
