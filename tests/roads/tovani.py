"""The road of the Tovani hall channel (op_id 1), the maker's own hall: the hall starts the
launcher with a one-time login code ("/flag="); the launcher exchanges it at the login connector
for the player's web cookie and CPS attribution (kept in res\\data\\cpschanneldata), hands the
cookie to the web-window library and opens the hall's login page with the attribution and the
game's version; the page hands back a cookie and the hall user; the launcher updates the game and
starts it with the hall user block, the cookie and the CPS channel id. A further start whose login
page is closed ends with exit code 151, without the start-up failure notice.

Partner doubles: the loopback server plays the login connector (its requests recorded);
RuzeWndDll.dll (doubles/ruze_wnd_double.cpp) beside the launcher answers the login page as the
scenario in QV_RUZEWND_SCENARIO says.
"""
import json
import os
import urllib.parse

from common import Check, read_text
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class TovaniRoad(OstraRoad):
    op_id = "1"
    name = "Tovani hall"
    window_class = "GameHallTovaniLauncherWnd"
    code = "TVc0de42"
    token = code  # the secret a log of the road must not show
    game_version = "1.0.0.7"
    attribution = json.dumps({"channel_id": "7", "q": "hall-banner", "ad": "spring&sale"}, separators=(",", ":"))
    connector_answer = {"code": 0, "data": {"nickname": "Demo Player", "username": "demo", "auth": "au-5f2a",
                                            "account": "acc-9001", "origin_ad_ext": attribution}}
    connector_cookie = "oxlo_UNICKNAME=Demo+Player;oxlo_external_account=demo;oxlo_UAUTH=au-5f2a;oxlo_ACCOUNT=acc-9001"
    page_cookie = "oxlo_session=pg-77"
    user = ["u-1001", "tovani", "gk-1001-d1e5f", "s7", "1700000000", "3", "1", "", "",
            "pfk-1001-e2f6a", "uk-1001-f3a7b", "", "", ""]
    golden = os.path.join(HERE, "golden", "launch-1.json")
    login_scenario = "cookie=page|" + page_cookie + ";message=0|ok|" + "|".join(user)
    closed_scenario = "message=1|closed|"
    # "start game" (80020) is left out: the reporter sends its records two at a time and drops an odd
    # last one at exit, which it may be (see ostra.py).
    events_update = ["81002", "81003", "80301", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "81003", "80301", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (hall user block, cookie, CPS channel id)"

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "tovani-9001", "op_app_id": "tovani-app-1",
                    "op_name": "Tovani hall", "sembra_url": svc + "/sembra/login", "kyr_server_id": "s7",
                    "exe_extra_parame": "-demo", "kyr_pay_url": svc + "/pages/pay"})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/pages/tovani-login",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def login_call(self, address):
        """The library's page call, not its login window."""
        return "OpenLoginPage " + address

    def page_address(self, svc):
        """The login page as the channel opens it: the attribution and the game's version, every
        value form-encoded."""
        q = urllib.parse.quote_plus
        return (svc + "/pages/tovani-login?opid=1&gameId=9001&channel_id=7&server_id=s7&q=hall-banner"
                "&origin_ad_ext=" + q(self.attribution, safe="-_.~") + "&ver=" + self.game_version)

    def start_doubles(self, run):
        svc = run["services"]
        svc.ctl("POST", "/_ctl/route", [{"path": svc.prefix + "/sembra/login", "json": self.connector_answer}])
        with open(os.path.join(run["install"], "gamecfg"), "w", newline="") as f:
            f.write("[General]\r\nver=%s\r\n" % self.game_version)
        run["platform"] = {}
        return self.install_library(run)

    def before_run(self, run):
        OstraRoad.before_run(self, run)
        run["before"]["connector"] = len(run["services"].records("sembra/login"))

    def launcher_args(self, run):
        return ["/flag=" + self.code]

    def secrets(self):
        return [self.code, "au-5f2a", self.page_cookie] + self.user_secrets()

    def masked(self, data):
        text = OstraRoad.masked(self, data)
        for secret in ("au-5f2a", self.page_cookie):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    def connector_path(self, svc):
        """The connector's request: the code form-encoded in its query."""
        return svc.prefix + "/sembra/login?code=" + urllib.parse.quote_plus(self.code, safe="-_.~")

    def login_checks(self, run):
        svc = run["services"]
        asked = [r["path"] for r in svc.records("sembra/login")[run["before"].get("connector", 0):]]
        out = [Check("login connector asked with the code", asked == [self.connector_path(svc)], self.masked(asked))]
        calls = self.library_calls(run)[run["before"].get("pages", 0):]
        sent = [i for i, l in enumerate(calls) if l == "SendText " + self.connector_cookie]
        opened = [i for i, l in enumerate(calls) if l.startswith("OpenLogin")]
        out.append(Check("connector's cookie handed to the web view before the login page",
                         bool(sent) and bool(opened) and sent[0] < opened[0],
                         "%d SendText, %d pages" % (len(sent), len(opened))))
        page = self.login_call(self.page_address(svc.root))
        out.append(Check("login page opened at its address", page in calls,
                         self.masked(calls[opened[0]] if opened else "no login page opened")))
        return out + self.attribution_checks(run)

    def attribution_checks(self, run):
        stored = read_text(os.path.join(run["install"], "res", "data", "cpschanneldata"))
        return [Check("CPS attribution kept in res\\data\\cpschanneldata",
                      "channel_id=7" in stored and "q=hall-banner" in stored, stored.replace("\r\n", " "))]

    def hall_checks(self, run):
        return self.closed_page_checks(run)
