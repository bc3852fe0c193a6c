"""The road of the Kelby lobby channel (op_id 3166): the Kelby platform's client starts the launcher
with the player's viewer id and a one-time token; the channel is ready at once; the launcher
updates the game and starts it with the two values; a web page of the game opens with the shell,
and the launcher ends with the game.

No partner double: the channel keeps no connection to the platform.

Variant "no-core-damaged-notice": see KelbyNoCoreDamagedNoticeRoad.
"""
import json
import os

from common import Check, newest_log, read_text, stop, win_path
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class KelbyRoad(OstraRoad):
    hands_hall_user = False
    op_id = "3166"
    name = "Kelby lobby"
    window_class = "KelbyLobbyLauncherWnd"
    viewer_id = "kv-31660"
    token = "c4ca4238a0b923820dcc509a6f75849b"
    golden = os.path.join(HERE, "golden", "launch-3166.json")
    # "start game" (80020) is left out: the reporter sends its records two at a time and drops an odd
    # last one at exit, which it may be (see ostra.py).
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    page_mode = 0

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "kelby-9001", "op_app_id": "kelby-app-1",
                    "op_name": "Kelby lobby"})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def start_doubles(self, run):
        run["platform"] = {}
        return True

    def launcher_args(self, run):
        return ["/viewer_id=" + self.viewer_id, "/onetime_token=" + self.token]

    def login_checks(self, run):
        return []

    def page_check(self, run):
        return self.shell_page_check(run)

    def hall_checks(self, run):
        return []


class KelbyNoCoreDamagedNoticeRoad(KelbyRoad):
    """Variant "no-core-damaged-notice": the game core (vordic.dll) missing and the notice's skin
    (res\\xml\\msgbox.xml) damaged. The start fails with 152 and its notice cannot be made: the
    launcher asks through the system's message box instead, which the player double answers, and
    ends with 152. A second start ends the same way: it is not refused as a second instance (149)."""
    name = "Kelby lobby without its game core, the notice's skin damaged"
    EXIT_CODE = 152
    LINE = "[launcher app] the notice XML_MSGBOX could not be made ("

    def player_record(self, run):
        return run["install"] + "-player.txt"

    def before_run(self, run):
        KelbyRoad.before_run(self, run)
        core = os.path.join(run["install"], "vordic.dll")
        if os.path.exists(core):
            os.remove(core)
        with open(os.path.join(run["install"], "res", "xml", "msgbox.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<Window size="400,220"><VerticalLayout')
        self.start_player(run)

    def start_player(self, run):
        stop(run.pop("player", None))
        run["player_lines"] = len(read_text(self.player_record(run)).splitlines())
        run["player"] = run["wine"].start(
            os.path.join(run["bin"], "doubles", "player.exe"),
            ["--record=" + win_path(self.player_record(run), run["drive"]), "--timeout=120000", "--image=dravik.exe",
             "--dialog="])

    def settle(self, run):
        stop(run.pop("player", None))

    def stop_doubles(self, run):
        stop(run.pop("player", None))
        KelbyRoad.stop_doubles(self, run)

    def ended_checks(self, run, status, label):
        lines = read_text(self.player_record(run)).splitlines()[run.get("player_lines", 0):]
        dialogs = [l for l in lines if l.startswith("dialog ")]
        log = read_text(newest_log(run["install"]) or "")
        return [
            Check("%s: exit code %d" % (label, self.EXIT_CODE), status == self.EXIT_CODE, "exit %s" % status),
            Check("%s: the notice asked through the system's message box and answered" % label, bool(dialogs),
                  dialogs[0] if dialogs else (" ".join(lines) or "no message box came")),
            Check("%s: the log names the notice that could not be made and why" % label, self.LINE in log,
                  next((l for l in log.splitlines() if self.LINE in l), "no such line")),
        ]

    def checks(self, run, result, recs, updates):
        out = self.ended_checks(run, result.get("exit"), "start")
        self.start_player(run)
        program, args = self.launcher_command(run)
        try:
            status = run["wine"].run(program, args, 120)
        finally:
            stop(run.pop("player", None))
        return out + self.ended_checks(run, status, "next start")


KelbyRoad.variants = ("no-core-damaged-notice",)
KelbyRoad.variant_roads = {"no-core-damaged-notice": KelbyNoCoreDamagedNoticeRoad}
