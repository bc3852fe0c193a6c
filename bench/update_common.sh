# Shared by the update and unpack benchmarks (sourced): the package of mixed game files,
# the update service on loopback and its answer.
make_package() {  # make_package PATH MIB
  [ -f "$1" ] && return 0
  python3 - "$1" "$2" <<'PY'
import os, random, sys, zipfile
path, mib = sys.argv[1], int(sys.argv[2])
total = mib * 1024 * 1024
rng = random.Random(20261213)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rng.choice(words) for _ in range(16)) + b"\n"
    return bytes(out[:n])
tmp = path + ".tmp"
written = 0
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    i = 0
    while written < total:
        kind = i % 10
        if kind < 6:     # small text-like files (configs, scripts)
            n = rng.randint(1024, 64 * 1024); data = text(n); name = "data/cfg/%05d.txt" % i
        elif kind < 9:   # medium compressible assets
            n = rng.randint(256 * 1024, 2 * 1024 * 1024); data = text(n); name = "data/assets/%05d.dat" % i
        else:            # large already-compressed files (textures, audio)
            n = rng.randint(4 * 1024 * 1024, 12 * 1024 * 1024); data = rng.randbytes(n); name = "data/media/%05d.pak" % i
        n = min(n, total - written)
        z.writestr(name, data[:n])
        written += n
        i += 1
os.replace(tmp, path)
PY
}

# make_small_package PATH FILES VERSION [FOLDERS]: a package of FILES small files of 0.25 to 8 KiB
# (sizes spread evenly on a log scale), text of a game's scripts and configs, in a tree of FOLDERS
# folders (default 100: res\<10 kinds>\<FOLDERS/10 groups>\) as games lay them out; 5,000 folders
# of four files each is a game with a folder per item, map or locale. The names depend on FILES
# and FOLDERS only; VERSION changes every file's bytes, so version 2 is an increment that replaces
# every file of version 1.
make_small_package() {
  [ -f "$1" ] && return 0
  python3 - "$1" "$2" "$3" "${4:-100}" <<'PY'
import math, os, random, sys, zipfile
path, files, version, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
groups = max(1, folders // 10)
names = random.Random(7)
vocab = [bytes(names.choice(b"abcdefghijklmnopqrstuvwxyz_") for _ in range(names.randint(3, 12))) for _ in range(60)]
kinds = ["scripts", "config", "ui", "locale", "quests", "items", "skills", "maps", "effects", "sound"]
exts = [".lua", ".ini", ".xml", ".txt", ".json"]
rng = random.Random(1000 + version)
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b"%s.%s = %d\n" % (rng.choice(vocab), rng.choice(vocab), rng.randint(0, 99))
    return bytes(out[:n])
tmp = path + ".tmp"
with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(files):
        size = int(256 * math.exp(names.random() * math.log(32)))
        name = "res/%s/g%d/%s_%05d%s" % (kinds[i % 10], (i // 10) % groups, names.choice(vocab).decode(), i, exts[i % 5])
        z.writestr(name, text(size))
os.replace(tmp, path)
PY
}

# start_service FOLDER: starts bench/update_server.py on FOLDER; sets SERVICE_PID and PORT.
start_service() {
  rm -f "$1/port" "$1/sent.log"
  python3 "$TOP/bench/update_server.py" "$1" "$1/port" &
  SERVICE_PID=$!
  for _ in $(seq 100); do [ -s "$1/port" ] && break; sleep 0.1; done
  PORT=$(cat "$1/port")
}

# write_answer FOLDER PACKAGE_NAME: the version description offering the package as the full one.
write_answer() {
  local md5
  md5=$(md5sum "$1/$2" | cut -d' ' -f1)
  printf '{"code":0,"data":{"external_version":"2.0","interior_version":2,"url":"http://127.0.0.1:%s/%s","md5":"%s"}}' \
    "$PORT" "$2" "$md5" > "$1/answer.json"
}

# write_increment_answer FOLDER PACKAGE_NAME: the description offering the package as the one
# increment from version 1 to 2.
write_increment_answer() {
  local md5
  md5=$(md5sum "$1/$2" | cut -d' ' -f1)
  printf '{"code":0,"data":{"external_version":"2.0","interior_version":2,"increment_files":[{"increment_url":"http://127.0.0.1:%s/%s","increment_md5":"%s","increment_version":2}]}}' \
    "$PORT" "$2" "$md5" > "$1/answer.json"
}
