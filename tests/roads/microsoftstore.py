"""The road of the Microsoft Store edition (op_id 2830), a browser channel: the Microsoft Store
starts the game's executable without arguments; the maker's desktop client Marvane is installed,
so the launcher first offers it, and the player declines; the partner connector's login page in the
browser library reports the player's record (kind 0), a cookie and the request for the launcher
window (kind 2); the launcher updates the game and starts it with the record's user id and the
cookie. The game reports a payment error ("payerror", code "1"): the offer of the client comes
again, and the player takes it, which starts the client with the game id. At exit the library's
windows are closed. A further start whose player takes the client at once starts the client and
ends with exit code 151, without the start-up notice, the page or the game.

Partner doubles: ruzeBrowserDll.dll (doubles/ruze_browser_double.cpp) in browserSource\\, which
plays the page from QV_RUZE_SCENARIO and records every call; the Marvane client Marvane.exe
(doubles/marvane_client_double.cpp), which enters itself in the registry as installed and records
each start; the player double (player.exe), which answers the offer windows.
"""
import json
import os
import shutil
import time

from common import Check, newest_log, read_text, record_lines, stop, wait_for, win_path
from glimmora import GlimmoraRoad
from jovix import JovixRoad
from microsoftzt import move_game_to_data_root

HERE = os.path.dirname(os.path.abspath(__file__))

OFFER = "CheckMarvaneShowClass"
APPLY = (200, 216)   # the offer's "btn_apply" in its skin
CANCEL = (352, 216)  # its "btn_cancle"


class MicrosoftStoreRoad(GlimmoraRoad):
    op_id = "2830"
    name = "Microsoft Store (login page, Marvane offer)"
    window_class = "MicrosoftStoreLancherWnd"
    token = "ms-cookie-5f4dcc3b5aa765d6"  # the page's cookie: masked wherever a text is shown
    user_id = "ms-user-2830-1"
    golden = os.path.join(HERE, "golden", "launch-2830.json")
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    # The player double, as the Jovix road starts it.
    player_record = JovixRoad.player_record
    start_player = JovixRoad.start_player

    def init_config(self, svc):
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "ms-9001", "op_app_id": "ms-app-1",
            "op_name": "Microsoft Store", "sembra_url": svc + "/pages/connector",
            "exe_extra_parame": "-store"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/pages/unused",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def page_address(self, svc):
        return svc + "/pages/connector?game_id=9001&op_id=2830&lang=en-us"

    def game_script(self, svc):
        """The demo game: verified (259) hides the launcher window; a payment error brings the
        offer of the client, which the player takes; game closed (409) ends the launcher."""
        pay = json.dumps({"cmd": "payerror", "microsoftpaycode": "1"}, separators=(",", ":"))
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "wait_window %s shown 15000" % OFFER,
            "wait_window %s gone 15000" % OFFER,
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the partner's doubles ---
    def client_folder(self, run):
        return os.path.join(run["install"], "marvane")

    def client_record(self, run):
        return os.path.join(self.client_folder(run), "marvane_client_starts.txt")

    def start_doubles(self, run):
        folder = os.path.join(run["install"], "browserSource")
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(os.path.join(run["bin"], "doubles", "browserSource", "ruzeBrowserDll.dll"),
                     os.path.join(folder, "ruzeBrowserDll.dll"))
        os.makedirs(self.client_folder(run), exist_ok=True)
        client = os.path.join(self.client_folder(run), "Marvane.exe")
        shutil.copy2(os.path.join(run["bin"], "doubles", "Marvane.exe"), client)
        run["platform"] = {}
        return run["wine"].run(client, ["--register"], 60) == 0 and move_game_to_data_root(run, "MicrosoftStore")

    def stop_doubles(self, run):
        run["wine"].env.pop("QV_RUZE_SCENARIO", None)
        stop(run.get("player"))
        run["wine"].run(os.path.join(self.client_folder(run), "Marvane.exe"), ["--unregister"], 60)

    def launcher_args(self, run):
        return []

    def page_calls(self, run):
        return read_text(os.path.join(run["install"], "browserSource", "ruze_calls.txt")).splitlines()

    def offer_looks(self, run):
        """What the game saw of the offer window in this run."""
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        return [l.split(" ", 2)[2] for l in log.splitlines() if l.startswith("check_window " + OFFER)]

    def client_starts(self, run):
        return record_lines(self.client_record(run))

    def wait_for_client_start(self, run, before, seconds=30):
        """The launcher starts the client and goes on without waiting for it: the client's record
        of its start comes when that process has run, which on a loaded machine can be after the
        launcher (or the game) ended."""
        wait_for(lambda: len(self.client_starts(run)) > before, seconds)

    def before_run(self, run):
        """The page of the login, and the player: declines the offer at start, takes it after the
        payment error."""
        GlimmoraRoad.before_run(self, run)
        run["wine"].env["QV_RUZE_SCENARIO"] = "result=0|%s;text=%s;result=2" % (self.user_id, self.token)
        run["before"].update({"calls": len(self.page_calls(run)), "starts": len(self.client_starts(run))})
        # Two clicks: the start's offer, then (once that window has gone) the payment's.
        run["before"]["player"] = len(read_text(self.player_record(run)).splitlines())
        stop(run.get("player"))
        run["player"] = run["wine"].start(
            os.path.join(run["bin"], "doubles", "player.exe"),
            ["--record=" + win_path(self.player_record(run), run["drive"]), "--timeout=90000",
             "--click=%s@%d,%d" % ((OFFER,) + CANCEL), "--click=%s@%d,%d" % ((OFFER,) + APPLY)])

    def settle(self, run):
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)
        stop(run.get("player"))

    def notices(self, run):
        return []

    # --- the checks ---
    launch_label = "launch JSON bytes as the golden file (the page's user id and cookie)"
    window_label = "launcher window hidden once the game was verified (259)"

    def secrets(self):
        return [self.token]

    def masked(self, data):
        return repr(data).replace(self.token, "***(%d)" % len(self.token))

    def expected_launch_json(self, run, actual):
        """The game folder of the launch text is the data root's."""
        return GlimmoraRoad.expected_launch_json(self, dict(run, install_win=run["data_root_win"]), actual)

    def login_checks(self, run):
        before = run.get("before", {})
        calls = self.page_calls(run)[before.get("calls", 0):]
        opened = [c for c in calls if c.startswith("OpenPageWithCallbacks ")]
        want = "OpenPageWithCallbacks " + self.page_address(run["services"].root)
        clicks = read_text(self.player_record(run)).splitlines()[before.get("player", 0):]
        return [Check("Marvane offered at start and declined by the player",
                      bool(clicks) and clicks[0] == "clicked %s at %d,%d" % ((OFFER,) + CANCEL), repr(clicks)),
                Check("login page opened at its address", opened == [want], repr(opened)),
                Check("page results: record, cookie, launcher window", [c for c in calls if c.startswith(
                    ("result", "text"))] == ["result 0", "text", "result 2"], repr(calls))]

    def checks(self, run, result, recs, updates):
        out = self.road_checks(run, result, recs, updates)
        before = run.get("before", {})
        looks = self.offer_looks(run)
        self.wait_for_client_start(run, before.get("starts", 0))
        starts = self.client_starts(run)[before.get("starts", 0):]
        out.append(Check("payment error: the client offered, taken, the client started with the game id",
                         looks == ["found=1 visible=1", "found=0 visible=0"] and starts == ["start /gameid=9001"],
                         "offer %r, client starts %r" % (looks, starts)))
        calls = self.page_calls(run)[before.get("calls", 0):]
        out.append(Check("at exit the library's windows closed", "CloseAllWindows" in calls, repr(calls[-4:])))
        if updates:
            out += self.taken_offer_checks(run)
        return out

    def taken_offer_checks(self, run):
        """A further start whose player takes the client at once: the client starts, the launcher
        ends with 151 without the notice, no page, no game."""
        starts = len(self.client_starts(run))
        calls = len(self.page_calls(run))
        launch = os.path.join(run["install"], "game", "demo_game_launch.json")
        if os.path.exists(launch):
            os.remove(launch)
        run["wine"].env["QV_RUZE_SCENARIO"] = "result=0|%s;text=%s;result=2" % (self.user_id, self.token)
        self.start_player(run, "--click=%s@%d,%d" % ((OFFER,) + APPLY))
        try:
            status = run["wine"].run(os.path.join(run["install"], "dravik.exe"), [], 90)
        finally:
            stop(run.get("player"))
        self.wait_for_client_start(run, starts)
        got = self.client_starts(run)[starts:]
        pages = [c for c in self.page_calls(run)[calls:] if c.startswith("OpenPageWithCallbacks")]
        return [Check("client taken at start: client started, exit code 151 without the notice, no page, no game",
                      status == 151 and got == ["start /gameid=9001"] and not pages and not os.path.exists(launch),
                      "exit %s, client starts %r, pages %r" % (
                          "time limit (a notice waited?)" if status is None else status, got, pages))]


class MicrosoftStorePageClosedRoad(MicrosoftStoreRoad):
    """Variant "page-closed": the player declines the client and closes the login page (kind 1).
    The start ends at once with 159 and a line that says so, instead of waiting for the library's
    own loop to end; so does the next start."""
    name = "Microsoft Store, login page closed"
    time_limit = 40
    line = "[Rizadezoza hall] the login page closed without a login: exit code 159."

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        run["wine"].env["QV_RUZE_SCENARIO"] = "result=1"
        self.start_player(run, "--click=%s@%d,%d" % ((OFFER,) + CANCEL))
        run["started_at"] = time.monotonic()

    def settle(self, run):
        run["elapsed"] = time.monotonic() - run.get("started_at", time.monotonic())
        stop(run.get("player"))

    def closed_checks(self, run, status, label):
        log = read_text(newest_log(run["data_root"]))
        launched = os.path.exists(os.path.join(run["install"], "game", "demo_game_launch.json"))
        return [Check("%s: exit code 159 within %d s" % (label, self.time_limit),
                      status == 159 and run["elapsed"] < self.time_limit,
                      "exit %s after %.0f s" % (status, run["elapsed"])),
                Check("%s: the log says the page closed" % label, self.line in log,
                      self.line if self.line in log else "no such line in the newest log"),
                Check("%s: no game started" % label, not launched, "a launch text was written" if launched else "none")]

    def checks(self, run, result, recs, updates):
        out = self.closed_checks(run, result.get("exit"), "start")
        self.before_run(run)
        try:
            status = run["wine"].run(*self.launcher_command(run), timeout=120)
        finally:
            self.settle(run)
        return out + self.closed_checks(run, status, "next start")


MicrosoftStoreRoad.variants = ("page-closed",)
MicrosoftStoreRoad.variant_roads = {"page-closed": MicrosoftStorePageClosedRoad}
