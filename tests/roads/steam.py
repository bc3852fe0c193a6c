"""The road of the Steam edition (op_id 2942) as this build ships it: there is no Steam client
behind the launcher's Steam client wrapper, so the edition's start-up fails as documented: the
notice "Program initialization failed, please try again！" (answered by the player double) and
exit code 151, without a channel log line of its own, no update and no game. The edition's launch
text and its account binding are pinned by the channel's tests over a Steam client double instead
(launcher/channels/sdk/tests/SteamChannelTest.cpp; the launch text's golden file lies beside it).
"""
import os

from common import Check, newest_log, read_bytes, read_text, stop
from jovix import JovixRoad

HERE = os.path.dirname(os.path.abspath(__file__))

NOTICE = "Program initialization failed, please try again\uff01"
# The channel context names the channel it built; the Steam channel itself writes nothing.
CHANNEL_LINE = "[channel context] op_id 2942: channel GAMELAUNCHER::SteamChannelState."


class SteamRoad(JovixRoad):
    op_id = "2942"
    name = "Steam (no Steam client shipped: documented failing start-up)"
    window_class = "SteamLauncherWnd"
    runs = (("run 1: start-up without a Steam client", False), ("run 2: the same again", False))
    secrets_checked_natively = ("this start carries no secret of the player: Steam's secrets (the account "
                                "binding's) are checked natively only")

    def secrets(self):
        return []

    def init_config(self, svc):
        cfg = JovixRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "steam-9001", "op_app_id": "480", "op_name": "Steam",
                    "bind_flag": "1", "bind_domain": "bind.qvgame.example"})
        return cfg

    def before_run(self, run):
        """The player double answers the start-up notice."""
        launch = os.path.join(run["install"], "game", "demo_game_launch.json")
        if os.path.exists(launch):
            os.remove(launch)
        run["before"] = {}
        self.start_player(run, "--dialog=Warning")

    def settle(self, run):
        stop(run.get("player"))

    def checks(self, run, result, recs, updates):
        lines = read_text(self.player_record(run)).splitlines()[run.get("before", {}).get("player", 0):]
        notices = [l for l in lines if l.startswith("dialog Warning|")]
        log = read_text(newest_log(run["install"]))
        downloads = [r for r in recs if r["path"].startswith(run["package_path"])]
        launched = read_bytes(os.path.join(run["install"], "game", "demo_game_launch.json"))
        return [
            Check("exit code 151 (the edition cannot start without a Steam client)", result.get("exit") == 151,
                  "exit %s" % result.get("exit")),
            Check("start-up notice \"%s\" shown" % NOTICE, notices == ["dialog Warning|" + NOTICE],
                  " ".join(lines) or "no notice"),
            Check("no channel log line of its own, the channel built and the start-up failure logged",
                  "[launcher app] channel init failed." in log and CHANNEL_LINE in log
                  and "steam" not in log.replace(CHANNEL_LINE, "").lower(),
                  newest_log(run["install"]) or "no log"),
            Check("no update and no game", not downloads and launched is None,
                  "%d package requests, launch text %s" % (len(downloads), "none" if launched is None else "written")),
        ]
