"""The road of the Jovix edition (op_id 3861): the launcher starts without arguments and first shows
the Jovix start-login window; this build has no Jovix SDK, so the player starts the game with its
"Start game" button (played by doubles/player_double.cpp, which clicks it), and the game gets an
empty user id and token. The launcher then updates the game, starts it and hides its window; a web
page of the game opens with the shell, and the launcher ends with the game.

Partner double: none (no SDK); the player double clicks the login window's button.
"""
import os

from common import Check, read_text, stop, wait_for, win_path
from hidden_update import HiddenUpdateFailureRoad
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class JovixRoad(OstraRoad):
    hands_hall_user = False
    op_id = "3861"
    name = "Jovix"
    window_class = "JovixLauncherWndClass"
    login_class = "JovixStartLoginClass"
    # The middle of "opengamebtn" in skins/launcher/xml/jovix_login.xml.
    open_game_at = (260, 262)
    token = "jovix-app-key"
    golden = os.path.join(HERE, "golden", "launch-3861.json")
    page_mode = 1  # the open mode is not read: the shell opens it
    # "start game" (80020) may be the reporter's odd last record, dropped at exit (see ostra.py).
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "jovix-9001", "op_app_id": "jovix-app-1",
                    "op_app_key": self.token, "op_name": "Jovix", "bind_flag": "0",
                    "bind_domain": "bind.qvgame.example", "exe_extra_parame": "-jovix"})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "wnd_visible": 1}

    def start_doubles(self, run):
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        stop(run.get("player"))

    def launcher_args(self, run):
        return []

    def player_record(self, run):
        return run["install"] + "-player.txt"

    def start_player(self, run, action):
        """The player double, started before the launcher, with its action (--click=... or --dialog=...)."""
        run["before"]["player"] = len(read_text(self.player_record(run)).splitlines())
        stop(run.get("player"))
        run["player"] = run["wine"].start(
            os.path.join(run["bin"], "doubles", "player.exe"),
            ["--record=" + win_path(self.player_record(run), run["drive"]), "--timeout=90000", action])

    def before_run(self, run):
        """The player double waits for the login window and presses its start button."""
        OstraRoad.before_run(self, run)
        self.start_player(run, "--click=%s@%d,%d" % ((self.login_class,) + self.open_game_at))

    def settle(self, run):
        OstraRoad.settle(self, run)
        stop(run.get("player"))

    launch_label = "launch JSON bytes as the golden file (empty user_id and user_key)"
    window_label = "launcher window hidden once the game started"

    def login_checks(self, run):
        lines = read_text(self.player_record(run)).splitlines()[run.get("before", {}).get("player", 0):]
        clicked = [l for l in lines if l.startswith("clicked %s" % self.login_class)]
        return [Check("start-login window shown, its \"Start game\" pressed", bool(clicked),
                      clicked[0] if clicked else (" ".join(lines) or "the login window never showed"))]

    def page_check(self, run):
        return self.shell_page_check(run)

    def hall_checks(self, run):
        return []


class JovixHiddenUpdateRoad(HiddenUpdateFailureRoad, JovixRoad):
    name = "Jovix, hidden window and a version service that fails"


JovixRoad.variants = ("version-500-hidden",)
JovixRoad.variant_roads = {"version-500-hidden": JovixHiddenUpdateRoad}
