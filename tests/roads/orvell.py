"""The road of the Orvell channel (op_id 3501), a web-account channel with captchas: the player
starts the launcher; it asks the account service for its client configuration and opens its own
login page (res/html/login.html?lang=...) in the browser library; the page shows a captcha (the
image as a data URL), has it validated, which logs the player in with the service's verify token,
asks whether the game needs an update and asks for the game; the launcher window appears, updates
the game and starts it with the session in its launch text. The game opens the partner's pay page
(with the session's ticket). The login reaches the ads attribution endpoint, since the player came
from a campaign. The next start's page logs in from the account caches (the session check).

Partner doubles: ruzeBrowserDll.dll (doubles/ruze_browser_double.cpp) in browserSource\\ beside the
launcher, which plays the page's commands from QV_RUZE_SCENARIO and records every call and reply
in ruze_calls.txt; the campaign's installer ads_campaign.exe (doubles/ads_campaign_double.cpp),
which leaves the campaign data in the registry; the account service and the ads endpoint are
routes of the loopback server.
"""
import base64
import hashlib
import json
import os

from common import Check, read_text
from mobile import INTO_GAME, MobileRoad, multipart_fields, page_scenario, signed_with

HERE = os.path.dirname(os.path.abspath(__file__))

# A few bytes that stand for the captcha picture, NUL and high bytes included.
CAPTCHA_IMAGE = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00captcha\x80\x81\xfe\xff\xd9"


class OrvellRoad(MobileRoad):
    op_id = "3501"
    name = "Orvell"
    window_class = "OrvellLauncherWnd"
    appkey = "orvell-appkey-3501"
    appsecret = "orvell-appsecret-3501"
    uuid = "o3501001"
    children = "child-3501"
    username = "alice"
    password = "demo-password"
    verify_token = "vt-3501"
    folder_name = "orvell_road_demo"
    ad_id = "ad-3501"
    golden = os.path.join(HERE, "golden", "launch-3501.json")

    captcha_validation = {"captcha_type": "slide", "captcha_params": {"y": 2, "x": 1}, "username": username,
                          "password": password, "action_type": "login"}
    # The page of a first start: the captcha shown and validated, which logs in; the update
    # question; the game. The page of a later start: the login from the caches.
    password_page = page_scenario(
        "js=onShowCaptcha|" + json.dumps({"captcha_key": "ck-1", "type_show": 0}, separators=(",", ":")),
        "wait=data:image/jpeg",
        "js=onCaptchaValidate|" + json.dumps(captcha_validation, separators=(",", ":")),
        'wait="status":0',
        *INTO_GAME)
    login_page = "res/html/login.html?lang="

    # --- the install ---
    def init_config(self, svc):
        cfg = MobileRoad.init_config(self, svc)
        cfg.update({"op_game_id": "orvell-9001", "op_app_id": "orvell-app-1", "op_name": "Orvell",
                    "merro_sdk_flodername": self.folder_name, "pay_url": svc + "/pages/pay",
                    "ads_url": svc + "/ads/upload.php"})
        cfg.pop("anti_addict_salt", None)
        return cfg

    def game_requests(self):
        """A top-up (264) opens the pay page."""
        pay = json.dumps({"product_id": "p-60", "server_id": "7", "server_name": "Seven", "role_id": "r-1",
                          "role_name": "Hero One", "extra": "e1"}, separators=(",", ":"))
        return ["sleep 800", "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":"))]

    def login_answer(self):
        return {"status": 0, "data": {
            "sessionId": "S-" + self.uuid, "sessionKey": "SK-" + self.uuid, "uuid": self.uuid,
            "token": "T-" + self.uuid, "username": self.username, "childrenAccount": self.children,
            "account": "acc-3501", "loginTs": self.login_ts}}

    # --- the partner's doubles ---
    def start_doubles(self, run):
        """MobileRoad's browser library and settings; the campaign data; the account service."""
        MobileRoad.start_doubles(self, run)
        status = run["wine"].run(os.path.join(run["bin"], "doubles", "ads_campaign.exe"),
                                 [self.folder_name, self.ad_id, "1", "spring sale"], 60)
        p = run["services"].prefix
        answer = self.login_answer()
        run["services"].ctl("POST", "/_ctl/route", [
            {"path": p + "/acct/sdk/v4/config", "json": {"status": 0, "data": []}},
            {"path": p + "/acct/sdk/v7/captchaValidate", "json": {"status": 0, "data": {
                "verify_token": self.verify_token}}},
            {"path": p + "/acct/sdk/v7/login", "json": answer},
            {"path": p + "/acct/sdk/v6/verify", "json": answer},
            {"path": p + "/ads/upload.php", "body": "ok"},
        ])
        run["services"].ctl("PUT", "/_ctl/body?path=" + p + "/acct/sdk/v4/showCaptcha", CAPTCHA_IMAGE)
        return status == 0

    def secrets(self):
        return MobileRoad.secrets(self) + [self.verify_token, "SK-" + self.uuid]

    def masked(self, data):
        text = MobileRoad.masked(self, data)
        return text.replace("SK-" + self.uuid, "***")

    # --- the checks ---
    launch_label = "launch JSON bytes as the golden file (the session's login text)"

    def checks(self, run, result, recs, updates):
        out = self.road_checks(run, result, recs, updates)
        out.append(self.shell_page_check(run, "game's web page (open mode 0) opened with the shell"))
        out.append(self.pay_page_check(run))
        if run["before"]["page"] == "password":
            out += self.second_start_checks(run)
        return out

    def account_requests(self, recs, path):
        return [r for r in recs if r["path"].split("?")[0].endswith("/acct/sdk/" + path)]

    def login_checks(self, run):
        before, calls, recs = self.this_start(run)
        if before.get("page") == "password":
            captcha = "reply data:image/jpeg;base64," + base64.b64encode(CAPTCHA_IMAGE).decode()
            steps = [("js onShowCaptcha", ""), (captcha, ""), ("js onCaptchaValidate", ""),
                     ("reply ", self.uuid)] + self.UPDATE_STEPS
        else:
            steps = self.cached_steps()
        out = [self.page_order_check(calls, self.page_order(run, steps), before.get("page"))]
        config = self.account_requests(recs, "v4/config")
        out.append(Check("client configuration asked when the page opened, signed with the app key",
                         len(config) == 1 and signed_with(config[0], self.appkey), "%d requests" % len(config)))
        if before.get("page") == "password":
            shows = self.account_requests(recs, "v4/showCaptcha")
            fields = dict(multipart_fields(shows[0])) if shows else {}
            out.append(Check("captcha picture asked with the device", len(shows) == 1 and fields.get("captcha_key") ==
                             "ck-1" and bool(fields.get("device_id")) and signed_with(shows[0], self.appkey),
                             "%d requests" % len(shows)))
            checks = self.account_requests(recs, "v7/captchaValidate")
            fields = dict(multipart_fields(checks[0])) if checks else {}
            out.append(Check("captcha validated, its parameters as one sorted line",
                             len(checks) == 1 and fields.get("captcha_params") == '{"x":1,"y":2}' and
                             "username" not in fields and signed_with(checks[0], self.appkey),
                             "%d requests" % len(checks)))
            logins = self.account_requests(recs, "v7/login")
            fields = dict(multipart_fields(logins[0])) if logins else {}
            ok = len(logins) == 1 and fields.get("username") == self.username and \
                fields.get("verify_token") == self.verify_token and fields.get("channel_id") == self.op_id and \
                fields.get("device_info") == '{"fingerprint_id":"%s"}' % fields.get("device_id") and \
                signed_with(logins[0], self.appkey)
            out.append(Check("account service: one login with the verify token, signed with the app key", ok,
                             "%d login requests" % len(logins)))
            # The run controller reports its own campaign events (mini-install, mini-open) there too.
            ads = [r["path"].split("?", 1)[1] for r in recs if "?" in r["path"] and
                   r["path"].split("?")[0].endswith("/ads/upload.php")]
            logins = [q for q in ads if q.startswith("eid=login&")]
            want = "eid=login&q=%s&account=38_%s&" % (self.ad_id, self.uuid)
            out.append(Check("ads endpoint heard of the login", len(logins) == 1 and logins[0].startswith(want) and
                             "&ext=spring+sale&" in logins[0],
                             "events: " + " ".join(q.split("&", 1)[0][4:] for q in ads) if ads else "no ads request"))
        else:
            out += self.cached_login_checks(recs, "v6/verify", "v7/login")
        out.append(Check("account caches hold the session", self.caches_hold_session(run)))
        return out

    def pay_page_check(self, run):
        """The game's top-up opened the pay window with sequence 1 of this run and the ticket of the
        session (MD5 of the query up to the session id, followed by the session key)."""
        svc = run["services"].root
        query = "app_id=346&sequence=1&sessionId=S-" + self.uuid
        ticket = hashlib.md5((query + "SK-" + self.uuid).encode()).hexdigest()
        want = ("OpenPayWindow %s/pages/pay?%s&ticket=%s&game_id=9001&product_id=p-60&op_id=3501&server_id=7"
                "&server_name=Seven&role_id=r-1&role_name=Hero One&extra=e1&is_sdk=1 1024x768") % (svc, query, ticket)
        calls = self.this_start(run)[1]
        opened = [c for c in calls if c.startswith("OpenPayWindow")]
        return Check("pay page opened with the session's ticket (sequence 1)", want in opened,
                     "opened: %d" % len(opened) if want in opened else "opened: %s" % self.masked(opened))

    def second_start_checks(self, run):
        out = MobileRoad.second_start_checks(self, run)
        pay = self.pay_page_check(run)
        return out + [Check("second start: " + pay.name, pay.ok, pay.detail)]
