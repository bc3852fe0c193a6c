#!/usr/bin/env python3
"""Packages of one content in each compression method Python's zipfile writes, as a publisher's
archiver may write them: method_stored.zip, method_deflated.zip, method_bzip2.zip, method_lzma.zip.

  make_method_packages.py OUT_DIR
"""

import os
import sys
import zipfile

METHODS = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2,
           "lzma": zipfile.ZIP_LZMA}

# What every package holds: a folder entry, a compressible file in it and a small file.
ENTRIES = [("data/", b""), ("data/x.pak", b"".join(b"record %06d of the game's data\n" % i for i in range(2000))),
           ("readme.txt", b"the new version\n")]


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, method in METHODS.items():
        path = os.path.join(out, "method_%s.zip" % name)
        with zipfile.ZipFile(path + ".tmp", "w", compression=method) as z:
            for entry, data in ENTRIES:
                # A fixed time: the same bytes at every build.
                info = zipfile.ZipInfo(entry, date_time=(2026, 1, 9, 10, 15, 0))
                info.compress_type = zipfile.ZIP_STORED if entry.endswith("/") else method
                z.writestr(info, data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1])
