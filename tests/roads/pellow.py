"""The road of the Pellow hall channel (op_id 90): the hall starts the launcher with its window
handle and the player's token; the partner's OAuth page opens in the channel's own Internet
Explorer login window, the partner's redirect carries a code back, and the launcher exchanges it for
the partner's login data and the player's account; then it updates the game and starts it with the
code as the hall user; the hall window hears by WM_COPYDATA when the game was verified (kind 2, the
token) and when the launcher ends (kind 1).

Partner doubles: Glimmora.exe (doubles/partner_platform), whose platform window plays the hall
window; the Internet Explorer control (doubles/ie_browser_double.cpp, registered in the test
prefix), which plays the partner's pages from QV_IE_SCENARIO; RuzeWndDll.dll beside the launcher
for the pay and web pages; the loopback server plays the partner's exchange service.
"""
import os

from brisco import build_defines
from common import Check, read_text
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class PellowRoad(OstraRoad):
    hands_hall_user = False
    op_id = "90"
    name = "Pellow hall"
    window_class = "GameHallPellowLauncherWnd"
    token = "3c59dc048e8850243be8079a5c74d079"
    source = "pellow-demo"
    code = "PW77-c0de-0090"
    account = "pellow-a1"
    sid = "plSid-0090c"
    golden = os.path.join(HERE, "golden", "launch-90.json")

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "pellow-9001", "op_app_id": "pellow-app-1",
                    "op_name": "Pellow hall", "main_domain": svc + "/yl-login", "exe_extra_parame": "-demo"})
        return cfg

    def custom_config(self, svc):
        cfg = OstraRoad.custom_config(self, svc)
        cfg["login_page_url"] = svc + "/pages/oauth"
        return cfg

    def login_address(self, run):
        pages = build_defines(run["bin"], "HallLoginPages.h")
        return "%s/pages/oauth?redirectUri=https://%s/oauth2/5686/&ylTag=%s" % (
            run["services"].root, pages["QV_PELLOW_SITE_HOST"], pages["QV_PELLOW_TAG"])

    def redirect(self, run):
        pages = build_defines(run["bin"], "HallLoginPages.h")
        return "https://%s/oauth2/5686/?code=%s&state=s1" % (pages["QV_PELLOW_SITE_HOST"], self.code)

    def start_doubles(self, run):
        run["ie_record"] = run["install"] + "-ie.txt"
        if os.path.exists(run["ie_record"]):
            os.remove(run["ie_record"])
        run["wine"].env["QV_IE_SCENARIO"] = "{url} " + self.redirect(run)
        run["wine"].env["QV_IE_RECORD"] = run["ie_record"]
        svc = run["services"]
        svc.ctl("POST", "/_ctl/route", {"path": svc.prefix + "/yl-login", "json": {
            "code": 1, "data": {"loginResultJson": {"logininfo": {"account": self.account}}, "sid": self.sid}}})
        return OstraRoad.start_doubles(self, run)

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_IE_SCENARIO", None)
        run["wine"].env.pop("QV_IE_RECORD", None)
        OstraRoad.stop_doubles(self, run)

    def before_run(self, run):
        OstraRoad.before_run(self, run)
        run["before"]["ie"] = len(self.ie_lines(run))

    def ie_lines(self, run):
        return read_text(run.get("ie_record", "")).splitlines() if run.get("ie_record") else []

    def secrets(self):
        return [self.token, self.code, self.sid]

    def masked(self, data):
        text = OstraRoad.masked(self, data)
        for secret in (self.code, self.sid):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    def login_checks(self, run):
        svc = run["services"]
        ie = self.ie_lines(run)[run.get("before", {}).get("ie", 0):]
        want = "navigate " + self.login_address(run)
        exchanges = [r for r in svc.records("yl-login") if r["method"] == "GET"]
        query = "server_id=1&op_id=%s&game_id=9001&code=%s" % (self.op_id, self.code)
        return [
            Check("login window opened the partner's page with the redirect address", want in ie,
                  ie[0] if ie else "the IE control was not asked for a page"),
            Check("code exchanged at the partner's service", any(r["path"].endswith("?" + query) for r in exchanges),
                  "%d exchange requests" % len(exchanges)),
        ]

    def closed_page_checks(self, run):
        # The login window cannot be closed by a page; its close button is the unit tests' part.
        return []
