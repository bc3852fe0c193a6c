"""The road of Brumby (op_id 3503), a web-account channel with the partner's own account service:
the player starts the launcher; it opens its login page (res/html/login.html?lang=...) in the
browser library; the page logs in with a user name and password (a form body signed with MD5),
asks whether the game needs an update and asks for the game; the launcher window appears, updates
the game and starts it with the login text in its launch parameters. The login cache
(cache\\USER_INFO_DATA) keeps the account, and the next start's page logs in from it (the quick
login) without the player typing it again. hardConfig.ini (restart_login=no) ends the launcher
with the game.

Partner doubles: ruzeBrowserDll.dll in browserSource\\ (see mobile.py); the account service is a
route of the loopback server, whose recorded bodies are checked here with the service's own rule.
"""
import hashlib
import os
import time
import urllib.parse

from common import Check, read_bytes
from mobile import MobileRoad, password_scenario

HERE = os.path.dirname(os.path.abspath(__file__))


class BrumbyRoad(MobileRoad):
    op_id = "3503"
    name = "Brumby"
    window_class = "BRUMBYLauncherWnd"
    appkey = "brumby-appkey-3503"
    appsecret = "brumby-appsecret-3503"
    uuid = "b3503001"
    username = "Alice"
    password = "demo-password"
    golden = os.path.join(HERE, "golden", "launch-3503.json")

    password_page = password_scenario(username, password)
    login_page = "res/html/login.html?lang="

    # --- the install ---
    def init_config(self, svc):
        cfg = MobileRoad.init_config(self, svc)
        cfg.update({"op_game_id": "brumby-9001", "op_app_id": "brumby-app-1", "op_name": "Brumby",
                    "merro_sdk_appid": "bru-346"})
        cfg.pop("anti_addict_salt", None)
        return cfg

    def login_answer(self):
        return {"code": 1000, "message": "ok", "userId": self.uuid, "accessToken": "T-" + self.uuid,
                "timestamp": self.login_ts}

    # --- the partner's doubles ---
    def route_login(self, run):
        """The account service's login answer, with a login time of now: the game then starts
        without logging in again."""
        self.login_ts = str(int(time.time()))
        run["services"].ctl("POST", "/_ctl/route", [
            {"path": run["services"].prefix + "/acct/w_login.web", "json": self.login_answer()}])

    def start_doubles(self, run):
        MobileRoad.start_doubles(self, run)
        self.route_login(run)
        return True

    def caches_hold_session(self, run):
        """The login cache exists, wrapped for the Windows user, without the password in clear."""
        data = read_bytes(os.path.join(run["install"], "cache", "USER_INFO_DATA"))
        return bool(data) and data.startswith(b"QVUP1\n") and self.password.encode() not in data

    def before_run(self, run):
        MobileRoad.before_run(self, run)
        self.route_login(run)

    # --- the checks ---
    def masked(self, data):
        text = MobileRoad.masked(self, data)
        return text.replace(self.password, "***(%d)" % len(self.password))

    def login_bodies(self, recs):
        """The bodies of the login requests, as {name: value} in the order sent."""
        out = []
        for r in recs:
            if r["path"].split("?")[0].endswith("/acct/w_login.web"):
                out.append(dict(urllib.parse.parse_qsl(r.get("body", ""), keep_blank_values=True)))
        return out

    def signed(self, body):
        """The service's check: md5(appkey + timestamp + lower-case name + password + appid)."""
        text = self.appkey + body.get("timestamp", "") + body.get("name", "").lower() + body.get("pwd", "") + \
            body.get("gameCode", "")
        return body.get("signature") == hashlib.md5(text.encode("utf-8")).hexdigest()

    def login_checks(self, run):
        before, calls, recs = self.this_start(run)
        steps = [("js onLogin", ""), ("reply ", self.uuid)] if before.get("page") == "password" else self.cached_steps()
        out = [self.page_order_check(calls, self.page_order(run, steps), before.get("page"))]
        bodies = self.login_bodies(recs)
        ok = bool(bodies) and all(b.get("name") == self.username and b.get("pwd") == self.password and
                                  b.get("gameCode") == "bru-346" and self.signed(b) for b in bodies)
        what = "the page's" if before.get("page") == "password" else "the cached"
        out.append(Check("account service: %s account logged in, the body signed" % what, ok,
                         "%d login requests" % len(bodies)))
        out.append(Check("login cache written", self.caches_hold_session(run)))
        return out
