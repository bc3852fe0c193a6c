#!/usr/bin/env python3
"""Benchmark of the download engine against curl and aria2c on 127.0.0.1 (nginx serves the files).

  python3 bench/run_bench.py [--runs 5] [--skip-wine] [--kills 20] [--sizes 100,1024]
                             [--before-native BIN] [--before-win64 BUILD_DIR] [--paced-mib 50]

Prints one table (median of --runs runs per line, the 1-minute load average beside each line):
  1. throughput (from the wall time, and from the engine's own start-to-result time) and CPU
     seconds (user+sys) per GiB: tranche with 1, 4 and 8 slices (and with 4 and 8 threads on
     10 MiB slices, as the launcher's full update cuts them), MD5 check off and on, `curl -o`,
     `curl -o` + `md5sum` (the peer of the MD5 rows) and `aria2c -x N -s N -k 10M`, for a 100 MiB
     and a 1 GiB file of random bytes;
  2. peak resident memory of each run;
  3. the same tranche runs with the MinGW x86_64 build under wine64;
  4. paced: the largest file at 4 connections, each held to --paced-mib MiB/s (default 50) by the
     server, as a network below one core's MD5 rate would: MD5 off and on, natively and under Wine,
     with 4 slices and with 10 MiB slices; on the plain loopback rows the MD5 itself is the bound;
  5. resume: a 2-slice download of the 1 GiB file in 10 MiB slices from a throttled location, so
     that index writes come before the kills, is killed (SIGKILL) --kills times at random moments
     and restarted each time; the MD5 is checked at the end, and the bytes fetched again per kill
     (sent by the server but not kept by the index) are given beside their bound: one slice plus
     the disk cache.
With --before-native / --before-win64 an older build runs beside this one, run for run in turn
(so both meet the same load), and its rows stand right above this build's.
The native engine is a Release build without sanitizers (build/bench-native). Work files live in
build/bench-work and are removed at the end.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
MIB = 1024 * 1024
GIB = 1024 * MIB


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_file(path, size):
    """Random bytes; returns the MD5."""
    h = hashlib.md5()
    if os.path.exists(path) and os.path.getsize(path) == size and os.path.exists(path + ".md5"):
        return open(path + ".md5").read().strip()
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = os.urandom(min(left, 16 * MIB))
            f.write(chunk)
            h.update(chunk)
            left -= len(chunk)
    with open(path + ".md5", "w") as f:
        f.write(h.hexdigest())
    return h.hexdigest()


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(8 * MIB), b""):
            h.update(chunk)
    return h.hexdigest()


class Nginx:
    def __init__(self, work, www, paced_mib=50):
        self.port = free_port()
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.prefix, "logs"), exist_ok=True)
        self.access = os.path.join(self.prefix, "logs", "access.log")
        conf = self.conf = os.path.join(self.prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""
worker_processes 4;
pid {self.prefix}/nginx.pid;
error_log {self.prefix}/logs/error.log;
user root;
events {{ worker_connections 512; }}
http {{
  log_format bytes '$request_uri $body_bytes_sent';
  access_log {self.access} bytes;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path {self.prefix}/tmp;
  proxy_temp_path {self.prefix}/tmp;
  fastcgi_temp_path {self.prefix}/tmp;
  uwsgi_temp_path {self.prefix}/tmp;
  scgi_temp_path {self.prefix}/tmp;
  server {{
    listen 127.0.0.1:{self.port};
    root {www};
    location /slow/ {{ alias {www}/; limit_rate 4m; }}
    location /paced/ {{ alias {www}/; limit_rate {paced_mib}m; }}
  }}
}}
""")
        os.makedirs(os.path.join(self.prefix, "tmp"), exist_ok=True)
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", self.prefix, "-c", conf, "-g", "daemon off;"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)

    def throttle(self, on):
        """Slows the /slow/ location (or lets it run free) for the requests that follow."""
        text = open(self.conf).read()
        text = text.replace("limit_rate 4m;" if not on else "limit_rate 0;", "limit_rate 4m;" if on else "limit_rate 0;")
        with open(self.conf, "w") as f:
            f.write(text)
        os.kill(self.proc.pid, signal.SIGHUP)
        time.sleep(0.5)

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def bytes_sent(self, uri_part):
        total = 0
        with open(self.access) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and uri_part in parts[0]:
                    total += int(parts[1])
        return total

    def clear_log(self):
        open(self.access, "w").close()
        os.kill(self.proc.pid, signal.SIGUSR1)  # reopen the log
        time.sleep(0.2)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def md5_speed():
    """MiB/s of one core's MD5 (OpenSSL's, through hashlib) over 256 MiB in memory: no download
    that checks an MD5 it computes itself can finish faster than its file hashes."""
    block = os.urandom(16 * MIB)
    best = 0.0
    for _ in range(3):
        h = hashlib.md5()
        t0 = time.monotonic()
        for _ in range(16):
            h.update(block)
        best = max(best, 256 / (time.monotonic() - t0))
    return best


def load():
    return float(open("/proc/loadavg").read().split()[0])


def timed(cmd, env=None, cwd=None, shell=False):
    """Runs cmd; returns (ok, wall seconds, user+sys seconds, peak RSS MiB, engine seconds or None)."""
    # GNU time measures its own small child: a child forked from this Python process would carry
    # Python's resident pages into its peak.
    stats = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".time.%d" % os.getpid())
    # Each run starts without the dirty pages of the one before: their write-back would otherwise
    # slow whichever run comes next (seen: one build's Wine N=1 row at 450-670 MiB/s unsynced, at
    # 720-1800 synced).
    os.sync()
    if shell:
        cmd = ["sh", "-c", cmd]
    t0 = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", stats] + cmd, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, env=env, cwd=cwd)
    wall = time.monotonic() - t0
    user, system, rss_kib = open(stats).read().split()[-3:]
    os.remove(stats)
    engine = None
    for word in p.stdout.decode(errors="replace").split():
        if word.startswith("seconds="):
            engine = float(word[8:])
    return p.returncode == 0, wall, float(user) + float(system), int(rss_kib) / 1024.0, engine


def remove(*paths):
    for p in paths:
        try:
            os.remove(p)
        except OSError:
            pass


class Row:
    """One line of the table: a tool (or one build of the engine) and its runs."""

    def __init__(self, label, tool, n, md5, cmd, out, expected, env=None, note=""):
        self.label, self.tool, self.n, self.md5, self.cmd = label, tool, n, md5, cmd
        self.out, self.expected, self.env, self.note = out, expected, env, note
        self.walls, self.cpus, self.rss, self.engine, self.loads = [], [], [], [], []
        self.ok = True

    def run_once(self, check):
        remove(self.out, self.out + ".tranche", self.out + ".trindex", self.out + ".aria2")
        self.loads.append(load())
        ok, wall, cpu, mem, engine = timed(self.cmd, env=self.env, shell=isinstance(self.cmd, str))
        if ok and check:
            ok = md5_of(self.out) == self.expected
        self.ok &= ok
        self.walls.append(wall)
        self.cpus.append(cpu)
        self.rss.append(mem)
        if engine is not None:
            self.engine.append(engine)
        remove(self.out, self.out + ".tranche", self.out + ".trindex", self.out + ".aria2")

    def line(self, size):
        wall = statistics.median(self.walls)
        engine = statistics.median(self.engine) if self.engine else None
        return (self.label, self.tool, self.n, self.md5, size / wall / MIB,
                size / engine / MIB if engine else None, wall, statistics.median(self.cpus) / (size / GIB),
                max(self.rss), statistics.median(self.loads), "ok" if self.ok else "FAILED", self.note)


def engine_rows(label, tool, n, md5, bench, win, url, out, name, args, expected, tag=""):
    """The engine's row natively (bench), and its row under Wine when the tree win holds the
    Windows build: args follow URL, target and N; tag names the build."""
    state = "on" if md5 else "off"
    rows = []
    if bench:
        rows.append(Row(label, tag + "tranche native" + tool, n, state, [bench, url, out, str(n)] + args, out,
                        expected))
    exe = win and os.path.join(win, "bin", "tranche_bench.exe")
    if exe and os.path.exists(exe):
        rows.append(Row(label, tag + "tranche wine64" + tool, n, state,
                        [os.path.join(win, "wine-run"), exe, url, "d:\\bench-" + name, str(n)] + args,
                        os.path.join(win, "wine", "d", "bench-" + name), expected,
                        note="Wine: CPU of the Wine process only"))
    return rows


def run_rows(rows, runs):
    """Runs every row once per round, in turn, so the rows of one group meet the same load."""
    for i in range(runs):
        for r in rows:
            r.run_once(check=(i == 0 or r.md5 == "on"))


FMT = "%-8s | %-26s | %-2s | %-3s | %8s | %8s | %7s | %9s | %8s | %5s | %s"


def fmt_row(r):
    label, tool, n, md5, mibs, engine_mibs, wall, cpu, rss, ld, check, note = r
    def num(fmt, v):
        return fmt % v if v is not None else "-"
    return FMT % (label, tool, n, md5, num("%.1f", mibs), num("%.1f", engine_mibs), num("%.2f", wall),
                  num("%.2f", cpu), "%.1f" % rss, "%.1f" % ld, check + ("  " + note if note else ""))


def index_kept(path):
    """Bytes the resume index holds (sum of the slices' capacities); 0 without an index."""
    try:
        data = open(path, "rb").read()[29:]
        return sum(s["capacity"] for s in json.loads(data.split(b"\0")[0])["slices"])
    except (OSError, ValueError, KeyError):
        return 0


def resume_bench(label, bench, nginx, url_name, size, expected, kills, out, seed):
    """Kills a throttled download at random moments; returns a table row and per-kill figures."""
    slice_size, cache = 10 * MIB, 20 * MIB
    remove(out, out + ".tranche", out + ".trindex")
    nginx.throttle(True)
    nginx.clear_log()
    url = nginx.url("slow/" + url_name)
    rng = random.Random(seed)
    cmd = [bench, url, out, "2", "--fixed-size", str(slice_size)]
    lost, sent_before, kept_before, done = [], 0, 0, 0
    for _ in range(kills):
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            p.wait(timeout=rng.uniform(3.0, 5.0))
            break
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGKILL)
            p.wait()
        time.sleep(0.3)  # nginx logs a cut transfer once it notices the closed connection
        sent, kept = nginx.bytes_sent("/slow/" + url_name), index_kept(out + ".trindex")
        lost.append((sent - sent_before) - (kept - kept_before))
        sent_before, kept_before = sent, kept
        done += 1
    nginx.throttle(False)  # the last run fetches what is left at full speed
    ok, wall, cpu, rss, _ = timed(cmd + ["--md5", expected])
    good = ok and md5_of(out) == expected
    time.sleep(0.3)
    again = max(0, nginx.bytes_sent("/slow/" + url_name) - size)
    remove(out, out + ".tranche", out + ".trindex")
    bound = slice_size + cache
    worst = max(lost) if lost else 0
    note = ("%d kills; fetched again %.1f MiB = %.1f %% of the file; per kill median %.1f, max %.1f MiB "
            "(bound: slice + cache = %.0f MiB) %s" %
            (done, again / MIB, 100.0 * again / size, statistics.median(lost) / MIB if lost else 0, worst / MIB,
             bound / MIB, "within" if worst <= bound else "OVER"))
    return ("resume", label, 2, "on", None, None, None, None, rss, load(), "ok" if good else "FAILED", note)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--skip-wine", action="store_true")
    ap.add_argument("--sizes", default="100,1024", help="file sizes in MiB")
    ap.add_argument("--threads", default="1,4,8")
    ap.add_argument("--win64", default=os.path.join(TOP, "build", "win64"))
    ap.add_argument("--before-native", help="tranche_bench of an older build, run beside this one")
    ap.add_argument("--before-win64", help="Windows build tree of an older build, run beside this one")
    ap.add_argument("--paced-mib", type=int, default=50,
                    help="MiB/s per connection of the paced rows (0: no paced rows)")
    a = ap.parse_args()

    # Only this benchmark needs them, so scripts/setup.sh does not install them: on Debian the
    # nginx-light package also starts a web server of the system's on port 80 (the benchmark runs
    # its own, on a loopback port of its own).
    missing = [pkg for pkg, prog in (("nginx-light", "/usr/sbin/nginx"), ("aria2", "aria2c"))
               if not shutil.which(prog)]
    if missing:
        print("run_bench: needs %s: apt-get install --no-install-recommends %s (then, for nginx-light, "
              "systemctl disable --now nginx stops the system's web server)" % (", ".join(missing), " ".join(missing)),
              file=sys.stderr)
        return 2

    work = os.path.join(TOP, "build", "bench-work")
    www = os.path.join(work, "www")
    out_dir = os.path.join(work, "out")
    os.makedirs(www, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    native = os.path.join(TOP, "build", "bench-native")
    print("building the native engine (Release, no sanitizers) ...", flush=True)
    sh(["cmake", "-S", TOP, "-B", native, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DQV_ONLY_TRANCHE=ON"],
       stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", native, "--target", "tranche_bench"], stdout=subprocess.DEVNULL)
    builds = [("", os.path.join(native, "bin", "tranche_bench"), a.win64)]
    if a.before_native:
        builds.insert(0, ("before ", os.path.abspath(a.before_native), a.before_win64 and os.path.abspath(a.before_win64)))
    use_wine = not a.skip_wine

    print("making the files ...", flush=True)
    files = {}
    for mib in (int(x) for x in a.sizes.split(",")):
        label = "1 GiB" if mib == 1024 else "%d MiB" % mib
        files[label] = ("f%d.bin" % mib, mib * MIB)
    md5s = {label: make_file(os.path.join(www, name), size) for label, (name, size) in files.items()}
    nginx = Nginx(work, www, max(1, a.paced_mib))
    table = []
    try:
        for label, (name, size) in files.items():
            url = nginx.url(name)
            out = os.path.join(out_dir, name)
            print(f"{label}:", flush=True)
            for n in (int(x) for x in a.threads.split(",")):
                rows = []
                if n == 1:
                    rows.append(Row(label, "curl -o", 1, "-", ["curl", "-s", "-o", out, url], out, md5s[label]))
                    rows.append(Row(label, "curl -o + md5sum", 1, "on", "curl -s -o '%s' '%s' && md5sum '%s' >/dev/null"
                                    % (out, url, out), out, md5s[label]))
                rows.append(Row(label, "aria2c", n, "-", ["aria2c", "-q", "-x", str(n), "-s", str(n), "-k", "10M",
                                                          "--allow-overwrite=true", "--file-allocation=none", "-d",
                                                          out_dir, "-o", name, url], out, md5s[label]))
                for md5 in (False, True):
                    extra = ["--md5", md5s[label]] if md5 else []
                    # Each build's native row, then each build's row under Wine.
                    for tag, bench, win in builds:
                        rows += engine_rows(label, "", n, md5, bench, None, url, out, name, extra, md5s[label], tag)
                    for tag, bench, win in builds:
                        rows += engine_rows(label, "", n, md5, None, use_wine and win, url, out, name, extra,
                                            md5s[label], tag)
                    if n > 1:
                        # The launcher's own layout (10 MiB slices, as its full update cuts them): the
                        # file fills from its start, so the MD5 of the prefix keeps pace.
                        _, bench, win = builds[-1]
                        rows += engine_rows(label, ", 10M slices", n, md5, bench, use_wine and win, url, out, name,
                                            extra + ["--fixed-size", str(10 * MIB)], md5s[label])
                run_rows(rows, a.runs)
                for r in rows:
                    table.append(r.line(size))
                    print("  " + fmt_row(table[-1]), flush=True)

        if a.paced_mib > 0:
            # Where the network, not the MD5, is the bound (any link below one core's MD5 rate), the
            # hash of the growing prefix keeps pace: only the bytes that arrive out of order are
            # hashed after the transfer (three quarters of the file with 4 slices of a quarter each).
            label = list(files)[-1]
            name, size = files[label]
            url, out, n = nginx.url("paced/" + name), os.path.join(out_dir, name), 4
            print(f"{label}, {n} connections paced at {a.paced_mib} MiB/s each:", flush=True)
            rows = []
            _, bench, win = builds[-1]
            for layout, extra in (("", []), (", 10M slices", ["--fixed-size", str(10 * MIB)])):
                for md5 in (False, True):
                    check = ["--md5", md5s[label]] if md5 else []
                    rows += engine_rows("paced", layout, n, md5, bench, use_wine and win, url, out, name,
                                        check + extra, md5s[label])
            run_rows(rows, a.runs)
            for r in rows:
                table.append(r.line(size))
                print("  " + fmt_row(table[-1]), flush=True)

        if a.kills > 0:
            name, size = files[list(files)[-1]]
            print(f"resume: {a.kills} kills of a 2-slice download of {name} ...", flush=True)
            for tag, bench, _ in builds:
                table.append(resume_bench(tag + "tranche native", bench, nginx, name, size, md5s[list(files)[-1]], a.kills,
                                          os.path.join(out_dir, "resume.bin"), seed=7))
                print("  " + fmt_row(table[-1]), flush=True)
    finally:
        nginx.stop()

    print()
    print("Download engine benchmark (127.0.0.1, nginx; median of %d runs; CPU = user+sys per GiB; "
          "load = 1-minute load average, median over the row's runs; %d cores)" % (a.runs, os.cpu_count()))
    print(FMT % ("file", "tool", "N", "md5", "MiB/s", "eng MiB/s", "wall s", "cpu s/GiB", "peak MiB", "load",
                 "check"))
    print("-" * 120)
    for r in table:
        print(fmt_row(r))
    print("note: MiB/s from the wall time of the whole process (Wine start-up included); eng MiB/s from the")
    print("      engine's own start-to-result time.")
    print("note: the Wine runs use the x86_64 MinGW build under wine64 (the build the tests run where the host runs\n"
          "      64-bit user code only).")
    print("note: tranche keeps a 20 MiB disk cache (default); memory goal: peak <= cache + 32 MiB = 52 MiB.")
    print("note: one core's MD5 here: %.0f MiB/s (best of 3, in memory): the bound of every md5-on row." % md5_speed())
    shutil.rmtree(out_dir, ignore_errors=True)
    return 0 if all(r[10] == "ok" for r in table) else 1


if __name__ == "__main__":
    sys.exit(main())
