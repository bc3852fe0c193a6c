"""The road of the Dunmore hall channel (op_id 3202): the Dunmore game hall starts the launcher with
its window handle, a token, a source and a server id; the launcher logs the player in through the
partner's SDK library, DunmoreGameSDK.dll beside it, whose result comes from the library's own
thread a moment after the login call (the UI thread waits with its messages running); the game is
updated and started with the SDK's age, tgt and token; the hall window hears by WM_COPYDATA when
the game was verified (kind 2, the token) and when the launcher ends (kind 1); the game's pay page
and web page open in the web view; an anti-addiction exit shows its notice. A further start whose
login the SDK refuses ends with exit code 151, without the start-up failure notice.

Partner doubles: Glimmora.exe (doubles/partner_platform), whose platform window plays the hall
window and records each record; DunmoreGameSDK.dll (doubles/dunmore_game_sdk_double.cpp) and the
web-window library RuzeWndDll.dll beside the launcher, each recording its calls.
"""
import base64
import hashlib
import json
import os
import shutil

from common import Check, newest_log, read_text
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class DunmoreRoad(OstraRoad):
    hands_hall_user = False
    op_id = "3202"
    name = "Dunmore hall"
    window_class = "GameHallDunmoreLauncherWnd"
    token = "6b86b273ff34fce19d6b804eff5a3f57"
    source = "dunmore-demo"
    serverid = "7"
    golden = os.path.join(HERE, "golden", "launch-3202.json")
    sdk_answer = "thread 200"
    # The SDK's login answer: its tgt and token are the player's secrets.
    sdk_tgt = "dmTgt-7c41e9"
    sdk_token = "dmTok-2f8a05"
    accepted = '{"retcode":"success","age":"18","data":{"tgt":"%s","token":"%s","result":"ok"}}' % (sdk_tgt, sdk_token)
    refused = '{"retcode":"fail","data":{}}'
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    page_mode = 1

    def __init__(self):
        # A stand-in for the partner's key setting, of the key's form (PKCS#8 in base64, one line).
        self.sdk_key = base64.b64encode(hashlib.sha256(b"dunmore-road").digest() * 38)[:1624].decode()

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "dunmore-9001", "op_app_id": "dunmore-app-1",
                    "op_name": "Dunmore hall", "bizid": "dm-biz-1", "pay_url": svc + "/pay",
                    "notify_url": svc + "/pay/notify", "dunmore_sdk_key": self.sdk_key})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def pay_url(self, svc):
        return svc + "/pages/pay?order=d-1"

    def game_script(self, svc):
        """The demo game: verified (259) hides the launcher window and sends the hall kind 2; an
        anti-addiction exit (292) shows its notice; a pay page and a web page of open mode 1 in the
        web view; game closed (409) ends the launcher."""
        pay = json.dumps({"url": self.pay_url(svc)})
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            'send {"cmd":292}',
            "wait_window MsgBoxWnd shown 10000",
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": self.page_mode}, separators=(",", ":")),
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def install_library(self, run):
        for name in ("RuzeWndDll.dll", "DunmoreGameSDK.dll"):
            shutil.copy2(os.path.join(run["bin"], "doubles", name), os.path.join(run["install"], name))
        run["wine"].env["QV_DUNMORE_CALLBACK"] = self.sdk_answer
        run["wine"].env["QV_DUNMORE_RESULT"] = self.accepted
        return True

    def start_doubles(self, run):
        return self.install_library(run) and OstraRoad.start_doubles(self, run)

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_DUNMORE_CALLBACK", None)
        run["wine"].env.pop("QV_DUNMORE_RESULT", None)
        OstraRoad.stop_doubles(self, run)

    def before_run(self, run):
        OstraRoad.before_run(self, run)
        run["before"]["sdk"] = len(self.sdk_calls(run))

    def sdk_calls(self, run):
        return read_text(os.path.join(run["install"], "dunmore_calls.txt")).splitlines()

    def secrets(self):
        return OstraRoad.secrets(self) + [self.sdk_tgt, self.sdk_token]

    def masked(self, data):
        text = OstraRoad.masked(self, data)
        for secret in (self.sdk_key, self.sdk_tgt, self.sdk_token):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    launch_label = "launch JSON bytes as the golden file (the SDK's age, tgt and token; bizid, pay_url, notify_url)"

    def login_checks(self, run):
        calls = self.sdk_calls(run)[run.get("before", {}).get("sdk", 0):]
        login = "ZMSDKLogin " + json.dumps({"appid": "dunmore-app-1", "cpid": "dunmore-9001", "bizid": "1199000373",
                                            "key": self.sdk_key}, separators=(",", ":"))
        want = ["ZMSDKInit", login, "ZMSDKLogin returned", "callback thread -> 1"]
        log = read_text(newest_log(run["install"]))
        return [Check("SDK login: init, the login JSON, the answer from the SDK's thread", calls == want,
                      self.masked(calls)),
                Check("partner's key and the token kept out of the launcher's log",
                      bool(log) and self.sdk_key not in log and self.token not in log)]

    def page_check(self, run):
        calls = self.library_calls(run)[run.get("before", {}).get("pages", 0):]
        page = "OpenUrlWindow %s 1200x850 flag=0" % self.page_url(run["services"].root)
        pay = "OpenUrl %s" % self.pay_url(run["services"].root)
        return Check("pay page in the web view, web page (open mode 1) in its URL window",
                     pay in calls and page in calls, repr(calls))

    def hall_checks(self, run):
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        looks = [l for l in log.splitlines() if l.startswith("check_window MsgBoxWnd")]
        box = bool(looks) and looks[-1] == "check_window MsgBoxWnd found=1 visible=1"
        return [Check("anti-addiction exit (292): the notice is shown", box),
                OstraRoad.hall_checks(self, run)[0]] + self.refused_login_checks(run)

    def closed_page_checks(self, run):
        return []

    def refused_login_checks(self, run):
        """A further start whose login the SDK refuses: exit 151 without the start-up notice."""
        notices = len(self.notices(run))
        run["wine"].env["QV_DUNMORE_RESULT"] = self.refused
        run["wine"].env["QV_DUNMORE_CALLBACK"] = "sync"
        try:
            status = run["wine"].run(os.path.join(run["install"], "dravik.exe"), self.launcher_args(run), 90)
        finally:
            run["wine"].env["QV_DUNMORE_RESULT"] = self.accepted
            run["wine"].env["QV_DUNMORE_CALLBACK"] = self.sdk_answer
        got = self.records(run, notices)
        return [Check("SDK refuses the login: exit code 151 without the start-up notice, nothing to the hall",
                      status == 151 and got == [],
                      "exit %s, records %r" % ("time limit (a notice waited?)" if status is None else status, got))]
