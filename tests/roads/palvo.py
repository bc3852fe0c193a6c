"""The roads of the Palvo lobby channel (op_ids 3127 and 3844, one channel): the Palvo game lobby
starts the launcher with the player's id, user key and platform key and the port of its WebSocket
server. The launcher connects to /websocket/<id>; once the link is up the launcher window starts
the launch: the game is updated and started with the lobby's values, and the launcher window hides.
While the game runs the lobby follows the game's VIP request with its boss key and bring-to-top
commands and a message for the game, which reaches the game byte for byte; the game's pay request
and web page (open mode 1) go to the lobby, and when the game ends the lobby hears "game_exit".

Partner double: a session of the partner peer (partner "palvo", tests/server/partners/palvo.py) in
the road's own process, playing the lobby's WebSocket server on a port of its own, one session per
run.

Variant (refused_link.py): "drop", a lobby that takes the link and closes it at once.
"""
import json
import os

from common import Check, newest_log, read_text
from glimmora import GlimmoraRoad
import link_peer
from refused_link import RefusedLinkRoad
from partners import palvo

HERE = os.path.dirname(os.path.abspath(__file__))


class PalvoRoad(link_peer.PeerDoubles, GlimmoraRoad):
    op_id = "3127"
    name = "Palvo lobby"
    window_class = "PalvoLobbyLauncherWnd"
    user_id = "pv-31270"
    user_key = "pvk-6b86b273ff34fce1"
    pfkey = "pfk-d4735e3a265e16ee"
    golden = os.path.join(HERE, "golden", "launch-3127.json")
    # "start game" (80020) is left out: the reporter sends its records two at a time and drops an odd
    # last one at exit, which it may be (see ostra.py).
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (the lobby's id and keys, pf palvogame)"
    # What the lobby sends for the game: spacing and member order as the lobby wrote them.
    lobby_message = '{"cmd":"lobby_gift", "items":[{"id":7,"n":2}] ,"note":"welcome back"}'
    vip_params = '{"vip_level":3}'

    def init_config(self, svc):
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "palvo-9001", "op_app_id": "palvo-app-1",
            "op_app_key": "palvo-appkey-1", "op_name": "Palvo lobby", "kyr_server_id": "kyr-12",
            "exe_extra_parame": "-windowed", "merro_sdk_appkey": "mk-" + self.op_id, "palvo_sandbox": "0"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "service_url": svc + "/pages/service", "join_url": svc + "/pages/join",
                "wnd_btn_service_rc": "(560,20,640,50)", "wnd_btn_joinpalvo_rc": "(650,20,730,50)"}

    def pay_params(self):
        return '{"amount":6,"product":"gems-60"}'

    def game_script(self, svc):
        """The demo game: asks for the VIP page, waits for the lobby's message, pays, opens a web
        page in the lobby (open mode 1) and ends (409)."""
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 272, "action": "openVip", "params": self.vip_params}, separators=(",", ":")),
            "wait_event lobby_gift 30000",
            "send " + json.dumps({"cmd": 264, "params": self.pay_params()}, separators=(",", ":")),
            "sleep 300",
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "sleep 1500",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the lobby's double ---
    def peer_script(self, svc):
        page = json.dumps({"cmd": "open_web", "url": self.page_url(svc)}, separators=(",", ":")) + "\n"
        return palvo.lobby_script(self.user_id, [
            {"expect": self.vip_params, "wait_ms": 120000},
            palvo.boss_key(1),
            palvo.bring_to_top(),
            {"send_raw": self.lobby_message},
            {"expect": self.pay_params()},
            {"expect": page},
            {"expect": palvo.GAME_EXIT},
            {"expect_close": True},
        ], accept_ms=60000, wait_ms=40000, lifetime_ms=300000)

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        run["before"]["log"] = newest_log(run["install"])
        run["before"]["game_events"] = len(self.game_events(run))
        self.start_peer(run)

    def launcher_args(self, run):
        return ["id=" + self.user_id, "key=" + self.user_key, "port=%d" % run["peer"].port, "pfkey=" + self.pfkey]

    # --- the checks ---
    def secrets(self):
        return [self.user_key, self.pfkey]

    def masked(self, data):
        text = repr(data)
        for secret in (self.user_key, self.pfkey):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    def checks(self, run, result, recs, updates):
        return self.road_checks(run, result, recs, updates) + self.lobby_checks(run)

    def game_events(self, run):
        """What the game received while it ran, over all runs of the install (its log is kept)."""
        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        return [l[len("event="):] for l in log.splitlines() if l.startswith("event=")]

    def lobby_checks(self, run):
        report = run.get("report", {})
        events = report.get("events", [])
        path = [e.get("event") for e in events if str(e.get("event", "")).startswith("upgrade ")]
        out = [Check("lobby: link under /websocket/<id>", path == ["upgrade GET " + palvo.path_for(self.user_id)],
                     repr(path)),
               Check("lobby: openVip, pay, open_web and game_exit in order; link closed",
                     report.get("state") == "passed", link_peer.masked_report(report, [self.user_key, self.pfkey]))]
        received = self.game_events(run)[run.get("before", {}).get("game_events", 0):]
        got = [e for e in received if "lobby_gift" in e]
        out.append(Check("game got the lobby's message byte for byte", got == [self.lobby_message], repr(got)))
        launcher_log = newest_log(run["install"])
        text = read_text(launcher_log) if launcher_log != run.get("before", {}).get("log") else ""
        followed = ["[palvo hall] bosskey(1).", "[palvo hall] rev sc wnd bringtop."]
        out.append(Check("launcher followed the boss key and bring-to-top", all(f in text for f in followed),
                         ", ".join(f for f in followed if f not in text) or "both in the launcher's log"))
        out.append(Check("launcher log holds neither key", self.user_key not in text and self.pfkey not in text,
                         "masked" if text else "no log"))
        return out


class Palvo3844Road(PalvoRoad):
    """The lobby's second op_id: the same channel and window; the launch text carries this op_id and
    the values this lobby hands over."""
    op_id = "3844"
    name = "Palvo lobby (second op_id)"
    user_id = "pv-38440"
    user_key = "pvk-4e07408562bedb8b"
    pfkey = "pfk-ef2d127de37b942b"
    golden = os.path.join(HERE, "golden", "launch-3844.json")


class PalvoRefusedRoad(RefusedLinkRoad, PalvoRoad):
    """A lobby that takes the link and closes it at once (its upgrade answer and a close frame in
    one write): the launch was not started, so the start is refused: the notice, exit code 158."""
    name = "Palvo lobby dropping the link at once"

    def drop_script(self, svc):
        return palvo.lobby_script(self.user_id, [], close_at_upgrade=True, accept_ms=60000, lifetime_ms=120000)


PalvoRoad.variants = ("drop",)
PalvoRoad.variant_roads = {"drop": PalvoRefusedRoad}
