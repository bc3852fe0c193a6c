"""The road of the Epic Games Store edition (op_id 3747): the Epic Games launcher starts the game's
executable without arguments; the launcher updates the game and starts it with keys from its run
configuration (no player identity: "user_id" is empty) and hides its window. The game reports that
its files changed (game command 408): the launcher ends, and after its message loop opens the Epic
Games launcher's address of the game, which the Wine prefix records in shell_opens.txt instead of
opening it.

No partner double: the store's launcher is played by the road itself (it starts the program).
"""
import os
import re

from common import Check, read_text, wait_for
from hidden_update import HiddenUpdateFailureRoad
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class EpicRoad(OstraRoad):
    hands_hall_user = False
    op_id = "3747"
    name = "Epic Games Store"
    window_class = "EpicLauncherWndClass"
    namespace = "d0c2e5a7ns"
    token = "epic-sdk-secret"  # masked wherever a launch text is shown
    golden = os.path.join(HERE, "golden", "launch-3747.json")
    # "start game" (80020) may be the reporter's odd last record, dropped at exit (see ostra.py).
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "epic-9001", "op_app_id": "epic-app-1",
                    "op_name": "Epic Games Store", "bind_flag": "-1", "bind_domain": "bind.qvgame.example",
                    "exe_extra_parame": "-epic", "merro_sdk_appid": "epic-sdk-app",
                    "merro_sdk_appkey": "epic-sdk-key", "merro_sdk_appsecret": self.token,
                    "merro_sdk_url": self.namespace})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "wnd_visible": 1}

    def game_script(self, svc):
        """The demo game: shows its window, looks at the launcher's, then tells the launcher that
        its files changed (408) and quits a moment later."""
        lines = [
            "window visible",
            "sleep 1500",
            "wait_window %s hidden 15000" % self.window_class,
            'send {"cmd":408}',
            "sleep 2500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def start_doubles(self, run):
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        pass

    def launcher_args(self, run):
        return []

    def store_address(self):
        return re.compile(r"com\.epicgames\.launcher://apps/%s%%3A[0-9a-f]{32}%%3A[0-9a-f]{32}"
                          r"\?action=launch&silent=true$" % re.escape(self.namespace))

    def opens(self, run):
        before = run.get("before", {}).get("opens", 0)
        return read_text(os.path.join(run["drive"], "shell_opens.txt")).split()[before:]

    def settle(self, run):
        wait_for(lambda: any(self.store_address().match(o) for o in self.opens(run)), 10)
        OstraRoad.settle(self, run)

    launch_label = "launch JSON bytes as the golden file (empty user_id, the store keys)"
    window_label = "launcher window hidden once the game started"

    def checks(self, run, result, recs, updates):
        out = self.road_checks(run, result, recs, updates)
        # Game command 408 sets no exit code: the process ends with the initial 999, which the host
        # sees in 8 bits (231).
        out[0] = Check("launcher exit code 999 (408 sets none)", result.get("exit") in (999, 999 & 0xFF),
                       "exit %s" % result.get("exit"))
        opens = self.opens(run)
        found = [o for o in opens if self.store_address().match(o)]
        out.append(Check("game files changed (408): launcher ended, Epic Games launcher address opened after",
                         len(found) == 1, found[0] if found else "opened: %s" % (" ".join(opens) or "nothing")))
        return out

    def login_checks(self, run):
        return []


class EpicHiddenUpdateRoad(HiddenUpdateFailureRoad, EpicRoad):
    name = "Epic Games Store, hidden window and a version service that fails"


EpicRoad.variants = ("version-500-hidden",)
EpicRoad.variant_roads = {"version-500-hidden": EpicHiddenUpdateRoad}
