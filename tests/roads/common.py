"""What every road shares: the loopback services, the install as a publisher ships it, running the
Windows programs under Wine, and reading back what the run left behind.

The services are those of the shared loopback server (tests/server/loopback_server.py): a road
registers its routes below a path prefix of its own and reads back what the server recorded there.
"""
import base64
import fcntl
import hashlib
import io
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request
import zipfile

GAME_ID = "9001"
OLD_VERSION = ("1.0.0", "100")
NEW_VERSION = ("1.0.1", "101")

EVENT_NAMES = {
    "80002": "start program", "80003": "exit", "80011": "start download", "80012": "download done",
    "80013": "start unzip", "80014": "unzip done", "80015": "update done", "80016": "channel abort",
    "80020": "start game", "81002": "init", "80301": "from web login", "80302": "from web close",
    "81003": "open login window",
}


class Check:
    """One thing a road run is checked for."""

    def __init__(self, name, ok, detail=""):
        self.name, self.ok, self.detail = name, bool(ok), detail

    def line(self):
        return "%-4s %s%s" % ("pass" if self.ok else "FAIL", self.name, (": " + self.detail) if self.detail else "")


# --- the loopback services ----------------------------------------------------------------------

class Services:
    def __init__(self, port, prefix):
        self.port = port
        self.prefix = prefix.rstrip("/")  # e.g. "/demo"
        self.base = "http://127.0.0.1:%d" % port
        self.root = self.base + self.prefix  # the service address of the road's init.dat

    def ctl(self, method, path, body=None, timeout=10):
        data = None
        if body is not None:
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read().decode() or "null")

    def records(self, sub=""):
        return self.ctl("GET", "/_ctl/requests?prefix=" + urllib.parse.quote(self.prefix + "/" + sub))

    def events(self, recs):
        """The event ids that the collection endpoint received in recs, in order."""
        out = []
        for r in recs:
            if not r["path"].startswith(self.prefix + "/collect") or r["method"] != "POST":
                continue
            try:
                value = json.loads(r.get("body", ""))
            except ValueError:
                continue
            for item in value if isinstance(value, list) else [value]:
                if isinstance(item, dict) and "event_id" in item:
                    out.append(str(item["event_id"]))
        return out


def events_text(events):
    return " ".join("%s(%s)" % (e, EVENT_NAMES.get(e, "?")) for e in events) or "none"


# --- files --------------------------------------------------------------------------------------

def read_text(path, encoding="utf-8"):
    """A text file as the launcher or a double wrote it (UTF-16 with BOM or UTF-8); "" if none."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        return ""
    if raw.startswith(b"\xff\xfe"):
        return raw[2:].decode("utf-16-le", "replace")
    return raw.decode(encoding, "replace")


def record_lines(path):
    """The whole lines of a record that another process appends to: a line that is still being
    written (no line feed yet) is left out."""
    text = read_text(path)
    return text[:text.rfind("\n") + 1].splitlines()


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def win_path(linux_path, drive_root):
    """d:\\... form of a path below the folder that Wine maps as d:."""
    rel = os.path.relpath(linux_path, drive_root)
    return "d:\\" + rel.replace("/", "\\")


def launcher_logs(install):
    """The launcher's run logs in an install, oldest first."""
    folder = os.path.join(install, "log")
    try:
        logs = [os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("main_")]
    except OSError:
        return []
    return sorted(logs, key=os.path.getmtime)


def newest_log(install):
    """The newest run log of the launcher in an install, or ""."""
    logs = launcher_logs(install)
    return logs[-1] if logs else ""


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


# --- Windows programs under Wine ----------------------------------------------------------------

def take_wine_lane(build):
    """The Wine session (lane) this road runs its programs in, set as QV_WINE_LANE for every program
    it starts through the tree's wine-run wrapper, and that lane's prefix. ctest hands a road a free
    lane (the resource wine_session); a run without the lanes' resource file holds lane 0, the
    tree's own prefix, alone until this process ends, as the other tests that need a session of
    their own do (scripts/wine-run.sh)."""
    given = os.environ.get("CTEST_RESOURCE_GROUP_0_WINE_SESSION", "")
    lane = given.split(",")[0][len("id:"):] if given.startswith("id:") else ""
    if not lane:
        lane = "0"
        os.makedirs(os.path.join(build, "wine"), exist_ok=True)
        holder = open(os.path.join(build, "wine", ".lane-0.lock"), "w")
        fcntl.flock(holder, fcntl.LOCK_EX)
        _held_lanes.append(holder)  # held until this process ends
    os.environ["QV_WINE_LANE"] = lane
    mode = os.environ.get("QV_WINE_DISPLAY", "null")
    name = "prefix-" + mode + ("" if lane == "0" else "-" + lane)
    return os.path.join(build, "wine", name)


_held_lanes = []


class Wine:
    """Runs Windows programs under Wine, in the folder Wine maps as d: (drive).

    command: how to start a program, e.g. ["wine"] in a prepared prefix, or a build tree's
    wine-run wrapper (which maps the program's path itself: map_program=False then).
    other_drives: further {letter: folder} that the prefix maps, for programs that lie there."""

    def __init__(self, command, drive, map_program=True, other_drives=None, env=None):
        self.command = list(command)
        self.drive = drive
        self.map_program = map_program
        self.drives = [("d", drive)] + sorted((other_drives or {}).items())
        self.env = dict(os.environ, **(env or {}))

    def argv(self, program, args):
        exe = program
        if self.map_program:
            for letter, root in self.drives:
                rel = os.path.relpath(os.path.abspath(program), os.path.abspath(root))
                if not rel.startswith(".."):
                    exe = letter + ":\\" + rel.replace("/", "\\")
                    break
        return self.command + [exe] + list(args)

    def run(self, program, args, timeout, output=None):
        """Runs to the end (killed after timeout seconds); returns the exit status, None on time-out.
        What the program and Wine print goes to the file output, if given."""
        with open(output, "ab") if output else open(os.devnull, "wb") as out:
            p = subprocess.Popen(self.argv(program, args), cwd=self.drive, env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                return p.wait(timeout)
            except subprocess.TimeoutExpired:
                stop(p)
                return None

    def start(self, program, args):
        env = dict(self.env, QV_WINE_RUN_DIRECT="1")  # the wrapper becomes the program itself
        return subprocess.Popen(self.argv(program, args), cwd=self.drive, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def stop(proc, grace=3.0):
    """Ends a process started by Wine.start (and what it started in its session)."""
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(grace)
    except (OSError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass


# --- the install --------------------------------------------------------------------------------

def ver_ini(version):
    return "[General]\r\nversion=%s\r\nver_code=%s\r\n" % version


DEMO_GAME = "demo_game.exe"


def game_program(cfg):
    """The name the demo game is installed under: the configuration's exe_name when it is a plain
    file name of a program (a publisher's own configuration), else the built-in one's."""
    name = cfg.get("exe_name") if isinstance(cfg, dict) else None
    if isinstance(name, str) and re.fullmatch(r'[^\\/:*?"<>|\x00-\x1f]+\.exe', name, re.I) and name.strip(". ") == name:
        return name
    return DEMO_GAME


def build_package(bin_dir, script, data_mib, program=DEMO_GAME):
    """Zip of the newer game files: the game (as program), its script and data_mib MiB of data."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(bin_dir, "doubles", DEMO_GAME), program)
        z.writestr("demo_game_script.txt", script)
        z.writestr("readme.txt", "Demo game %s\r\n" % NEW_VERSION[0])
        # Incompressible data, so the download takes a visible while.
        for i in range(data_mib):
            z.writestr("data/assets_%02d.pak" % i, os.urandom(1024 * 1024), zipfile.ZIP_STORED)
    return out.getvalue()


def own_init_dat_refusal(init_dat, decode, scratch=None):
    """Why a publisher's init.dat cannot play the demo, or None when it can. decode(src, dst) runs
    the tree's initdat_tool decode on a copy in a folder below scratch (where the tool can see it)
    and returns (exit code, its messages). A file under another key (a release's, usually) held the
    demo's launcher on "Program initialization failed" for minutes without a hint: it is refused
    before anything is laid out. The deciphered copy goes at once."""
    with tempfile.TemporaryDirectory(prefix="qv-initdat-", dir=scratch) as tmp:
        src = os.path.join(tmp, "init.dat")
        shutil.copyfile(init_dat, src)
        plain = os.path.join(tmp, "init.json")
        rc, messages = decode(src, plain)
    if rc == 0:
        return None
    cause = " ".join(line.strip() for line in (messages or "").splitlines() if line.strip())
    return ("%s is not an init.dat under this tree's key, so its launcher cannot read it (%s). Give the "
            "configuration as plain JSON with --init-json FILE: the demo enciphers it under this tree's key."
            % (init_dat, cause or "initdat_tool decode ended with %s" % rc))


def tool_decoder(tool, wine=None, drive=None):
    """decode(src, dst) -> (exit code, messages) for own_init_dat_refusal: the tree's initdat_tool,
    a Windows program under Wine (src and dst below drive), or a native one."""
    def decode(src, dst):
        if tool.lower().endswith(".exe"):
            log = os.path.join(drive, "initdat-decode.txt")
            if os.path.exists(log):
                os.remove(log)
            rc = wine.run(tool, ["decode", win_path(src, drive), win_path(dst, drive)], 120, output=log)
            text = read_text(log) if os.path.exists(log) else ""
        else:
            run = subprocess.run([tool, "decode", src, dst], capture_output=True, text=True, timeout=120)
            rc, text = run.returncode, run.stderr
        # Wine's own lines are no part of the tool's cause.
        return rc, "\n".join(line for line in text.splitlines() if line.startswith("initdat_tool"))
    return decode


def install_built(build_dir, inst):
    """Lays out what a build tree gives of an install into inst, as a publisher does (`cmake
    --install`: the launcher under the program name, the loader beside it, res\\ and an empty
    res\\data\\). Returns the lines that name what it leaves to others ("<path> is left to ...")."""
    done = subprocess.run(["cmake", "--install", build_dir, "--prefix", inst], capture_output=True, text=True,
                          timeout=120)
    if done.returncode != 0:
        raise RuntimeError("cmake --install %s failed: %s" % (build_dir, (done.stdout + done.stderr)[-2000:]))
    return [line[3:] for line in done.stdout.splitlines() if line.startswith("-- ") and " is left to " in line]


def lay_out(road, inst, bin_dir, services, encode_init, init_json=None, init_dat=None,
            package_mib=1, package_rate=0):
    """Lays out an install of the road's channel with the game at the older version, and registers
    the services of the road on the loopback server. Returns what later steps need (a dict)."""
    inst = os.path.abspath(inst)
    os.makedirs(inst, exist_ok=True)
    dbl = os.path.join(bin_dir, "doubles")

    # What the build lays out: the launcher under the game's executable name, the loader beside it
    # as <stem>_main.exe, the skins and languages. Then the game core and the crash monitor.
    install_built(os.path.dirname(os.path.realpath(bin_dir)), inst)
    shutil.copy2(os.path.join(dbl, "vordic.dll"), os.path.join(inst, "vordic.dll"))
    if os.path.exists(os.path.join(dbl, "tallow_monitor.exe")):
        shutil.copy2(os.path.join(dbl, "tallow_monitor.exe"), os.path.join(inst, "tallow_monitor.exe"))

    # The data files.
    data = os.path.join(inst, "res", "data")
    cfg = {}
    if init_dat:
        shutil.copy2(init_dat, os.path.join(data, "init.dat"))
        init_source = init_dat
    else:
        cfg = road.init_config(services.root)
        if init_json:
            # "{loopback}" in a value stands for the loopback server's address.
            with open(init_json) as f:
                cfg = json.load(f)
            if isinstance(cfg, dict):
                cfg = {k: v.replace("{loopback}", services.base) if isinstance(v, str) else v for k, v in cfg.items()}
        # The plain text lives only while it is enciphered: an install holds init.dat alone. It is
        # written in a folder of its own beside the install, not among the files of the drive's top
        # folder, which the secrets check of every other road running at the same time reads.
        plain_dir = inst + "-plain"
        plain = os.path.join(plain_dir, "init.json")
        try:
            os.makedirs(plain_dir, exist_ok=True)
            with open(plain, "w") as f:
                json.dump(cfg, f, indent=1)
            encode_init(plain, os.path.join(data, "init.dat"))
        finally:
            shutil.rmtree(plain_dir, ignore_errors=True)
        init_source = init_json or "built-in configuration of op_id %s (loopback services)" % road.op_id
    with open(os.path.join(data, "custom.dat"), "w") as f:
        json.dump(road.custom_config(services.root), f)
    sguid = "road-%s-%d-%d" % (road.op_id, os.getpid(), int(time.time()))
    with open(os.path.join(data, "event"), "w") as f:
        json.dump({"sguid": sguid}, f)

    # The installed game at the older version, under the program name the configuration gives.
    program = game_program(cfg)
    script = road.game_script(services.root)
    game = os.path.join(inst, "game")
    os.makedirs(os.path.join(game, "data"), exist_ok=True)
    shutil.copy2(os.path.join(dbl, DEMO_GAME), os.path.join(game, program))
    with open(os.path.join(game, "demo_game_script.txt"), "w", newline="") as f:
        f.write(script)
    with open(os.path.join(game, "data", "assets_00.pak"), "wb") as f:
        f.write(os.urandom(64 * 1024))
    with open(os.path.join(game, "ver.ini"), "w", newline="") as f:
        f.write(ver_ini(OLD_VERSION))

    # The services: version description, the newer package, collection and the rest of the road.
    package = build_package(bin_dir, script, package_mib, program)
    package_path = services.prefix + "/packages/game_%s.zip" % NEW_VERSION[0]
    md5 = hashlib.md5(package).hexdigest()
    answer = {"code": 0, "message": "ok", "data": {
        "game_id": GAME_ID, "op_id": road.op_id, "external_version": NEW_VERSION[0],
        "interior_version": NEW_VERSION[1], "url": services.base + package_path, "md5": md5,
        "increment_files": []}}
    p = services.prefix
    services.ctl("POST", "/_ctl/clear?prefix=" + urllib.parse.quote(p + "/"), b"")
    package_route = {"path": package_path, "content_md5": True}
    if package_rate:
        package_route["rate"] = package_rate
    services.ctl("POST", "/_ctl/route", [
        {"path": p + "/", "match": "prefix", "json": {"code": 0, "message": "ok"}},
        {"path": p + "/client/update", "json": answer},
        {"path": p + "/client/info", "json": {"code": 0, "message": "ok", "data": {}}},
        {"path": p + "/collect", "json": {"code": 0, "message": "ok"}},
        {"path": p + "/pages/", "match": "prefix", "body": "<html><body>Demo page</body></html>",
         "headers": {"Content-Type": "text/html"}},
        package_route,
    ])
    services.ctl("PUT", "/_ctl/body?path=" + package_path, package)
    return {"install": inst, "package_path": package_path, "package_size": len(package), "package_md5": md5,
            "init_source": init_source, "init_config": cfg if isinstance(cfg, dict) else {}, "sguid": sguid,
            # A publisher's own configuration: the road's golden launch text is the built-in one's.
            "own_config": bool(init_json or init_dat), "program": program}


# --- secrets at rest ----------------------------------------------------------------------------

# The files of a run that the launcher, the loader and the game core do not write of their own: the
# demo game's (it is handed the player's token on purpose) and the records that the doubles of the
# partners and of the game core keep of what they were handed (on purpose too).
NOT_OURS = ("demo_game_launch.json", "demo_game_log.txt", "demo_game_script.txt",
            "ruze_calls.txt", "ruzewnd_calls.txt", "zt_calls.txt", "nimbo_calls.txt", "nimbo_engine_calls.txt",
            "dunmore_calls.txt", "marvane_client_starts.txt", "launcher_record.txt",
            # the URL recorder that the prefix registers for the shell's opens
            "shell_opens.txt",
            # the game core's double: the launch JSON and the game's messages, which it is handed
            "vordic_params.json", "vordic_log.txt")
# Values of init.dat whose key names one of these are the SDK's and the partner's keys.
SECRET_INIT_KEY_ENDS = ("key", "secret")
SHORTEST_SECRET = 7  # a shorter value could turn up by chance


def road_secrets(road, cfg):
    """The road's own secrets (its secrets()) and the keys of its init.dat."""
    values = list(road.secrets())
    for key, value in (cfg or {}).items():
        if isinstance(value, str) and value and key.lower().endswith(SECRET_INIT_KEY_ENDS):
            values.append(value)
    return sorted(set(values))


def secret_forms(secret):
    """Every byte form in which a secret could be written: as it is, percent-encoded (upper and
    lower case hex, "+" for a blank), JSON-escaped, each in UTF-8 and in UTF-16LE."""
    texts = {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret, safe=""),
             json.dumps(secret)[1:-1]}
    texts |= {re.sub(r"%[0-9A-F]{2}", lambda m: m.group(0).lower(), t) for t in list(texts)}
    return {t.encode(enc) for t in texts for enc in ("utf-8", "utf-16-le")}


def _members(name, data, depth=0):
    """(name, bytes) of a file and of what it holds when it is a zip archive (nested ones too)."""
    yield name, data
    if depth < 3 and data[:4] == b"PK\x03\x04":
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                for info in z.infolist():
                    yield from _members(name + "!" + info.filename, z.read(info), depth + 1)
        except (zipfile.BadZipFile, OSError, RuntimeError):
            pass


# The records the roads' doubles keep beside each road's install in the drive (named after the
# install, "road-<op_id>-<pid>-..."): every road's, as the roads run side by side.
ROAD_RECORD = re.compile(r"^road-\w+-\d+-")


def secrets_at_rest(secrets, folders, since, recs=(), files=(), flat=(), skip=None):
    """Where a secret lies in clear: every file below the folders, and every file directly in the
    flat folders (but those whose names the pattern skip matches), changed since the time `since`
    (but the demo game's and the doubles' own, NOT_OURS), the files named in files, the zip
    archives among them all, and the zip archives that the services received (an uploaded log).
    Returns (["file: secret", ...], number of uploaded zips scanned)."""
    forms = {s: secret_forms(s) for s in secrets}
    found = []

    def scan(name, data):
        for member, content in _members(name, data):
            for secret, needles in forms.items():
                if any(n in content for n in needles):
                    found.append("%s: %s" % (member, secret))

    def scan_file(path):
        try:
            if os.path.basename(path) in NOT_OURS or os.path.getmtime(path) < since:
                return
        except OSError:
            return
        data = read_bytes(path)
        if data is not None:
            scan(path, data)

    for folder in folders:
        for root, _, names in os.walk(folder):
            for f in names:
                scan_file(os.path.join(root, f))
    for folder in flat:
        for f in os.listdir(folder):
            path = os.path.join(folder, f)
            if os.path.isfile(path) and not (skip and skip.match(f)):
                scan_file(path)
    for path in files:
        scan_file(path)
    zips = 0
    for r in recs:
        bodies = [r.get("body_b64", "")] + [p.get("data_b64", "") for p in r.get("parts", []) or []]
        for b in bodies:
            data = base64.b64decode(b) if b else b""
            if data[:4] == b"PK\x03\x04":
                zips += 1
                scan("request %s %s" % (r.get("method"), r.get("path")), data)
    return found, zips


def secret_check(road, run, since, recs):
    """No secret of the road in clear in what the run wrote: the install, the Wine prefix (the
    user's profile and registry), the launcher's working folder (the files in it, but the records
    that the doubles keep beside the installs: another road running beside this one, whose partner
    double keeps a secret of the same form, once failed this road), Wine's output and the zips
    uploaded to the services.
    A place to scan that does not exist fails the check: a wrong path would find nothing."""
    secrets = road_secrets(road, run.get("init_config"))
    short = [s for s in secrets if len(s) < SHORTEST_SECRET]
    install, prefix, workdir = run["install"], run.get("wine_prefix", ""), run.get("workdir", "")
    wine_output = run.get("wine_output", "")
    places = [("install", install, os.path.isdir), ("Wine prefix", prefix, os.path.isdir),
              ("working folder", workdir, os.path.isdir), ("Wine's output", wine_output, os.path.isfile)]
    missing = ["%s %s" % (what, path or "(none given)") for what, path, exists in places if not path or not exists(path)]
    found, zips = ([], 0) if missing else secrets_at_rest(
        secrets, [install, prefix], since, recs, files=[wine_output], flat=[workdir],
        skip=ROAD_RECORD)
    native = getattr(road, "secrets_checked_natively", "")
    ok = (bool(secrets) or bool(native)) and not short and not found and not missing
    detail = "%d secrets, %d uploaded zips; " % (len(secrets), zips) + (
        "missing: %s" % "; ".join(missing) if missing else
        "too short to search: %s" % ", ".join(short) if short else
        "found: " + "; ".join(sorted(set(found))[:8]) if found else "none written in clear")
    name = ("no secret of the road in clear in the install (%s), the Wine prefix (%s), the launcher's working "
            "folder (%s, its files) or Wine's output (%s), nor in a zip uploaded during the run"
            % (install, prefix, workdir, wine_output))
    if native:
        name += "; " + native
    return Check(name, ok, detail)


def _escaped(piece, before_quote):
    """A piece of an argument written for CommandLineToArgvW: quotation marks escaped, and the
    backslashes before one (or before the mark that follows the piece) doubled."""
    out, slashes = "", 0
    for ch in piece:
        if ch == "\\":
            slashes += 1
            continue
        out += "\\" * (slashes * 2 + 1) + '"' if ch == '"' else "\\" * slashes + ch
        slashes = 0
    return out + "\\" * (slashes * (2 if before_quote else 1))


def quoted_command_line(args, secrets):
    """The arguments as one command line in which every secret stands in quotation marks inside its
    argument, as a partner may write it (--token="...", key="..."), and a stretch with blanks is
    quoted: the split gives back exactly the arguments."""
    pattern = re.compile("|".join(re.escape(s) for s in sorted(secrets, key=len, reverse=True))) if secrets \
        else None
    out = []
    for arg in args:
        pieces, at = [], 0
        for m in pattern.finditer(arg) if pattern else ():
            pieces += [(arg[at:m.start()], False), (m.group(0), True)]
            at = m.end()
        pieces.append((arg[at:], False))
        text = ""
        for i, (piece, secret) in enumerate(pieces):
            last = i == len(pieces) - 1
            quote = secret or any(c in piece for c in " \t") or (not piece and len(pieces) == 1)
            if quote:
                text += '"' + _escaped(piece, True) + '"'
            elif piece:
                text += _escaped(piece, not last)
        out.append(text)
    return " ".join(out)
