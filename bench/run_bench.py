#!/usr/bin/env python3
"""Benchmark of the download engine against curl and aria2c on 127.0.0.1 (nginx serves the files).

  python3 bench/run_bench.py [--runs 5] [--skip-wine] [--kills 20]

Prints one table (median of --runs runs per line):
  1. throughput and CPU seconds (user+sys) per GiB: tranche with 1, 4 and 8 slices, MD5 check off
     and on, `curl -o`, and `aria2c -x N -s N -k 10M`, for a 100 MiB and a 1 GiB file of random bytes;
  2. peak resident memory of each run;
  3. resume: the download is killed (SIGKILL) at random moments and restarted each time; the final
     MD5 is checked and the bytes fetched again are given as a share of the file;
  4. the same tranche runs with the MinGW x86_64 build under wine64 (this host runs no 32-bit code).
The native engine is a Release build without sanitizers (build/bench-native). Work files live in
build/bench-work and are removed at the end.
"""
import argparse
import hashlib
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
    def __init__(self, work, www):
        self.port = free_port()
        self.prefix = os.path.join(work, "nginx")
        os.makedirs(os.path.join(self.prefix, "logs"), exist_ok=True)
        self.access = os.path.join(self.prefix, "logs", "access.log")
        conf = os.path.join(self.prefix, "nginx.conf")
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
    location /slow/ {{ alias {www}/; limit_rate 2m; }}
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


def timed(cmd, env=None, cwd=None):
    """Runs cmd; returns (ok, wall seconds, user+sys seconds, peak RSS MiB)."""
    # GNU time measures its own small child: a child forked from this Python process would carry
    # Python's resident pages into its peak.
    stats = os.path.join(os.path.dirname(os.path.abspath(__file__)), ".time.%d" % os.getpid())
    t0 = time.monotonic()
    rc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", stats] + cmd, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env=env, cwd=cwd).returncode
    wall = time.monotonic() - t0
    user, system, rss_kib = open(stats).read().split()[-3:]
    os.remove(stats)
    return rc == 0, wall, float(user) + float(system), int(rss_kib) / 1024.0


def remove(*paths):
    for p in paths:
        try:
            os.remove(p)
        except OSError:
            pass


def median_runs(runs, make_cmd, out, expected_md5, check_every=False, env=None, cwd=None, host_out=None):
    walls, cpus, rss = [], [], []
    host_out = host_out or out
    ok_all = True
    for i in range(runs):
        remove(host_out, host_out + ".tranche", host_out + ".trindex", host_out + ".aria2")
        ok, wall, cpu, mem = timed(make_cmd(), env=env, cwd=cwd)
        if ok and (check_every or i == 0):
            ok = md5_of(host_out) == expected_md5
        ok_all &= ok
        walls.append(wall)
        cpus.append(cpu)
        rss.append(mem)
    remove(host_out, host_out + ".tranche", host_out + ".trindex", host_out + ".aria2")
    return ok_all, statistics.median(walls), statistics.median(cpus), max(rss)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--kills", type=int, default=20)
    ap.add_argument("--skip-wine", action="store_true")
    ap.add_argument("--win64", default=os.path.join(TOP, "build", "win64"))
    a = ap.parse_args()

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
    bench = os.path.join(native, "bin", "tranche_bench")
    wine_bench = os.path.join(a.win64, "bin", "tranche_bench.exe")
    wine_run = os.path.join(a.win64, "wine-run")
    use_wine = not a.skip_wine and os.path.exists(wine_bench) and os.path.exists(wine_run)

    print("making the files ...", flush=True)
    files = {"100 MiB": ("mid.bin", 100 * MIB), "1 GiB": ("big.bin", GIB)}
    md5s = {label: make_file(os.path.join(www, name), size) for label, (name, size) in files.items()}
    nginx = Nginx(work, www)
    rows = []
    try:
        for label, (name, size) in files.items():
            url = nginx.url(name)
            out = os.path.join(out_dir, name)
            gib = size / GIB

            def add(tool, n, md5, result, note=""):
                ok, wall, cpu, rss = result
                rows.append((label, tool, n, md5, size / wall / MIB, wall, cpu / gib, rss, "ok" if ok else "FAILED", note))
                print("  %-8s %-22s %2s md5=%-3s %8.1f MiB/s  %6.2f s  cpu %6.2f s/GiB  rss %7.1f MiB  %s" %
                      rows[-1][:9], flush=True)

            print(f"{label}:", flush=True)
            add("curl -o", 1, "-", median_runs(a.runs, lambda: ["curl", "-s", "-o", out, url], out, md5s[label]))
            for n in (1, 4, 8):
                add("aria2c", n, "-", median_runs(
                    a.runs, lambda: ["aria2c", "-q", "-x", str(n), "-s", str(n), "-k", "10M", "--allow-overwrite=true",
                                     "--file-allocation=none", "-d", out_dir, "-o", name, url], out, md5s[label]))
                for md5 in (False, True):
                    extra = ["--md5", md5s[label]] if md5 else []
                    add("tranche native", n, "on" if md5 else "off",
                        median_runs(a.runs, lambda: [bench, url, out, str(n)] + extra, out, md5s[label]))
                    if use_wine:
                        d = os.path.join(a.win64, "wine", "d")
                        host = os.path.join(d, "bench-" + name)
                        env = dict(os.environ)
                        add("tranche wine64 (x86_64)", n, "on" if md5 else "off",
                            median_runs(a.runs, lambda: [wine_run, wine_bench, url, "d:\\bench-" + name, str(n)] + extra,
                                        host, md5s[label], env=env, host_out=host),
                            "Wine: CPU counts the Wine process only, not wineserver")

        # Resume: kill at random moments, restart, until it finishes.
        name, size = files["100 MiB"]
        out = os.path.join(out_dir, "resume.bin")
        remove(out, out + ".tranche", out + ".trindex")
        nginx.clear_log()
        url = nginx.url("slow/" + name)
        rng = random.Random(7)
        print(f"resume: {a.kills} kills of a 4-slice download of {name} limited to 2 MiB/s per connection ...",
              flush=True)
        kills = 0
        finished_early = False
        for _ in range(a.kills):
            p = subprocess.Popen([bench, url, out, "4"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                p.wait(timeout=rng.uniform(0.5, 15.0))
                finished_early = True
                break
            except subprocess.TimeoutExpired:
                p.send_signal(signal.SIGKILL)
                p.wait()
                kills += 1
        ok, wall, cpu, rss = timed([bench, url, out, "4", "--md5", md5s["100 MiB"]])
        good = ok and md5_of(out) == md5s["100 MiB"]
        time.sleep(0.5)
        sent = nginx.bytes_sent("/slow/" + name)
        again = max(0, sent - size)
        rows.append(("resume", f"{kills} kills" + (" (finished early)" if finished_early else ""), 4, "on",
                     0, 0, 0, rss, "ok" if good else "FAILED",
                     "fetched again: %.1f MiB = %.1f %% of the file (%.2f MiB per kill)" %
                     (again / MIB, 100.0 * again / size, again / MIB / max(1, kills))))
        remove(out, out + ".tranche", out + ".trindex")
    finally:
        nginx.stop()

    print()
    print("Download engine benchmark (127.0.0.1, nginx; median of %d runs; CPU = user+sys per GiB)" % a.runs)
    print("%-8s | %-24s | %-2s | %-3s | %10s | %8s | %11s | %9s | %s" %
          ("file", "tool", "N", "md5", "MiB/s", "wall s", "cpu s/GiB", "peak MiB", "check"))
    print("-" * 110)
    for r in rows:
        if r[0] == "resume":
            print("%-8s | %-24s | %-2s | %-3s | %10s | %8s | %11s | %9.1f | %s  %s" %
                  (r[0], r[1], r[2], r[3], "", "", "", r[7], r[8], r[9]))
        else:
            print("%-8s | %-24s | %-2s | %-3s | %10.1f | %8.2f | %11.2f | %9.1f | %s" % r[:9])
    notes = sorted({r[9] for r in rows if r[0] != "resume" and r[9]})
    for n in notes:
        print("note:", n)
    print("note: the Wine runs use the x86_64 MinGW build under wine64: this host runs 64-bit user code only.")
    print("note: tranche keeps a 20 MiB disk cache (default); memory goal: peak <= cache + 32 MiB = 52 MiB.")
    shutil.rmtree(out_dir, ignore_errors=True)
    return 0 if all(r[8] == "ok" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
