"""The road of the Brisco hall channel (op_id 3361): the launcher starts without options, reads the
partner's login page from res\\data\\xkchannel, shows it in its own Internet Explorer login window,
takes the code from the partner's redirect and exchanges it at the micro-login service for the
player's account, a token and the partner's login data; then it updates the game and starts it
with them. The game's pay page opens in the channel's own IE window. A second start whose exchange
answers 211155 opens the answer's page with the shell and ends with exit code 151, without a box.

Partner doubles: the Internet Explorer control (doubles/ie_browser_double.cpp, registered in the
test prefix), which plays the partner's pages from QV_IE_SCENARIO and records each navigation; the
loopback server plays the micro-login service. The data file is enciphered here with OpenSSL under
the build's data key, zero-padded, as the publisher writes it.
"""
import json
import os
import re
import subprocess

from common import Check, newest_log, read_text, wait_for
from glimmora import GlimmoraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


def build_defines(bin_dir, header):
    """The #define texts of a header that the build generated from its settings."""
    build = os.path.dirname(os.path.realpath(bin_dir))
    out = {}
    for root, _, files in os.walk(os.path.join(build, "launcher")):
        if header in files:
            for m in re.finditer(r'#define (\w+) L?"([^"]*)"', read_text(os.path.join(root, header))):
                out[m.group(1)] = m.group(2)
    return out


def encipher_zero_padded(plain, key, iv):
    """AES-128-CBC of the text padded with zero bytes to whole blocks (OpenSSL, not the launcher)."""
    data = plain.encode("utf-8")
    data += b"\0" * (-len(data) % 16)
    return subprocess.run(["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key.encode().hex(), "-iv",
                           iv.encode().hex()], input=data, stdout=subprocess.PIPE, check=True).stdout


class BriscoRoad(GlimmoraRoad):
    op_id = "3361"
    name = "Brisco hall"
    window_class = "GameHallBriscoLauncherWnd"
    code = "AB12-c0de-3361"
    account = "brisco-a1"
    token = "K-3361-7f3a"
    sid = "brSid-3361e"
    golden = os.path.join(HERE, "golden", "launch-3361.json")
    # The login page's report comes before the start; "start game" (80020) is then the odd record
    # the reporter may drop at exit (as in the Ostra hall's road).
    events_update = ["81002", "80301", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80301", "80002", "80003"]
    page_mode = 1

    def init_config(self, svc):
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "brisco-9001", "op_app_id": "brisco-app-1",
            "op_name": "Brisco hall", "kyr_server_id": "7", "exe_extra_parame": "-demo"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/pages/unused",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def pay_url(self, svc):
        return svc + "/pages/pay?order=3361-1"

    def login_data(self):
        return {"loginResultJson": {"logininfo": {"account": self.account}}, "sid": self.sid}

    def game_script(self, svc):
        """The demo game: verified (259) hides the launcher; a web page (263, to the shell); a pay
        page (264, the channel's IE window); game closed (409)."""
        page = json.dumps({"url": self.page_url(svc)})
        pay = json.dumps({"url": self.pay_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": self.page_mode}, separators=(",", ":")),
            "sleep 500",
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the partner's doubles ---
    def login_address(self, run):
        pages = build_defines(run["bin"], "HallLoginPages.h")
        return "https://%s/client/game/app/%s/chan/210?from=launcher" % (pages["QV_BRISCO_LOGIN_HOST"],
                                                                          pages["QV_BRISCO_APP_ID"])

    def route_exchange(self, run, answer):
        svc = run["services"]
        svc.ctl("POST", "/_ctl/route", {"path": svc.prefix + "/micro-login", "json": answer})

    def start_doubles(self, run):
        key = build_defines(run["bin"], "InitDataKey.h")
        data = os.path.join(run["install"], "res", "data", "xkchannel")
        with open(data, "wb") as f:
            f.write(encipher_zero_padded(self.login_address(run), key["QV_INITDATA_KEY"], key["QV_INITDATA_IV"]))
        # The partner's pages: the login page itself, a frame in it that would take the control to a
        # network share (refused), then its redirect with the code.
        redirect = self.login_address(run).split("?")[0] + "?code=%s&state=s1" % self.code
        run["ie_record"] = run["install"] + "-ie.txt"
        if os.path.exists(run["ie_record"]):
            os.remove(run["ie_record"])
        run["wine"].env["QV_IE_SCENARIO"] = "{url} frame:%s " % self.share + redirect
        run["wine"].env["QV_IE_RECORD"] = run["ie_record"]
        self.route_exchange(run, {"code": 0, "data": {"token": self.token, "login_data": self.login_data()}})
        run["platform"] = {}
        return True

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_IE_SCENARIO", None)
        run["wine"].env.pop("QV_IE_RECORD", None)

    def launcher_args(self, run):
        return []

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        run["before"]["ie"] = len(self.ie_lines(run))

    def notices(self, run):
        return []

    def settle(self, run):
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)

    def ie_lines(self, run):
        return read_text(run.get("ie_record", "")).splitlines() if run.get("ie_record") else []

    # --- the checks ---
    launch_label = "launch JSON bytes as the golden file (the account, the login data, the token)"
    window_label = "launcher window hidden once the game was verified (259)"

    def secrets(self):
        return [self.token, self.code, self.sid]

    def masked(self, data):
        text = repr(data)
        for secret in (self.token, self.code, self.sid):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    share = "\\\\fileserver\\share"

    def login_checks(self, run):
        svc = run["services"]
        ie = self.ie_lines(run)[run.get("before", {}).get("ie", 0):]
        refused = "refused " + self.share in ie
        logged = "[web page] refused a navigation to a network path (a frame of the page)" in read_text(
            newest_log(run["install"]))
        want = "navigate " + self.login_address(run)
        exchanges = [r for r in svc.records("micro-login") if r["method"] == "GET"]
        query = "op_id=%s&game_id=9001&server_id=7&code=%s" % (self.op_id, self.code)
        return [
            Check("login window opened the page of res\\data\\xkchannel", want in ie,
                  ie[0] if ie else "the IE control was not asked for a page"),
            Check("code exchanged at the micro-login service", any(r["path"].endswith("?" + query) for r in exchanges),
                  "%d exchange requests" % len(exchanges)),
            Check("a frame's navigation to a network share refused, and logged", refused and logged,
                  "refused by the control: %s; logged: %s" % (refused, logged)),
        ]

    def checks(self, run, result, recs, updates):
        out = self.road_checks(run, result, recs, updates)
        out.append(self.shell_page_check(run, "game's web page (open mode 1) opened with the shell"))
        ie = self.ie_lines(run)[run.get("before", {}).get("ie", 0):]
        pay = "navigate " + self.pay_url(run["services"].root)
        out.append(Check("pay page (264) in the channel's IE window", pay in ie,
                         pay if pay in ie else "not among the IE control's navigations"))
        return out + self.open_page_checks(run)

    def open_page_checks(self, run):
        """A further start whose exchange answers 211155: the page opens with the shell, the
        launcher ends with 151 and shows no box (a box would wait until the time limit)."""
        page = run["services"].root + "/pages/bind?u=3361"
        opens_before = len(read_text(os.path.join(run["drive"], "shell_opens.txt")).split())
        self.route_exchange(run, {"code": 211155, "data": page})
        try:
            status = run["wine"].run(os.path.join(run["install"], "dravik.exe"), self.launcher_args(run), 90)
        finally:
            self.route_exchange(run, {"code": 0, "data": {"token": self.token, "login_data": self.login_data()}})
        # The shell's recorder is a process of its own: its line may come a moment after the exit.
        def opened():
            return read_text(os.path.join(run["drive"], "shell_opens.txt")).split()[opens_before:]
        wait_for(lambda: page in opened(), 15)
        opened = opened()
        return [
            Check("exchange answer 211155: exit code 151 without a box", status == 151,
                  "exit %s" % ("time limit (a box waited?)" if status is None else status)),
            Check("exchange answer 211155: its page opened with the shell", page in opened,
                  page if page in opened else "not in shell_opens.txt"),
        ]
