"""The road of the Nimbo Ver2 channel (op_id 3390): the launcher starts without arguments and starts
the game at once, without an update and without showing its window; once the game's window exists
the partner's game engine, NimboGameEngine.dll beside the launcher, is attached to it; the game asks
for its session ("GameNimboVer2_BindSession") and gets the engine's game param; a pay request opens
the engine's payment window with the player's id; a web page of open mode 1 is dropped, one of
open mode 0 opens decoded with the shell; the engine is released when the launcher ends.

Partner double: NimboGameEngine.dll (doubles/nimbo_game_engine_double.cpp), which records its calls
in nimbo_engine_calls.txt beside it.
"""
import json
import os
import shutil
import urllib.parse

from common import Check, read_text, wait_for
from nimbo import NimboRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class NimboVer2Road(NimboRoad):
    op_id = "3390"
    name = "Nimbo Ver2"
    window_class = "GameNimboVer2LauncherWnd"
    golden = os.path.join(HERE, "golden", "launch-3390.json")
    session = "nb2Sess-3390d"
    param = "sid=%s&uid=nb2-77&ts=1700000000" % session
    channel_skey = "ck-3390-5kEy"  # the purchase's key, which no log may show

    def init_config(self, svc):
        cfg = NimboRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "nimbo2-9001", "op_app_id": "nimbo2-app-1",
                    "op_app_key": "nimbo2-key", "op_name": "Nimbo Ver2"})
        return cfg

    def game_script(self, svc):
        """The demo game: shows its window (the engine is attached to it); game verified (259) hides
        the launcher window; it asks for its session and waits for the answer, sends a pay request,
        then two web pages, both percent-encoded: one of open mode 1 and one of open mode 0; game
        closed (409) ends the launcher."""
        pay = json.dumps({"amount": "6", "channel_skey": self.channel_skey, "productId": "gem-60", "roleId": "r-9",
                          "strExt": "ext"})
        pages = [json.dumps({"cmd": 263, "params": json.dumps({"url": urllib.parse.quote(url, safe="")}),
                             "open_mode": mode}, separators=(",", ":"))
                 for url, mode in ((self.dropped_page_url(svc), 1), (self.page_url(svc), 0))]
        lines = [
            "window visible",
            "sleep 1500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            'send {"cmd":272,"action":"GameNimboVer2_BindSession","params":""}',
            "wait_event %s 8000" % self.param,
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "sleep 300",
            "send " + pages[0],
            "send " + pages[1],
            "sleep 1000",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def start_doubles(self, run):
        shutil.copy2(os.path.join(run["bin"], "doubles", "NimboGameEngine.dll"),
                     os.path.join(run["install"], "NimboGameEngine.dll"))
        run["wine"].env["QV_NIMBO_ENGINE"] = "param=" + self.param
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_NIMBO_ENGINE", None)

    def launcher_args(self, run):
        return []

    def secrets(self):
        return [self.channel_skey, self.session, self.param]

    def library_calls(self, run):
        return read_text(os.path.join(run["install"], "nimbo_engine_calls.txt")).splitlines()

    def settle(self, run):
        NimboRoad.settle(self, run)
        before = run.get("before", {}).get("calls", 0)
        wait_for(lambda: "unloaded" in self.library_calls(run)[before:], 5)

    launch_label = "launch JSON bytes as the golden file (user_id and user_key empty at the first start)"

    def dropped_page_url(self, svc):
        return svc + "/pages/dropped?mode=1"

    def page_check(self, run):
        """Of the two pages, only the one of open mode 0 reached the shell, decoded (the record is
        shared with the tests that run beside the road: only this road's addresses count)."""
        opens = read_text(os.path.join(run["drive"], "shell_opens.txt")).split()[run["before"].get("opens", 0):]
        opens = [o for o in opens if o.startswith(run["services"].root)]
        want = [self.page_url(run["services"].root)]
        return Check("web page of open mode 0 opened decoded with the shell, open mode 1 dropped", opens == want,
                     " ".join(opens) or "nothing opened")

    def hall_checks(self, run):
        calls = self.library_calls(run)[run.get("before", {}).get("calls", 0):]
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        init = [c for c in calls if c.startswith("GameEngine_Init ")]
        answer = '"info" : "%s"' % self.param
        pay = "ShowMiniPaySalesWnd nb2-77|%s|6|r-9|gem-60|ext|nimbo2-key" % self.channel_skey
        return [
            Check("engine attached to the game's window (name, mode 2, a window)",
                  len(init) == 1 and init[0].startswith("GameEngine_Init name=Demo Game mode=2 window=")
                  and not init[0].endswith("window=0"), repr(init)),
            Check("the game's bind request answered with the engine's param (styled JSON)",
                  "event=   \"cmd\" : \"GameNimboVer2_BindSession\"," in log and ("event=   " + answer) in log),
            Check("pay request: the engine's payment window, the player's id first", pay in calls, repr(calls)),
            Check("engine released and freed at exit", calls[-2:] == ["GameEngine_Release", "unloaded"],
                  repr(calls[-2:])),
        ]
