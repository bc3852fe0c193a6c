"""The variants of a link channel's road whose partner refuses the start: the partner's port closed
when the launcher starts ("closed"), or a partner that takes the link and drops it before the login
or the launch ("drop"). The launcher must not wait for ever (hidden, keeping the instance lock): it
shows the "disconnect" notice, which the player double answers, and ends with exit code 158 well
within the 60-second connect time-out, with a log line that says why. A second start then meets the
same partner and ends the same way: it is not refused as a second instance (149).

A variant ending in "-end-task" ("closed-end-task") meets the same partner, and the notice is closed
from outside with WM_CLOSE (the Task Manager's "End task", automation tools) instead of being
answered: it must end the run as its close button does.

A road takes these variants with a subclass that puts RefusedLinkRoad before the road and gives
drop_script(svc), the partner's script for "drop"; the road lists the variants it has in
`variants` and the subclass for each in `variant_roads`.
"""
import os
import re
import socket
import time

from common import Check, launcher_logs, read_text, stop, win_path
import link_peer

# The middle of "btn_apply" in skins/launcher/xml/msgbox.xml: the notice's OK button.
NOTICE_CLASS = "MsgBoxWnd"
OK_BUTTON = (196, 186)
EXIT_CODE = 158
# The connect time-out of the partner-link windows: a refused start must end well before it.
TIME_LIMIT = 45
# The window's line: "[laun wnd] <why>: [notice "disconnect", ]exit code 158".
REASON = re.compile(r"\[laun wnd\] (the partner link [^:]+): (?:notice \"disconnect\", )?exit code 158")


class ClosedPort:
    """A local port where nothing listens: bound for a moment to learn a free number, then closed."""

    def __init__(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()

    def close(self):
        pass


# The launcher's program in a road's install: the player acts on its windows only (tests beside the
# road in the same Wine session show boxes of their own).
LAUNCHER_IMAGE = "dravik.exe"
# The suffix of a variant whose notice is closed from outside.
END_TASK = "-end-task"


class RefusedLinkRoad:
    # What the start ends with: its exit code, whether the player sees a notice first, how long it
    # may take, and the window's line that says why.
    refused_exit = EXIT_CODE
    refused_notice = True
    refused_limit = TIME_LIMIT
    reason = REASON

    def player_record(self, run):
        return run["install"] + "-player.txt"

    def closed_from_outside(self):
        return self.variant.endswith(END_TASK)

    def partner_kind(self):
        """The partner's part of the variant: "closed" or "drop"."""
        return self.variant[:-len(END_TASK)] if self.closed_from_outside() else self.variant

    def notice_line(self):
        """The player's record line of the notice's end."""
        return ("closed " if self.closed_from_outside() else "clicked ") + NOTICE_CLASS

    def start_partner(self, run):
        """The partner as the variant has it: run["peer"]."""
        if self.partner_kind() == "closed":
            run["peer"] = ClosedPort()
        else:
            run["peer"] = link_peer.start_session(self.drop_script(run["services"].root))

    def start_partner_and_player(self, run):
        """The partner, and the player double that answers the notice."""
        self.stop_doubles(run)
        self.start_partner(run)
        run.pop("report", None)
        run["player_lines"] = len(read_text(self.player_record(run)).splitlines())
        run["reasons_before"] = len(self.reasons(run))
        stop(run.get("player"))
        action = ("--close=" + NOTICE_CLASS if self.closed_from_outside()
                  else "--click=%s@%d,%d" % ((NOTICE_CLASS,) + OK_BUTTON))
        run["player"] = run["wine"].start(
            os.path.join(run["bin"], "doubles", "player.exe"),
            ["--record=" + win_path(self.player_record(run), run["drive"]), "--timeout=90000",
             "--image=" + LAUNCHER_IMAGE, action])
        run["started_at"] = time.monotonic()

    def finish_partner_and_player(self, run):
        run["elapsed"] = time.monotonic() - run.get("started_at", time.monotonic())
        stop(run.pop("player", None))
        peer = run.pop("peer", None)
        if isinstance(peer, ClosedPort) or peer is None:
            run["report"] = {"state": "passed"}
        else:
            run["report"] = link_peer.finish(peer, 10)

    def reasons(self, run):
        """The window's reason lines in every launcher log of the install, oldest log first."""
        return [r for path in launcher_logs(run["install"]) for r in self.reason.findall(read_text(path))]

    def refused_checks(self, run, status, label):
        reasons = self.reasons(run)[run.get("reasons_before", 0):]
        lines = read_text(self.player_record(run)).splitlines()[run.get("player_lines", 0):]
        clicked = [l for l in lines if l.startswith(self.notice_line())]
        launched = os.path.exists(os.path.join(run["install"], "game", "demo_game_launch.json"))
        report = run.get("report", {})
        if self.refused_notice:
            notice = Check("%s: the notice shown and answered" % label, bool(clicked),
                           clicked[0] if clicked else (" ".join(lines) or "no notice came"))
        else:
            notice = Check("%s: no notice (the window is configured invisible)" % label, not clicked,
                           clicked[0] if clicked else "none")
        return [
            Check("%s: exit code %d within %d s" % (label, self.refused_exit, self.refused_limit),
                  status == self.refused_exit and run["elapsed"] < self.refused_limit,
                  "exit %s after %.0f s" % (status, run["elapsed"])),
            notice,
            Check("%s: the log says why" % label, bool(reasons), reasons[-1] if reasons else "no such line"),
            Check("%s: no game started" % label, not launched, "a launch text was written" if launched else "none"),
            Check("%s: the partner's side as scripted" % label, report.get("state") == "passed",
                  link_peer.masked_report(report, self.secrets())),
        ]

    # --- the road's steps ---
    def before_run(self, run):
        for name in ("demo_game_launch.json", "demo_game_log.txt"):
            path = os.path.join(run["install"], "game", name)
            if os.path.exists(path):
                os.remove(path)
        run["before"] = {}
        self.start_partner_and_player(run)

    def settle(self, run):
        self.finish_partner_and_player(run)

    def stop_doubles(self, run):
        stop(run.pop("player", None))
        return super().stop_doubles(run)

    def checks(self, run, result, recs, updates):
        out = self.refused_checks(run, result.get("exit"), "start")
        # The next start meets the same partner: it must end the same way, not be refused as a
        # second instance of a launcher that still waits.
        self.start_partner_and_player(run)
        program, args = self.launcher_command(run)
        try:
            status = run["wine"].run(program, args, 120)
        finally:
            self.finish_partner_and_player(run)
        return out + self.refused_checks(run, status, "next start")
