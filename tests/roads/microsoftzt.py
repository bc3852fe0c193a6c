"""The roads of the MicrosoftZT edition (op_ids 3282 and 3283, one channel): the Microsoft Store
starts the game's executable without arguments; the launcher sets up the ZT partner's SDK library,
ZtSDKCSharpDLL.dll beside it, whose init answer comes from the library's own thread a moment later;
it updates the game, starts it with the edition's keys and hides its window. The game asks for the
SDK's login (game command 272, "ZT_Login"): a 1 x 1 cover window sits on the game window while the
SDK's login is open, the SDK's answer reaches the game as the styled result message and the cover
hides again. When the game has closed (409), the SDK's exit advert is shown and then the library is
let go. A further start whose SDK answers "0" shows the start-up failure notice (answered by the
player double) and ends with exit code 151.

Partner double: ZtSDKCSharpDLL.dll (doubles/zt_sdk_double.cpp), which records every call; the
player double (player.exe) answers the notice of the refused start.
"""
import json
import os
import shutil

from common import Check, newest_log, read_text, stop
from epic import EpicRoad
from jovix import JovixRoad
from ostra import OstraRoad

HERE = os.path.dirname(os.path.abspath(__file__))


def store_data_root(run, name):
    """The Linux path of a Store edition's data root in the Wine prefix the launcher runs in,
    %LOCALAPPDATA%\\qvLauncher\\<name>: its game folder and its logs live there, not beside the
    launcher (the Store's install folder is not the game's to write)."""
    prefix = run.get("wine_prefix") or os.environ["WINEPREFIX"]
    users = os.path.join(prefix, "drive_c", "users")
    names = sorted(n for n in os.listdir(users) if n != "Public") if os.path.isdir(users) else []
    user = os.environ.get("USER") if os.environ.get("USER") in names else (names[0] if names else "root")
    return os.path.join(users, user, "AppData", "Local", "qvLauncher", name)


def move_game_to_data_root(run, name):
    """Moves the installed game (the older version) into the edition's data root, where the
    launcher keeps it, and leaves a link in its place for the road's checks."""
    root = store_data_root(run, name)
    game = os.path.join(root, "game")
    os.makedirs(root, exist_ok=True)
    shutil.rmtree(game, ignore_errors=True)
    for stale in ("hardConfig.ini",):
        if os.path.exists(os.path.join(root, stale)):
            os.remove(os.path.join(root, stale))
    shutil.move(os.path.join(run["install"], "game"), game)
    os.symlink(game, os.path.join(run["install"], "game"))
    run["data_root"] = root
    user = os.path.basename(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(root)))))
    run["data_root_win"] = "C:\\users\\%s\\AppData\\Local\\qvLauncher\\%s" % (user, name)
    return True


class MicrosoftZTRoad(EpicRoad):
    op_id = "3282"
    name = "MicrosoftZT (Microsoft Store with the ZT SDK)"
    window_class = "MicrosoftZTLancherWnd"
    cover_class = "ZTLoginTopWndClass"
    token = "zt-login-token-4711"  # the SDK's login answer: masked wherever a text is shown
    login_answer = '{"open_id":"zt-1001","token":"%s"}' % token
    golden = os.path.join(HERE, "golden", "launch-3282.json")
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    # The player double, as the Jovix road starts it.
    player_record = JovixRoad.player_record
    start_player = JovixRoad.start_player

    def init_config(self, svc):
        cfg = OstraRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "zt-9001", "op_app_id": "zt-app-1",
                    "op_name": "Microsoft Store ZT", "zt_paycallback_id": "zt-pay-cb-1",
                    "zt_exit_advertise": "advert-demo", "exe_extra_parame": "-ms", "kyr_server_id": "kyr-7"})
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "wnd_visible": 1, "service_url": svc + "/pages/service",
                "join_url": svc + "/pages/join"}

    def result_message(self):
        """The SDK's login answer as the game receives it: the styled JSON on one line."""
        return '{\t"code" : 0,\t"msg" : %s,\t"zt_callback" : "ZT_Login"}' % json.dumps(self.login_answer)

    def game_script(self, svc):
        """The demo game: looks at the launcher's window, asks for the SDK's login, looks at the
        cover window while the login is open and after its answer came, and closes (409)."""
        lines = [
            "window visible",
            "sleep 1500",
            "wait_window %s hidden 15000" % self.window_class,
            'send {"cmd":272,"action":"ZT_Login","params":"{}"}',
            "wait_window %s shown 10000" % self.cover_class,
            "wait_event ZT_Login 15000",
            "wait_window %s hidden 10000" % self.cover_class,
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    def start_doubles(self, run):
        shutil.copy2(os.path.join(run["bin"], "doubles", "ZtSDKCSharpDLL.dll"),
                     os.path.join(run["install"], "ZtSDKCSharpDLL.dll"))
        run["wine"].env["QV_ZT_INIT"] = "500 1"
        run["wine"].env["QV_ZT_LOGIN"] = "1500 " + self.login_answer
        run["platform"] = {}
        return move_game_to_data_root(run, "MicrosoftZT")

    def stop_doubles(self, run):
        for name in ("QV_ZT_INIT", "QV_ZT_LOGIN"):
            run["wine"].env.pop(name, None)

    def before_run(self, run):
        OstraRoad.before_run(self, run)
        run["before"]["sdk"] = len(self.sdk_calls(run))

    def sdk_results(self, run):
        """The SDK's results the game received in this run."""
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        return [l[len("event="):] for l in log.splitlines() if l.startswith("event=") and "zt_callback" in l]

    def cover_looks(self, run):
        """What the game saw of the cover window in this run."""
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        return [l.split(" ", 2)[2] for l in log.splitlines() if l.startswith("check_window " + self.cover_class)]

    def sdk_calls(self, run):
        return read_text(os.path.join(run["install"], "zt_calls.txt")).splitlines()

    def settle(self, run):
        OstraRoad.settle(self, run)

    def secrets(self):
        return [self.token]

    def masked(self, data):
        return repr(data).replace(self.token, "***(%d)" % len(self.token))

    def expected_launch_json(self, run, actual):
        """The game folder of the launch text is the data root's."""
        return EpicRoad.expected_launch_json(self, dict(run, install_win=run["data_root_win"]), actual)

    launch_label = "launch JSON bytes as the golden file (zt_paycallback_id, exe_extra_parame, kyr_server_id)"

    def checks(self, run, result, recs, updates):
        out = self.road_checks(run, result, recs, updates)
        got = self.sdk_results(run)
        out.append(Check("SDK login (272 ZT_Login): the game gets the styled result message", got == [
            self.result_message()], self.masked(got)))
        looks = self.cover_looks(run)
        out.append(Check("cover window shown over the game during the SDK's login, hidden after its answer",
                         looks == ["found=1 visible=1", "found=1 visible=0"], repr(looks)))
        calls = self.sdk_calls(run)[run.get("before", {}).get("sdk", 0):]
        out.append(Check("at exit: the SDK's advert, then the library let go",
                         calls[-2:] == ["OpenExitAdvert", "unloaded"], repr(calls[-3:])))
        out += self.refused_init_checks(run)
        return out

    def login_checks(self, run):
        calls = self.sdk_calls(run)[run.get("before", {}).get("sdk", 0):]
        head = ["InitCompleteEvents", "SetupAsync zt-app-1"]
        ready = calls[:2] == head and "callback init -> 0" in calls and "LoadZtExitAdvert advert-demo" in calls
        login = [c for c in calls if c in ("AntiAddictionCloseGameEvent", "LoginCompleteEvents", "OpenZtLogin")]
        log = read_text(newest_log(run["data_root"]))
        return [Check("SDK set up at start: init callback, the app id, the answer from the SDK's thread, the advert",
                      ready, self.masked(calls[:6])),
                Check("SDK login registered and opened", login == ["AntiAddictionCloseGameEvent", "LoginCompleteEvents",
                                                                  "OpenZtLogin"], repr(login)),
                Check("the SDK's login answer kept out of the launcher's log", bool(log) and self.token not in log)]

    def refused_init_checks(self, run):
        """A further start whose SDK answers "0": the start-up notice, exit 151, the game not started."""
        run["wine"].env["QV_ZT_INIT"] = "200 0"
        launch = os.path.join(run["install"], "game", "demo_game_launch.json")
        if os.path.exists(launch):
            os.remove(launch)
        self.start_player(run, "--dialog=Warning")
        try:
            status = run["wine"].run(os.path.join(run["install"], "dravik.exe"), [], 90)
        finally:
            run["wine"].env["QV_ZT_INIT"] = "500 1"
            stop(run.get("player"))
        lines = read_text(self.player_record(run)).splitlines()[run["before"].get("player", 0):]
        notice = [l for l in lines if l.startswith("dialog Warning|")]
        return [Check("SDK init answers \"0\": the start-up notice, exit code 151, no game",
                      status == 151 and not os.path.exists(launch) and len(notice) == 1,
                      "exit %s, %s" % (status, " ".join(lines) or "no notice"))]


class MicrosoftZT3283Road(MicrosoftZTRoad):
    """The edition's second op_id: the same channel, window and data root (the launch text's game
    folder is there); the launch text carries this op_id and its own keys."""
    op_id = "3283"
    name = "MicrosoftZT (second op_id)"
    golden = os.path.join(HERE, "golden", "launch-3283.json")

    def init_config(self, svc):
        cfg = MicrosoftZTRoad.init_config(self, svc)
        cfg.update({"op_game_id": "zt-9002", "zt_paycallback_id": "zt-pay-cb-2", "kyr_server_id": "kyr-8"})
        return cfg
