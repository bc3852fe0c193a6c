"""The road of the mobile game hall (op_id 3281), the first of the web-account channels: the player
starts the launcher; it opens its own login page (res/html/login.html) in the browser library;
the page logs in with the account service (signed multipart requests), asks whether the game needs
an update and asks for the game; the launcher window appears, updates the game and starts it with
the session in its launch text; the account caches keep the session, and the next start's page
logs in from them (the session check) without a password. The player's settings
(hardConfig.ini, restart_login=no) end the launcher with the game instead of showing the login
page again. The variant "qr" logs in on the first start by QR code instead: the page asks for a
code, the launcher polls the account service until the phone confirms (the service's second
answer), and the page goes on as after a password login. The variant "qr-exit" asks for a QR code
and closes the launcher at once, while the code's poll runs: once by the page's end of the
library's loop, once by the page's close command; each run ends with its normal exit code and
without a fault (the poll's reply, code of the library, must be gone before the library is).

Partner doubles: ruzeBrowserDll.dll (doubles/ruze_browser_double.cpp) in browserSource\\ beside the
launcher, which plays the page's commands in order from QV_RUZE_SCENARIO and records every call and
reply in ruze_calls.txt; the account and anti-addiction services are routes of the loopback server.
"""
import hashlib
import json
import os
import shutil
import time
import urllib.parse

from common import Check, read_text, wait_for
from glimmora import GlimmoraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


def multipart_fields(record):
    """The multipart fields of a recorded request, in the order sent."""
    return [(p.get("name", ""), p.get("data", "")) for p in record.get("parts", [])]


def signed_with(record, key):
    """The account service's check of "sign": the MD5 of the other fields joined in order as
    name=value with "&", followed by the key."""
    fields = multipart_fields(record)
    text = "&".join("%s=%s" % (n, v) for n, v in fields if n != "sign")
    sign = [v for n, v in fields if n == "sign"]
    return bool(sign) and sign[0] == hashlib.md5((text + key).encode("utf-8")).hexdigest()


def page_scenario(*steps):
    """The commands the browser library double plays on the login page: the remembered-login
    question first, then the steps."""
    return ";".join(["js=onGetAutoLoginStatus|{}", "wait=auto_login"] + list(steps))


# A fresh login's end on the page: the update question, then the game.
INTO_GAME = ["js=onIntoGameStatus|{}", "wait=_game", "js=onIntoGame|{}"]


def password_scenario(username, password):
    """The page of a password login with the account's name and password."""
    login = json.dumps({"username": username, "password": password}, separators=(",", ":"))
    return page_scenario("js=onLogin|" + login, 'wait="status":0', *INTO_GAME)


class MobileRoad(GlimmoraRoad):
    op_id = "3281"
    name = "mobile game hall"
    window_class = "GameHallMobileGameLauncherWnd"
    appkey = "mobile-appkey-3281"
    appsecret = "mobile-appsecret-3281"
    salt = "mobile-salt-3281"
    uuid = "m3281001"
    username = "alice"
    password = "demo-password"
    golden = os.path.join(HERE, "golden", "launch-3281.json")
    variants = ("qr", "qr-exit")
    variant = ""
    qrcode_id = "QR-3281-0001"
    # The reporter sends its records two at a time and drops an odd last one at exit (see ostra.py):
    # "start game" (80020) may be that one.
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]

    # The page of a first start: an account login, the update question, the game. The page of a
    # later start: the login from the caches.
    password_page = password_scenario(username, password)
    qr_page = page_scenario("js=onQRCodeRequest|{}", "wait=qrcode_id", "wait=qr_check_ret", *INTO_GAME)
    cached_page = page_scenario("js=onSmallLogin|{}", 'wait="status":0', "js=onIntoGame|{}")
    # A QR code asked for, then the launcher closed before the phone confirmed: by the library's
    # loop ending (the page's window closed) or by the page's close command.
    qr_quit_page = page_scenario("js=onQRCodeRequest|{}", "wait=qrcode_id", "quit")
    qr_close_page = page_scenario("js=onQRCodeRequest|{}", "wait=qrcode_id", "js=onClose|{}")
    # The exit code of a launcher closed before any game: the one it starts with, as Wine hands
    # it on (its low byte).
    unset_exit = 999 & 0xFF
    # The login page as the launcher opens it (the page's own query, if any, follows).
    login_page = "res/html/login.html"

    # --- the install ---
    def init_config(self, svc):
        cfg = GlimmoraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "mobile-9001", "op_app_id": "mobile-app-1",
                    "op_name": "mobile game hall", "merro_sdk_appid": "346", "merro_sdk_appkey": self.appkey,
                    "merro_sdk_appsecret": self.appsecret, "merro_sdk_url": svc + "/acct",
                    "anti_addict_url": svc + "/fcm/", "anti_addict_salt": self.salt})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "wnd_visible": 1, "service_url": svc + "/pages/service",
                "join_url": svc + "/pages/join"}

    def game_script(self, svc):
        """The demo game: shows its window; game verified (259) hides the launcher window; a web
        page through the shell (open mode 0); the channel's own requests; game closed (409) ends
        the launcher."""
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 0}, separators=(",", ":")),
        ] + self.game_requests() + [
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def game_requests(self):
        """The demo game's lines after the web page: none here."""
        return []

    def login_answer(self):
        return {"status": 0, "data": {
            "sessionId": "S-" + self.uuid, "sessionKey": "SK-" + self.uuid, "uuid": self.uuid,
            "token": "T-" + self.uuid, "username": self.username, "opId": "op", "opgameId": "og",
            "loginTs": self.login_ts}}

    # --- the partner's doubles ---
    def start_doubles(self, run):
        """The browser library double in browserSource\\, the player's settings, the account and
        anti-addiction services."""
        folder = os.path.join(run["install"], "browserSource")
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(os.path.join(run["bin"], "doubles", "browserSource", "ruzeBrowserDll.dll"),
                     os.path.join(folder, "ruzeBrowserDll.dll"))
        with open(os.path.join(run["install"], "hardConfig.ini"), "w", newline="") as f:
            f.write("[GameInfo]\r\nrestart_login=no\r\n")
        # A login of now: the first game start needs no session check.
        self.login_ts = str(int(time.time() * 1000))
        p = run["services"].prefix
        answer = self.login_answer()
        run["services"].ctl("POST", "/_ctl/route", [
            {"path": p + "/acct/V4s/login", "json": answer},
            {"path": p + "/acct/V4s/verify", "json": answer},
            {"path": p + "/acct/V4s/config", "json": {"status": 0, "data": [
                {"key": "gameChargeUrl", "value": run["services"].root + "/pages/pay"}]}},
            {"path": p + "/fcm/fcm/v2/get/info", "json": {"code": "30100", "data": [{"is_fcm": 0}]}},
            # The QR login: the code, then "not yet" once and the phone's confirmation.
            {"path": p + "/acct/qr/index", "json": {"status": 0, "data": {
                "qrcode_id": self.qrcode_id, "qrcode": {"png": run["services"].root + "/pages/qr.png"}}}},
            {"path": p + "/acct/qr/check", "sequence": [
                {"json": {"status": 1, "data": [], "desc": "not scanned"}}, {"json": answer}]},
        ])
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_RUZE_SCENARIO", None)

    def launcher_args(self, run):
        return []

    def caches_hold_session(self, run):
        """The account list names the player and the player's (enciphered) record exists."""
        cache = os.path.join(run["install"], "cache")
        return self.uuid in read_text(os.path.join(cache, "USER_INFO_ACCOUNTDATA")) and \
            os.path.isfile(os.path.join(cache, self.uuid, "USER_INFO"))

    def before_run(self, run):
        """The page of this start: a password login while the caches hold no session."""
        GlimmoraRoad.before_run(self, run)
        if self.variant == "qr-exit":
            page = "qr-quit"
        else:
            page = "cached" if self.caches_hold_session(run) else ("qr" if self.variant == "qr" else "password")
        run["wine"].env["QV_RUZE_SCENARIO"] = {"cached": self.cached_page, "qr": self.qr_page,
                                                "password": self.password_page, "qr-quit": self.qr_quit_page}[page]
        run["before"].update({"page": page, "calls": len(self.page_calls(run)),
                              "records": len(run["services"].records())})

    def page_calls(self, run):
        return read_text(os.path.join(run["install"], "browserSource", "ruze_calls.txt")).splitlines()

    def settle(self, run):
        if self.variant == "qr-exit":
            return  # no game runs
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)

    def notices(self, run):
        return []

    # --- the checks ---
    launch_label = "launch JSON bytes as the golden file (the session's user and token)"
    window_label = "launcher window hidden once the game was verified (259)"

    def expected_launch_json(self, run, actual):
        """The golden file with this run's login time where it names {login_ts}."""
        text = GlimmoraRoad.expected_launch_json(self, run, actual)
        return text.replace(b"{login_ts}", getattr(self, "login_ts", "").encode("ascii"))

    def secrets(self):
        return [self.appkey, self.appsecret, self.password, "T-" + self.uuid, "S-" + self.uuid, "SK-" + self.uuid,
                self.salt]

    def masked(self, data):
        text = repr(data)
        for secret in (self.appkey, self.appsecret, "T-" + self.uuid, "S-" + self.uuid, "SK-" + self.uuid, self.salt):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    def checks(self, run, result, recs, updates):
        if self.variant == "qr-exit":
            return self.exit_checks(run, "page's window closed", result.get("exit"), run["install"] + "-wine.txt") + \
                self.close_command_checks(run)
        out = self.road_checks(run, result, recs, updates)
        out.append(self.shell_page_check(run, "game's web page (open mode 0) opened with the shell"))
        if run["before"]["page"] != "cached":
            out += self.second_start_checks(run)
        return out

    def account_requests(self, recs, name):
        """The account service's requests of a path: "login" stands for /V4s/login, "qr/..." as it is."""
        path = "/acct/" + (name if name.startswith("qr/") else "V4s/" + name)
        return [r for r in recs if r["path"].split("?")[0].endswith(path)]

    # The page's record lines of the login steps.
    UPDATE_STEPS = [("js onIntoGameStatus", ""), ("reply ", "update_game")]

    def cached_steps(self):
        return [("js onSmallLogin", ""), ("reply ", self.uuid)]

    def this_start(self, run):
        """What this start left: the run's notes from before it, and the page calls and service
        records since."""
        before = run.get("before", {})
        return (before, self.page_calls(run)[before.get("calls", 0):],
                run["services"].records()[before.get("records", 0):])

    def page_order(self, run, steps):
        """The page's record lines in order: the page opened, the remembered-login question
        answered, the login's steps, the game asked for and the windows closed. Each line: its
        start and a text it holds."""
        # The launcher opens its page by a file address: "/" between folders, the rest escaped.
        folder = run["install_win"][0].upper() + run["install_win"][1:]
        page = "OpenPage file:///%s/%s" % (urllib.parse.quote(folder.replace("\\", "/"), safe="/:"), self.login_page)
        return [(page, ""), ("js onGetAutoLoginStatus", ""), ("reply ", "auto_login")] + steps + \
            [("js onIntoGame", ""), ("CloseAllWindows", "")]

    def page_order_check(self, calls, order, page):
        """The page's calls hold the steps of order, in order."""
        at, missing = 0, None
        for start, holds in order:
            while at < len(calls) and not (calls[at].startswith(start) and holds in calls[at]):
                at += 1
            if at == len(calls):
                missing = start + holds
                break
        return Check("login page: its commands answered in order (%s login)" % page,
                     missing is None, "page calls: %d" % len(calls) if missing is None else
                     "missing %r after the earlier steps; calls: %s" % (missing[:80], self.masked(calls[-8:])))

    def cached_login_checks(self, recs, verify_name, login_name):
        """A login from the caches: the session checked with the session key, no password sent."""
        verify = self.account_requests(recs, verify_name)
        fields = dict(multipart_fields(verify[0])) if verify else {}
        ok = len(verify) >= 1 and fields.get("sessionId") == "S-" + self.uuid and \
            all(signed_with(v, "SK-" + self.uuid) for v in verify)
        return [Check("account service: the cached session checked, signed with the session key", ok,
                      "%d session checks" % len(verify)),
                Check("no password sent on the cached login", not self.account_requests(recs, login_name))]

    def login_checks(self, run):
        before, calls, recs = self.this_start(run)
        if before.get("page") == "password":
            steps = [("js onLogin", ""), ("reply ", self.uuid)] + self.UPDATE_STEPS
        elif before.get("page") == "qr":
            steps = [("js onQRCodeRequest", ""), ("reply ", self.qrcode_id), ("reply ", '"qr_check_ret":1')] + \
                self.UPDATE_STEPS
        else:
            steps = self.cached_steps()
        out = [self.page_order_check(calls, self.page_order(run, steps), before.get("page"))]
        if before.get("page") == "password":
            logins = self.account_requests(recs, "login")
            ok = len(logins) == 1 and dict(multipart_fields(logins[0])).get("username") == self.username \
                and signed_with(logins[0], self.appkey)
            out.append(Check("account service: one login, signed with the app key", ok,
                             "%d login requests" % len(logins)))
        elif before.get("page") == "qr":
            index = self.account_requests(recs, "qr/index")
            checks = self.account_requests(recs, "qr/check")
            ok = len(index) == 1 and signed_with(index[0], self.appkey) and len(checks) == 2 and all(
                dict(multipart_fields(c)).get("id") == self.qrcode_id and
                dict(multipart_fields(c)).get("scan_type") == "login" and signed_with(c, self.appkey) for c in checks)
            out.append(Check("account service: a QR code, polled until the phone confirmed, signed with the app key",
                             ok, "%d code requests, %d checks" % (len(index), len(checks))))
            out.append(Check("no password sent on the QR login", not self.account_requests(recs, "login")))
        else:
            out += self.cached_login_checks(recs, "verify", "login")
        config = self.account_requests(recs, "config")
        out.append(Check("client configuration asked with the session key",
                         len(config) == 1 and signed_with(config[0], "SK-" + self.uuid),
                         "%d requests" % len(config)))
        fcm = [r for r in recs if r["path"].endswith("/fcm/fcm/v2/get/info")]
        if before.get("page") == "qr":
            out.append(Check("no anti-addiction check on a scanned login", not fcm, "%d checks" % len(fcm)))
        else:
            out.append(Check("anti-addiction check signed with the salt", fcm and self.fcm_signed(fcm[-1]),
                             "%d checks" % len(fcm)))
        out.append(Check("account caches hold the session", self.caches_hold_session(run)))
        return out

    def fcm_signed(self, record):
        body = record.get("body", "")
        text, _, sign = body.rpartition("&sign=")
        return sign == hashlib.md5((text + self.salt).encode("utf-8")).hexdigest()

    def exit_checks(self, run, how, status, wine_output):
        """A launcher closed while its QR poll ran: the page got its code, the library was shut
        down and freed, and the process ended with its normal exit code, without a fault (no crash
        dump, nothing from Wine about an unhandled exception)."""
        before, calls, _ = self.this_start(run)
        at = [i for i, c in enumerate(calls) if c.startswith("reply ") and self.qrcode_id in c]
        freed = [i for i, c in enumerate(calls) if c == "DestroyBrowserDll"]
        dumps = os.path.join(run["install"], "log", "dump")
        dump_files = [f for f in os.listdir(dumps)] if os.path.isdir(dumps) else []
        faults = [l for l in read_text(wine_output).splitlines() if "nhandled" in l or "fault" in l.lower()]
        return [
            Check("%s: the page got its QR code, then the library was freed" % how,
                  bool(at) and bool(freed) and at[0] < freed[-1], self.masked(calls[-6:])),
            Check("%s: exit code %d" % (how, self.unset_exit), status == self.unset_exit, "exit %s" % status),
            Check("%s: no crash dump" % how, not dump_files, " ".join(dump_files)),
            Check("%s: Wine reported no fault" % how, not faults, " | ".join(faults[:3])),
        ]

    def close_command_checks(self, run):
        """A second start whose page asks for a QR code and then sends its close command."""
        GlimmoraRoad.before_run(self, run)
        run["wine"].env["QV_RUZE_SCENARIO"] = self.qr_close_page
        run["before"].update({"page": "qr-close", "calls": len(self.page_calls(run)),
                              "records": len(run["services"].records())})
        wine_output = run["install"] + "-wine-close.txt"
        status = run["wine"].run(*self.launcher_command(run), timeout=150, output=wine_output)
        return self.exit_checks(run, "page's close command", status, wine_output)

    def second_start_checks(self, run):
        """The next start of the same install: its page logs in from the caches, the game is current
        and starts again with the same launch text."""
        self.before_run(run)
        status = run["wine"].run(os.path.join(run["install"], "dravik.exe"), self.launcher_args(run), 150)
        self.settle(run)
        recs = run["services"].records()[run["before"]["records"]:]
        out = [Check("second start: exit code 0", status == 0, "exit %s" % status)]
        return out + [Check("second start: " + c.name, c.ok, c.detail)
                      for c in self.road_checks(run, {"exit": status}, recs, False)[1:]]
