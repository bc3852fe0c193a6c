#!/usr/bin/env python3
"""Helper of scripts/demo: the demo install, the service routes and the closing summary.

  demo.py prepare  --state S --bin B --skins K --tool T --install I --port P [--init-json J | --init-dat D]
  demo.py wait-download --state S [--timeout N]
  demo.py mark --state S NAME
  demo.py summary --state S

The services are those of the shared loopback server (tests/server/loopback_server.py); this helper
only registers the demo's routes on it and reads back what it recorded. Everything the later
commands need is kept in the state file S (JSON).
"""

import argparse
import glob
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request
import zipfile

GAME_ID = "9001"
OP_ID = "3833"
OLD_VERSION = ("1.0.0", "100")
NEW_VERSION = ("1.0.1", "101")
PACKAGE_PATH = "/demo/packages/game_%s.zip" % NEW_VERSION[0]
PACKAGE_DATA_MIB = 6
PACKAGE_RATE = 512 * 1024  # bytes per second and connection: the update lasts a few seconds

EVENT_NAMES = {
    "80002": "start program", "80003": "exit", "80011": "start download", "80012": "download done", "80013": "start unzip", "80014": "unzip done",
    "80015": "update done", "80016": "channel abort", "80020": "start game", "81002": "init",
    "80301": "from web login", "80302": "from web close", "81003": "open login window",
}


# --- the loopback server's control endpoints ----------------------------------------------------

def ctl(port, method, path, body=None, timeout=10):
    data = None
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=data, method=method)
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return json.loads(r.read().decode() or "null")


def records(port, prefix="/demo/"):
    return ctl(port, "GET", "/_ctl/requests?prefix=" + urllib.request.quote(prefix))


# --- state ---------------------------------------------------------------------------------------

def load_state(path):
    with open(path) as f:
        return json.load(f)


def save_state(path, state):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(tmp, path)


def win_path(linux_path, drive_root):
    """d:\\... form of a path below the folder that Wine maps as d:."""
    rel = os.path.relpath(linux_path, drive_root)
    return "d:\\" + rel.replace("/", "\\")


# --- prepare -------------------------------------------------------------------------------------

def game_script(base):
    page = json.dumps({"url": base + "/demo/pages/event?from=game&v=" + NEW_VERSION[0]})
    lines = [
        "window visible",
        "sleep 1500",
        'send {"cmd":259,"code":0}',
        "sleep 700",
        "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
        "sleep 700",
        'send {"cmd":272,"action":"demo_status","params":"{\\"stage\\":\\"in game\\"}"}',
        "sleep 1500",
        'send {"cmd":409}',
        "sleep 2000",
        "quit 0",
    ]
    return "\r\n".join(lines) + "\r\n"


def ver_ini(version):
    return "[General]\r\nversion=%s\r\nver_code=%s\r\n" % version


def build_package(bin_dir, base):
    """Zip of the newer game files: the game, its script and a few MiB of data."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(os.path.join(bin_dir, "doubles", "demo_game.exe"), "demo_game.exe")
        z.writestr("demo_game_script.txt", game_script(base))
        z.writestr("readme.txt", "Demo game %s\r\n" % NEW_VERSION[0])
        # Incompressible data, so the download takes a visible while.
        for i in range(PACKAGE_DATA_MIB):
            z.writestr("data/assets_%02d.pak" % i, os.urandom(1024 * 1024), zipfile.ZIP_STORED)
    return out.getvalue()


def init_config(base):
    svc = base + "/demo"
    return {
        "game_id": GAME_ID, "game_name": "Demo Game", "op_id": OP_ID, "acc_system_id": "38",
        "op_game_id": "glimmora-9001", "op_game_name": "Demo Game", "op_app_id": "glm-app-1",
        "app_id": "1001", "op_name": "Ostra Glimmora", "exe_name": "demo_game.exe",
        "collect_url": svc + "/collect", "update_url": svc, "conf_id": "1", "sdk_id": "1",
        "scheme_id": "1", "package_id": "demo.package", "main_domain": svc + "/",
        "srv_url": svc + "/servers", "role_url": svc + "/roles", "dump_url": svc + "/dump",
        "micro_up_url": svc + "/micro", "merro_sdk_appid": "glm-app-1",
        "merro_sdk_url": svc + "/sdk",
    }


def prepare(a):
    port = a.port
    base = "http://127.0.0.1:%d" % port
    inst = os.path.abspath(a.install)
    os.makedirs(inst, exist_ok=True)
    binp = os.path.abspath(a.bin)
    dbl = os.path.join(binp, "doubles")

    # The launcher under the game's executable name, the loader beside it as <stem>_main.exe, the
    # game core, the crash monitor.
    shutil.copy2(os.path.join(binp, "qvLauncher.exe"), os.path.join(inst, "dravik.exe"))
    shutil.copy2(os.path.join(binp, "dravik_main.exe"), os.path.join(inst, "dravik_main.exe"))
    shutil.copy2(os.path.join(dbl, "vordic.dll"), os.path.join(inst, "vordic.dll"))
    if os.path.exists(os.path.join(dbl, "tallow_monitor.exe")):
        shutil.copy2(os.path.join(dbl, "tallow_monitor.exe"), os.path.join(inst, "tallow_monitor.exe"))

    # Skins and languages, and the data files.
    res = os.path.join(inst, "res")
    shutil.copytree(a.skins, res, dirs_exist_ok=True)
    data = os.path.join(res, "data")
    os.makedirs(data, exist_ok=True)
    if a.init_dat:
        shutil.copy2(a.init_dat, os.path.join(data, "init.dat"))
        init_source = a.init_dat
    else:
        cfg = init_config(base)
        if a.init_json:
            # "{loopback}" in a value stands for the demo server's address.
            with open(a.init_json) as f:
                cfg = json.load(f)
            if isinstance(cfg, dict):
                cfg = {k: v.replace("{loopback}", base) if isinstance(v, str) else v
                       for k, v in cfg.items()}
        plain = os.path.join(inst, "..", os.path.basename(inst) + "-init.json")
        with open(plain, "w") as f:
            json.dump(cfg, f, indent=1)
        subprocess.run([a.tool, "encode", plain, os.path.join(data, "init.dat")], check=True)
        init_source = a.init_json or "built-in demo configuration (loopback services)"
    with open(os.path.join(data, "custom.dat"), "w") as f:
        json.dump({
            "wnd_title": "Demo Game", "login_page_url": base + "/demo/login",
            "service_url": base + "/demo/pages/service", "join_url": base + "/demo/pages/join",
        }, f)
    with open(os.path.join(data, "event"), "w") as f:
        json.dump({"sguid": "demo-%d" % int(time.time())}, f)

    # The installed game at the older version.
    game = os.path.join(inst, "game")
    os.makedirs(os.path.join(game, "data"), exist_ok=True)
    shutil.copy2(os.path.join(dbl, "demo_game.exe"), os.path.join(game, "demo_game.exe"))
    with open(os.path.join(game, "demo_game_script.txt"), "w", newline="") as f:
        f.write(game_script(base))
    with open(os.path.join(game, "data", "assets_00.pak"), "wb") as f:
        f.write(os.urandom(64 * 1024))
    with open(os.path.join(game, "ver.ini"), "w", newline="") as f:
        f.write(ver_ini(OLD_VERSION))

    # The services: version description, the newer package, collection and the rest of the road.
    package = build_package(binp, base)
    md5 = hashlib.md5(package).hexdigest()
    answer = {"code": 0, "message": "ok", "data": {
        "game_id": GAME_ID, "op_id": OP_ID, "external_version": NEW_VERSION[0],
        "interior_version": NEW_VERSION[1], "url": base + PACKAGE_PATH, "md5": md5,
        "increment_files": []}}
    ctl(port, "POST", "/_ctl/clear?prefix=/demo/", b"")
    ctl(port, "POST", "/_ctl/route", [
        {"path": "/demo/", "match": "prefix", "json": {"code": 0, "message": "ok"}},
        {"path": "/demo/client/update", "json": answer},
        {"path": "/demo/client/info", "json": {"code": 0, "message": "ok", "data": {}}},
        {"path": "/demo/collect", "json": {"code": 0, "message": "ok"}},
        {"path": "/demo/pages/", "match": "prefix", "body": "<html><body>Demo page</body></html>",
         "headers": {"Content-Type": "text/html"}},
        {"path": PACKAGE_PATH, "rate": PACKAGE_RATE, "content_md5": True},
    ])
    ctl(port, "PUT", "/_ctl/body?path=" + PACKAGE_PATH, package)

    drive = os.path.abspath(a.drive)
    state = {
        "port": port, "install": inst, "install_win": win_path(inst, drive), "drive": drive,
        "package_size": len(package), "package_md5": md5, "init_source": init_source,
        "marks": {}, "screenshot": None, "runs": [],
    }
    save_state(a.state, state)
    print("demo install: %s (%s)" % (inst, state["install_win"]))
    print("package %s: %.1f MiB, md5 %s" % (PACKAGE_PATH, len(package) / 1048576.0, md5))
    return 0


# --- during the run ------------------------------------------------------------------------------

def wait_download(a):
    state = load_state(a.state)
    deadline = time.monotonic() + a.timeout
    while time.monotonic() < deadline:
        if a.stop_file and os.path.exists(a.stop_file):
            return 1
        try:
            if any(r["method"] == "GET" for r in records(state["port"], PACKAGE_PATH)):
                return 0
        except OSError:
            pass
        time.sleep(0.2)
    return 1


def mark(a):
    state = load_state(a.state)
    state["marks"][a.name] = len(records(state["port"]))
    save_state(a.state, state)
    return 0


def add_run(a):
    state = load_state(a.state)
    state["runs"].append({"name": a.name, "exit": a.exit, "seconds": a.seconds, "log": a.log})
    if a.screenshot:
        state["screenshot"] = a.screenshot
    save_state(a.state, state)
    return 0


# --- summary -------------------------------------------------------------------------------------

def events_in(recs):
    out = []
    for r in recs:
        if not r["path"].startswith("/demo/collect") or r["method"] != "POST":
            continue
        body = r.get("body", "")
        try:
            value = json.loads(body)
        except ValueError:
            continue
        for item in value if isinstance(value, list) else [value]:
            if isinstance(item, dict) and "event_id" in item:
                out.append(str(item["event_id"]))
    return out


def read_text(path, encoding="utf-8"):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        return ""
    if raw.startswith(b"\xff\xfe"):
        return raw[2:].decode("utf-16-le", "replace")
    return raw.decode(encoding, "replace")


def summary(a):
    state = load_state(a.state)
    port = state["port"]
    try:
        recs = records(port)
    except OSError:
        recs = []
    inst = state["install"]
    print("\n================ demo summary ================")
    if a.steps and os.path.exists(a.steps):
        print("steps:")
        with open(a.steps) as f:
            for line in f:
                name, secs, status = line.rstrip("\n").split("\t")
                print("  %-58s %5ss  %s" % (name, secs, status))
    print("init.dat: %s" % state["init_source"])
    bounds = [0]
    for run in state["runs"]:
        bounds.append(state["marks"].get("after " + run["name"], len(recs)))
    for i, run in enumerate(state["runs"]):
        part = recs[bounds[i]:bounds[i + 1]]
        ev = events_in(part)
        downloads = [r for r in part if r["path"].startswith(PACKAGE_PATH) and r["method"] == "GET"]
        version_asks = [r for r in part if r["path"].startswith("/demo/client/update")]
        log_text = read_text(run["log"]) if run["log"] else ""
        codes = re.findall(r"after msgloop (-?\d+)", log_text)
        print("\n%s: %ss, exit code %s (process status under Wine %s)"
              % (run["name"], run["seconds"], codes[-1] if codes else "not logged", run["exit"]))
        print("  version requests: %d, package requests: %d (%.1f MiB received by the server's count)"
              % (len(version_asks), len(downloads), state["package_size"] / 1048576.0 if downloads else 0))
        print("  events received by the collection endpoint (%d): %s"
              % (len(ev), " ".join("%s(%s)" % (e, EVENT_NAMES.get(e, "?")) for e in ev) or "none"))
        print("  launcher log: %s" % (run["log"] or "none written"))
    game_log = read_text(os.path.join(inst, "game", "demo_game_log.txt"))
    ver = read_text(os.path.join(inst, "game", "ver.ini"))
    print("\ngame folder ver.ini now: %s" % " ".join(l.strip() for l in ver.splitlines() if "=" in l))
    starts = [l for l in game_log.splitlines() if "start pid=" in l]
    params = [l for l in game_log.splitlines() if "params=" in l]
    print("demo game starts: %d" % len(starts))
    if params:
        try:
            p = json.loads(params[-1].split("params=", 1)[1])
            keys = ("op_id", "game_id", "merro_sdk_appid", "merro_sdk_token", "merro_sdk_appsecret")
            secret = ("merro_sdk_token", "merro_sdk_appsecret")  # shown by length only
            shown = {k: ("***(%d)" % len(str(p[k])) if k in secret else p[k]) for k in keys if k in p}
            print("launch parameters (%d keys): %s" % (len(p), json.dumps(shown)))
        except (ValueError, IndexError, TypeError):
            print("launch parameters: not readable (%d characters)" % len(params[-1]))
    opens = read_text(os.path.join(state["drive"], "shell_opens.txt")).split()
    print("web pages the game asked to open (recorded, not opened): %s" % (" ".join(opens) or "none"))
    plat = read_text(a.platform_record) if a.platform_record else ""
    notices = [l for l in plat.splitlines() if l.startswith("copydata")]
    print("game-exit notices the partner platform received through the loader: %d%s"
          % (len(notices), (" (" + notices[-1] + ")") if notices else ""))
    print("screenshot mid-update: %s" % (state["screenshot"] or "none taken"))
    print("==============================================")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("prepare")
    p.add_argument("--state", required=True)
    p.add_argument("--bin", required=True)
    p.add_argument("--skins", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--install", required=True)
    p.add_argument("--drive", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--init-json")
    p.add_argument("--init-dat")
    w = sub.add_parser("wait-download")
    w.add_argument("--state", required=True)
    w.add_argument("--timeout", type=float, default=120)
    w.add_argument("--stop-file")
    m = sub.add_parser("mark")
    m.add_argument("--state", required=True)
    m.add_argument("name")
    r = sub.add_parser("add-run")
    r.add_argument("--state", required=True)
    r.add_argument("--name", required=True)
    r.add_argument("--exit", required=True)
    r.add_argument("--seconds", required=True)
    r.add_argument("--log", default="")
    r.add_argument("--screenshot", default="")
    s = sub.add_parser("summary")
    s.add_argument("--state", required=True)
    s.add_argument("--steps")
    s.add_argument("--platform-record")
    a = ap.parse_args()
    return {"prepare": prepare, "wait-download": wait_download, "mark": mark, "add-run": add_run,
            "summary": summary}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
