"""The road of the Tamsin channel (op_id 17): the player logs in on the partner's login page (in
the web-window library) at the address of the run configuration; the page answers
"uid=...&sid=..."; the launcher updates the game and starts it with the user id, the server id and
the whole answer; the game's web pages open in the web view's URL window.

Partner double: RuzeWndDll.dll (doubles/ruze_wnd_double.cpp) beside the launcher, which answers
the login page as the scenario in QV_RUZEWND_SCENARIO says.

Variant "unanswered-hidden": the launcher window configured invisible (custom.dat wnd_visible 0)
and a login page that never answers: the hidden window gives up after its connect time-out, exit
code 157 without a notice, and so does the next start (refused_link.py).
"""
import os
import re

from ostra import OstraRoad
from refused_link import RefusedLinkRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class TamsinRoad(OstraRoad):
    hands_hall_user = False
    op_id = "17"
    name = "Tamsin"
    window_class = "TamsinLauncherWnd"
    answer = "uid=1701&sid=7"
    golden = os.path.join(HERE, "golden", "launch-17.json")
    login_scenario = "message=200|" + answer + "|"
    # "start game" (80020) is left out: the reporter sends its records two at a time and drops an odd
    # last one at exit, which it may be (see ostra.py).
    events_update = ["81002", "81003", "80301", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "81003", "80301", "80002", "80003"]

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "tamsin-9001", "op_app_id": "tamsin-app-1",
                    "op_name": "Tamsin", "op_app_key": "tamsin-key", "sembra_url": self.page_address(svc),
                    "exe_extra_parame": "-demo", "kyr_pay_url": svc + "/pages/pay"})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "wnd_visible": 1, "service_url": svc + "/pages/service",
                "join_url": svc + "/pages/join"}

    def page_address(self, svc):
        return svc + "/pages/tamsin-login?game=9001"

    def login_call(self, address):
        """The library's page call, not its login window."""
        return "OpenLoginPage " + address

    def start_doubles(self, run):
        run["platform"] = {}
        return self.install_library(run)

    def launcher_args(self, run):
        return []

    def hall_checks(self, run):
        return self.closed_page_checks(run)


class TamsinUnansweredRoad(RefusedLinkRoad, TamsinRoad):
    name = "Tamsin, hidden window and a login page that never answers"
    login_scenario = "never"
    refused_exit = 157
    refused_notice = False
    # The page's few seconds, then the window's 60-second connect time-out.
    refused_limit = 100
    reason = re.compile(r"\[laun wnd\] (the window is not shown and the channel was not ready within \d+ ms): "
                        r"exit code 157")

    def custom_config(self, svc):
        config = TamsinRoad.custom_config(self, svc)
        config["wnd_visible"] = 0
        return config

    def start_partner(self, run):
        run["wine"].env["QV_RUZEWND_SCENARIO"] = self.login_scenario
        run["peer"] = None


TamsinRoad.variants = ("unanswered-hidden",)
TamsinRoad.variant_roads = {"unanswered-hidden": TamsinUnansweredRoad}
