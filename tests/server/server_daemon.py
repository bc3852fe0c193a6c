"""Start and stop of the test servers that run in the background for a whole ctest run.

A server NAME keeps <scratch>/NAME.pid while it runs and writes <scratch>/NAME.port last, once
it is ready; the fixture's start returns when that file exists.
"""
import os
import signal
import subprocess
import sys
import time


def write_atomic(path, text):
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def still_ours(scratch, name):
    """True when <scratch>/NAME.pid names this process (a newer server may have replaced it)."""
    try:
        with open(os.path.join(scratch, name + ".pid")) as f:
            return f.read().strip() == str(os.getpid())
    except OSError:
        return False


def remove_files(scratch, names):
    for n in names:
        try:
            os.remove(os.path.join(scratch, n))
        except OSError:
            pass


def stop_running(scratch, name, script, wait=10.0):
    """Ends the server whose id is in <scratch>/NAME.pid, when that process runs SCRIPT."""
    try:
        with open(os.path.join(scratch, name + ".pid")) as f:
            pid = int(f.read().strip())
    except (OSError, ValueError):
        return
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if os.path.basename(script).encode() not in f.read():
                return  # a reused pid: not ours
    except OSError:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except OSError:
        return
    deadline = time.monotonic() + wait
    while pid_alive(pid) and time.monotonic() < deadline:
        time.sleep(0.1)
    if pid_alive(pid):
        os.kill(pid, signal.SIGKILL)


def start_daemon(scratch, name, script, serve_args, stale_files, wait=60.0):
    """Starts `python3 SCRIPT serve_args...` in the background; returns 0 once NAME.port exists."""
    os.makedirs(scratch, exist_ok=True)
    stop_running(scratch, name, script)
    remove_files(scratch, stale_files)
    log = open(os.path.join(scratch, name + ".log"), "ab")
    proc = subprocess.Popen([sys.executable, os.path.abspath(script)] + serve_args,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            start_new_session=True, close_fds=True)
    port_file = os.path.join(scratch, name + ".port")
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as f:
                print("%s server on port %s" % (name, f.read().strip()))
            return 0
        if proc.poll() is not None:
            print("%s server exited with %s" % (name, proc.returncode), file=sys.stderr)
            return 1
        time.sleep(0.05)
    print("%s server did not start in time" % name, file=sys.stderr)
    proc.kill()
    return 1
