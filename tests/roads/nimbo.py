"""The road of the Nimbo hall channel (op_id 3036): the Nimbo game hall starts the launcher with the
player's identity as three key:value arguments; the channel runs no update and starts the game at
once; the hall's library, NimboGameLauncher.dll beside the launcher, authenticates the game's
window (the double keeps the game: result 2), gets the game's pay page, and is told when the
launcher ends.

Partner double: NimboGameLauncher.dll (doubles/nimbo_game_launcher_double.cpp), which records its
calls in nimbo_calls.txt beside it.
"""
import json
import os
import re
import shutil

from common import Check, read_text, wait_for
from kelby import KelbyRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class NimboRoad(KelbyRoad):
    op_id = "3036"
    name = "Nimbo hall"
    window_class = "GameHallNimboLauncherWnd"
    auth_key = "8d969eef6ecad3c29a3a629280e686cf"
    token = auth_key  # what the road's output masks
    uid = "nb-30360"
    extra_info = "nimbo-extra"
    golden = os.path.join(HERE, "golden", "launch-3036.json")
    updates_game = False
    events_current = ["81002", "80002", "80003"]
    events_update = events_current
    page_mode = 1

    def init_config(self, svc):
        cfg = KelbyRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "nimbo-9001", "op_app_id": "nimbo-app-1",
                    "op_name": "Nimbo hall"})
        return cfg

    def pay_url(self, svc):
        return svc + "/pages/pay?order=n-1&sum=6%2C00"

    def game_script(self, svc):
        """The demo game: shows its window (the hall's library authenticates it); game verified
        (259) hides the launcher window; a pay page for the hall; a web page of open mode 1, which
        this channel drops; game closed (409) ends the launcher."""
        pay = json.dumps({"url": self.pay_url(svc)})
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 800",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def start_doubles(self, run):
        shutil.copy2(os.path.join(run["bin"], "doubles", "NimboGameLauncher.dll"),
                     os.path.join(run["install"], "NimboGameLauncher.dll"))
        run["platform"] = {}
        return True

    def launcher_args(self, run):
        return ["auth_key:" + self.auth_key, "uid:" + self.uid, "extraInfo:" + self.extra_info]

    def before_run(self, run):
        KelbyRoad.before_run(self, run)
        run["before"]["calls"] = len(self.library_calls(run))

    def library_calls(self, run):
        return read_text(os.path.join(run["install"], "nimbo_calls.txt")).splitlines()

    def settle(self, run):
        KelbyRoad.settle(self, run)
        before = run.get("before", {}).get("calls", 0)
        wait_for(lambda: "ZK_OpenNimboGame" in self.library_calls(run)[before:], 5)

    launch_label = "launch JSON bytes as the golden file (user_id, user_key, pf_key, pf)"

    def page_check(self, run):
        """Open mode 1 opens nothing in this channel: no shell open of this road's addresses (the
        record is shared with the tests that run beside the road)."""
        opens = read_text(os.path.join(run["drive"], "shell_opens.txt")).split()[run["before"].get("opens", 0):]
        opens = [o for o in opens if o.startswith(run["services"].root)]
        return Check("game's web page of open mode 1 dropped (nothing opened)", not opens, " ".join(opens))

    def hall_checks(self, run):
        calls = self.library_calls(run)[run.get("before", {}).get("calls", 0):]
        auth = [c for c in calls if c.startswith("ZK_UserAuthentic ")]
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        kept = bool(auth) and re.search(r"class=QvDemoGameWnd visible=1 .* -> 2$", auth[0]) and "wm_close" not in log
        pay = "ZK_OpenPayUrl " + self.pay_url(run["services"].root)
        return [
            Check("hall library authenticated the game's window, the game kept running", kept,
                  auth[0] if auth else "ZK_UserAuthentic not called"),
            Check("pay page handed to the hall library undecoded", pay in calls, pay if pay in calls else repr(calls)),
            Check("hall library told at exit (ZK_OpenNimboGame, last)", calls[-1:] == ["ZK_OpenNimboGame"],
                  repr(calls[-1:])),
        ]
