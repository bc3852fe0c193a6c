"""The partner peer (tests/server/partner_peer.py) inside a road's own process: a road whose
partner is a program on a local link plays it with one scripted session per launcher run, on a port
of the session's own, and reads the session's report afterwards.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "server"))
import partner_peer  # noqa: E402
import partners  # noqa: E402
from common import read_text, wait_for  # noqa: E402

_loaded = False
_ids = iter(range(1, 1 << 30))


def start_session(script):
    """A new session playing the script; its port is session.port."""
    global _loaded
    if not _loaded:
        partners.load_partner_modules()
        _loaded = True
    return partner_peer.Session(next(_ids), script)


def finish(session, seconds):
    """The session's report once its script has ended, or after the seconds given; then closed."""
    deadline = time.monotonic() + seconds
    while not session.finished() and time.monotonic() < deadline:
        time.sleep(0.1)
    report = session.report()
    session.close()
    return report


def received_json(report):
    """The received messages that read as JSON objects, with their times: [(t, object)]."""
    return [(r["t"], r["json"]) for r in report.get("received", []) if isinstance(r.get("json"), dict)]


def masked_report(report, secrets):
    """The report's errors and received texts, fit for a log."""
    text = repr({"state": report.get("state"), "errors": report.get("errors"),
                 "received": [r.get("text") for r in report.get("received", [])]})
    for s in secrets:
        text = text.replace(s, "***(%d)" % len(s))
    return text


class PeerDoubles:
    """The partner doubles of a road whose partner is a program on a local link: one session of the
    partner peer per launcher run, playing the road's peer_script(service root). Put it before the
    road's base class; the road's before_run calls start_peer(run). The session's port is
    run["peer"].port; after the run its report is run["report"]."""

    def start_doubles(self, run):
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        peer = run.pop("peer", None)
        if peer is not None:
            peer.close()

    def start_peer(self, run):
        self.stop_doubles(run)
        run["peer"] = start_session(self.peer_script(run["services"].root))
        run.pop("report", None)

    def notices(self, run):
        return []

    def settle(self, run):
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)
        run["report"] = finish(run.pop("peer"), 15)
