"""The road of the Kelby lobby channel (op_id 3166): the Kelby platform's client starts the launcher
with the player's viewer id and a one-time token; the channel is ready at once; the launcher
updates the game and starts it with the two values; a web page of the game opens with the shell,
and the launcher ends with the game.

No partner double: the channel keeps no connection to the platform.
"""
import json
import os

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
