"""The road of the Ostra hall channel (op_id 566): the hall program of a partner game portal starts
the launcher with its window handle and the player's token; the portal's login page (in the
web-window library) confirms the player; the launcher updates the game and starts it with the hall
user block; the hall window hears by WM_COPYDATA when the game was verified (kind 2, the token)
and when the launcher ends (kind 1). A second start whose login page is closed ends the start with
exit code 151, without the start-up failure notice, after the hall got kind 1.

Partner doubles: Glimmora.exe (doubles/partner_platform), whose platform window plays the hall
window and records each record; RuzeWndDll.dll (doubles/ruze_wnd_double.cpp) beside the launcher,
which answers the login page as the scenario in QV_RUZEWND_SCENARIO says.
"""
import json
import os
import re
import shutil

from common import Check, read_text, wait_for, win_path, stop
from glimmora import GlimmoraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class OstraRoad(GlimmoraRoad):
    op_id = "566"
    name = "Ostra hall"
    window_class = "GameHallOstraLauncherWnd"
    token = "5e884898da28047151d0e56f8dc62927"
    source = "ostra-demo"
    serverid = "3"
    pzext = "hall-pzext"
    # The login page's user record reaches the launcher (not on the roads of the channels that
    # log in otherwise).
    hands_hall_user = True
    user = ["u-566001", "ostra", "gk-566-a4e1c", "s3", "1700000000", "2", "1", "", "", "pfk-566-b7d2e",
            "uk-566-c9f3a", "", "", ""]
    golden = os.path.join(HERE, "golden", "launch-566.json")
    # The open mode of the game's web page: 1 goes to the web view's URL window in this channel.
    page_mode = 1
    # The page's answer: a user; and the one of the second start: the page was closed.
    login_scenario = "message=0|ok|" + "|".join(user)
    closed_scenario = "message=1|closed|"
    # The reporter sends its queued records two at a time and drops an odd last one at exit; with
    # the page's report before them, "start game" (80020) is that odd one here and may not arrive.
    events_update = ["81002", "80301", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80301", "80002", "80003"]

    def init_config(self, svc):
        cfg = GlimmoraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "ostra-9001", "op_app_id": "ostra-app-1",
                    "op_name": "Ostra hall"})
        for key in ("merro_sdk_appid", "merro_sdk_url"):
            cfg.pop(key, None)
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/pages/hall-login",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def user_secrets(self):
        """The hall user record's keys (its gkey, pf_key and user_key), on a road whose login page
        hands the launcher that record."""
        if not self.hands_hall_user:
            return []
        return [v for v in (self.user[2], self.user[9], self.user[10]) if v]

    def secrets(self):
        return GlimmoraRoad.secrets(self) + self.user_secrets()

    def masked(self, data):
        text = GlimmoraRoad.masked(self, data)
        for secret in self.user_secrets():
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    def page_address(self, svc):
        """The login page as the channel opens it: the full query, and the file parameter taken
        from the hall's executable name in VozUvevAda.ini."""
        return (svc + "/pages/hall-login?token=%s&source=%s&serverid=%s&pzext=%s&fileparam=hall_v2"
                % (self.token, self.source, self.serverid, self.pzext))

    def game_script(self, svc):
        """The demo game: shows its window; game verified (259) hides the launcher window and
        sends the hall kind 2; a web page in the web view; game closed (409) ends the launcher."""
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": self.page_mode}, separators=(",", ":")),
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the partner's doubles ---
    def install_library(self, run):
        """The web-window library double beside the launcher, answering with the login scenario."""
        shutil.copy2(os.path.join(run["bin"], "doubles", "RuzeWndDll.dll"),
                     os.path.join(run["install"], "RuzeWndDll.dll"))
        run["wine"].env["QV_RUZEWND_SCENARIO"] = self.login_scenario
        return True

    def start_doubles(self, run):
        with open(os.path.join(run["install"], "VozUvevAda.ini"), "w", newline="") as f:
            f.write("[ExeFileName]\r\nEFName=D:\\Halls\\Ostra\\dravik_hall_v2.exe\r\n")
        return self.install_library(run) and GlimmoraRoad.start_doubles(self, run)

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_RUZEWND_SCENARIO", None)
        GlimmoraRoad.stop_doubles(self, run)

    def notices(self, run):
        record = run.get("platform", {}).get("record")
        return GlimmoraRoad.notices(self, run) if record else []

    def hall_window(self, run):
        return run.get("platform", {}).get("handles", {}).get("platform", "0")

    def launcher_args(self, run):
        return ["--winid=" + self.hall_window(run), "--token=" + self.token, "--source=" + self.source,
                "--serverid=" + self.serverid, "--pzext=" + self.pzext]

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        if "QV_RUZEWND_SCENARIO" in run["wine"].env:
            run["wine"].env["QV_RUZEWND_SCENARIO"] = self.login_scenario
        run["before"]["pages"] = len(self.library_calls(run))

    def library_calls(self, run):
        return read_text(os.path.join(run["install"], "ruzewnd_calls.txt")).splitlines()

    def settle(self, run):
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)

    # --- the checks ---
    def records(self, run, since):
        """The hall window's records since the count given: (kind, text) in order."""
        out = []
        for line in self.notices(run)[since:]:
            m = re.search(r"window=platform .*kind=(\d+) text=(.*) length=(\d+) zerofilled", line)
            out.append((int(m.group(1)), m.group(2)) if m else (0, line))
        return out

    launch_label = "launch JSON bytes as the golden file (user_id and the hall block)"
    window_label = "launcher window hidden once the game was verified (259)"

    def checks(self, run, result, recs, updates):
        return self.road_checks(run, result, recs, updates) + [self.page_check(run)] + self.hall_checks(run)

    def login_call(self, address):
        """The web-window library's record of the login page's opening: this hall's login window."""
        return "OpenLoginWindow %s title=" % address

    def login_checks(self, run):
        before = run.get("before", {})
        opened = [l for l in self.library_calls(run)[before.get("pages", 0):] if l.startswith("OpenLogin")]
        want = self.login_call(self.page_address(run["services"].root))
        return [Check("login page opened at its address", want in opened,
                      self.masked(opened[0] if opened else "no login page opened"))]

    def page_check(self, run):
        """The game's web page of open mode 1: the web view's URL window of 1200 x 850."""
        calls = self.library_calls(run)[run.get("before", {}).get("pages", 0):]
        page = "OpenUrlWindow %s 1200x850 flag=0" % self.page_url(run["services"].root)
        return Check("game's web page (open mode 1) in the web view's URL window", page in calls,
                     page if page in calls else "not in ruzewnd_calls.txt")

    def hall_records(self, run, since, count):
        """The hall window's records since the count given, once there are count of them (or after a
        time limit): a message the launcher gave up waiting for is still handled, later."""
        wait_for(lambda: len(self.records(run, since)) >= count, 20)
        return self.records(run, since)

    def hall_checks(self, run):
        got = self.hall_records(run, run.get("before", {}).get("notices", 0), 2)
        return [Check("hall window: kind 2 with the token after 259, then kind 1 at exit",
                      got == [(2, self.token), (1, "1")], self.masked(repr(got)))] + self.closed_page_checks(run)

    def closed_page_checks(self, run):
        """A further start whose login page is closed: exit 151, no notice, kind 1 to the hall."""
        notices = len(self.notices(run))
        run["wine"].env["QV_RUZEWND_SCENARIO"] = self.closed_scenario
        try:
            status = run["wine"].run(*self.launcher_command(run), timeout=90)
        finally:
            run["wine"].env["QV_RUZEWND_SCENARIO"] = self.login_scenario
        got = self.hall_records(run, notices, 1) if run.get("platform", {}).get("record") else []
        # A notice would wait for the player: the run would then end only by the time limit.
        out = [Check("closed login page: exit code 151 without the start-up notice", status == 151,
                     "exit %s" % ("time limit (a notice waited?)" if status is None else status))]
        if run.get("platform", {}).get("record"):
            out.append(Check("closed login page: the hall gets kind 1", got == [(1, "1")], repr(got)))
        return out
