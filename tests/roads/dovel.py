"""The road of the Dovel channel (op_id 3389): the Dovel client starts the launcher with the port it
listens on, an action id and a language. The launcher asks the client for the player's login
("init"); with the client's answer it is logged in and starts the game (no update) with the user id
and the login parameters as the user key and the mapped language; heartbeats flow both ways; the
game's login status, pay request and web page go to the client; the client asks for the game to be
closed (with a heartbeat in the same read), the game closes, and the launcher exits with it.

Partner double: a session of the partner peer (partner "dovel", tests/server/partners/dovel.py) in
the road's own process, playing the client on a port of its own, one session per run.

Variants (refused_link.py): "closed", the client's port closed at the launcher's start, "drop", a
client that reads "init" and closes the link without a login answer, and "closed-end-task", the
port closed and the notice closed from outside (WM_CLOSE) instead of answered.
"""
import json
import os

from common import Check, read_text
from glimmora import GlimmoraRoad
import link_peer
from refused_link import RefusedLinkRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class DovelRoad(link_peer.PeerDoubles, GlimmoraRoad):
    op_id = "3389"
    name = "Dovel client"
    window_class = "DovelLauncherWnd"
    action_id = "act-3389-A1"
    # The link key: the first 32 hexadecimal digits of op_app_key, as the client is configured.
    app_key = "7a1c9e4b2d8f60355b9e1c7a4d2f8e61"
    login_param = '{"uid":"dv-338900","token":"dvt-5c0ffee1d2","nick":"demo"}'
    golden = os.path.join(HERE, "golden", "launch-3389.json")
    events_update = events_current = ["81002", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (user_id, the login parameters as user_key, lang zh_CN)"
    window_label = "launcher window hidden once the game was verified (259)"

    def init_config(self, svc):
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "dovel-9001", "op_app_id": "dovel-app-1",
            "op_app_key": self.app_key, "op_name": "Dovel"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def pay_params(self):
        return {"amount": 6, "product": "gems-60"}

    def game_script(self, svc):
        """The demo game: verified (259), reports its login status, pays, opens a web page in the
        client (open mode 1), then waits for the close that the client asks for, and ends (409)."""
        page = json.dumps({"url": self.page_url(svc)})
        pay = json.dumps(self.pay_params(), separators=(",", ":"))
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            'send {"cmd":272,"action":"DovelLogin_status","params":"0"}',
            "sleep 300",
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "sleep 300",
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "wait_close 40000",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the client's double ---
    def peer_script(self, svc):
        pay = ('{"action" : "pay","action_id" : "%s","amount" : 6,"is_sub" : 0,"product" : "gems-60",'
               '"version" : 1}' % self.action_id)
        return {"partner": "dovel", "options": {"key_hex": self.app_key},
                "accept_ms": 60000, "wait_ms": 40000, "lifetime_ms": 240000,
                # The launcher's heartbeats come every 10 seconds (counted below).
                "ignore": ["h"],
                "steps": [
                    {"expect": {"json": {"action": "init", "action_id": self.action_id, "version": 1}}},
                    {"send": {"json": {"return_action": "init", "code": 0,
                                       "data": {"login_param": self.login_param}}}},
                    {"send_raw": "h\t"},
                    {"expect": {"json": {"action": "login_report", "action_id": self.action_id,
                                         "login_status": 0, "version": 1}}},
                    {"expect": pay},
                    {"expect": {"json": {"action": "open_window", "action_id": self.action_id,
                                         "url": self.page_url(svc), "version": 1}}},
                    {"send_together": [{"raw": "h\t"}, {"json": {"action": "passive_close_game"}}]},
                    {"expect": {"json": {"return_action": "passive_close_game", "action_id": self.action_id,
                                         "code": 0, "msg": "close", "version": 1}}},
                    {"expect_close": True},
                ]}

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        self.start_peer(run)

    def launcher_args(self, run):
        return ["port_id=%d" % run["peer"].port, "action_id=" + self.action_id, "language=cn"]

    # --- the checks ---
    def secrets(self):
        return ["dvt-5c0ffee1d2"]

    def masked(self, data):
        text = repr(data)
        return text.replace("dvt-5c0ffee1d2", "***(14)")

    def checks(self, run, result, recs, updates):
        return self.road_checks(run, result, recs, False) + self.client_checks(run)

    def client_checks(self, run):
        report = run.get("report", {})
        texts = [r.get("text") for r in report.get("received", [])]
        out = [Check("client: init, login report (272), pay, web page, close answer; link closed",
                     report.get("state") == "passed", link_peer.masked_report(report, ["dvt-5c0ffee1d2"]))]
        out.append(Check("client: the launcher's heartbeat", "h" in texts, "%d heartbeats" % texts.count("h")))
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        out.append(Check("game closed at the client's request (WM_CLOSE), then the launcher ended with it",
                         "wait_close seen" in log and "wm_close" in log, "wm_close" if "wm_close" in log else "none"))
        return out


class DovelRefusedRoad(RefusedLinkRoad, DovelRoad):
    """The client's port closed at the launcher's start ("closed"), or a client that takes the link,
    reads "init" and closes it without a login answer ("drop"): the notice, exit code 158."""
    name = "Dovel client refusing the start"

    def drop_script(self, svc):
        return {"partner": "dovel", "options": {"key_hex": self.app_key}, "accept_ms": 60000, "wait_ms": 40000,
                "lifetime_ms": 120000, "ignore": ["h"],
                "steps": [
                    {"expect": {"json": {"action": "init", "action_id": self.action_id, "version": 1}}},
                    {"close": True},
                ]}


DovelRoad.variants = ("closed", "drop", "closed-end-task")
DovelRoad.variant_roads = {v: DovelRefusedRoad for v in DovelRoad.variants}
