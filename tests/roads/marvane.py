"""The road of the Marvane channel (op_id 2728): the maker's desktop client starts the launcher with
the player's account, game and server ids and the port it listens on. The launcher binds to the
client, starts the game at once (no update), gives the game its login when the game asks for it
(command 512) with the ticket of the client's login message, relays the game's pay request (13) and
web page (open_web) to the client, sends the client the game's process id after a login message
while the game runs (20), and, when the game ends, tells the client (game_exit) and exits.

Partner double: a session of the partner peer (partner "marvane", tests/server/partners/marvane.py)
in the road's own process, playing the client on a port of its own, one session per run.
"""
import base64
import json
import os
import re
import threading
import time

from common import Check, read_text
from glimmora import GlimmoraRoad
import link_peer

HERE = os.path.dirname(os.path.abspath(__file__))
# Put beside the game once the client has the game's process id: the game ends only then, so the
# client's second login message is answered while the game runs, however slow the machine.
PID_SEEN = "client_has_process_id.txt"


class MarvaneRoad(link_peer.PeerDoubles, GlimmoraRoad):
    op_id = "2728"
    name = "Marvane desktop client"
    window_class = "MarvaneLauncherWnd"
    account = "mv_27280"
    game_arg = "9001"
    server_arg = "5"
    ticket = "osdk-7f3a9c2e51b84d06"
    mrv_id = "mrv-2728-1"
    client_id = "client-44"
    golden = os.path.join(HERE, "golden", "launch-2728.json")
    # No update in this channel: every run is a run that finds the game current.
    events_update = events_current = ["81002", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (user_id from the account argument, pf mrvgame)"
    window_label = "launcher window hidden once the game was verified (259)"

    def init_config(self, svc):
        # The game's logs are the launcher's own here: at the game's end they are zipped and
        # uploaded, and the secret check reads the zip that the service received.
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "mrv-9001", "op_app_id": "mrv-app-1", "op_name": "Marvane",
            "game_dump_dir": "log", "game_dump_fileextend": "_log.txt"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def pay_params(self):
        return {"amount": 6, "product": "gems-60"}

    def game_script(self, svc):
        """The demo game: asks for its login until it comes, is verified (259, which hides the
        launcher window), pays, opens a web page in the client (open mode 1), and ends (409) once
        the client has the game's process id, sent after its second login message."""
        page = json.dumps({"url": self.page_url(svc)})
        pay = json.dumps(self.pay_params(), separators=(",", ":"))
        lines = [
            "window visible",
            "sleep 500",
            'send_until exeToGameLogin 30000 {"cmd":512}',
            'send {"cmd":259,"code":0}',
            "sleep 1200",
            "wait_window %s hidden 15000" % self.window_class,
            "send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
            "sleep 300",
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "wait_file %s 30000" % PID_SEEN,
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the client's double ---
    def login_message(self):
        return {"mrv_id": self.mrv_id, "client_id": self.client_id, "msg_id": "1",
                "code": {"code": 0, "data": {"account": self.account, "type": "mrvpc",
                                             "game_data": {"osdk_ticket": self.ticket}}}}

    def peer_script(self, svc):
        ids = {"account": self.account, "g_id": self.game_arg, "s_id": self.server_arg, "op_id": self.op_id}
        answer = {"data": dict(ids, mrv_id=self.mrv_id, client_id=self.client_id, msg_id="1"), "errcode": 0,
                  "msg": "\u83b7\u53d6\u6210\u529f"}
        pay = dict(self.pay_params(), mrv_id=self.mrv_id, client_id=self.client_id, msg_id="13",
                   game_id=self.game_arg)
        return {"partner": "marvane", "accept_ms": 60000, "wait_ms": 40000, "lifetime_ms": 240000,
                # The process id comes after every login message while the game runs (checked below).
                "ignore": [{"json_has": {"msg_id": "20"}}],
                "steps": [
                    {"expect": {"json": dict(ids, msg_id="9")}},
                    {"send_raw": "0"},
                    {"expect": "0"},
                    {"send": {"json": self.login_message()}},
                    {"expect": {"json": answer}},
                    {"expect": {"json": pay}},
                    {"expect": {"json": {"cmd": "open_web", "url": self.page_url(svc)}}},
                    {"send": {"json": self.login_message()}},
                    {"expect": '{"cmd":"game_exit"}\n'},
                    {"expect_close": True},
                ]}

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        seen = os.path.join(run["install"], "game", PID_SEEN)
        if os.path.exists(seen):
            os.remove(seen)
        svc = run["services"]
        svc.ctl("POST", "/_ctl/route", [
            {"path": svc.prefix + "/dump", "json": {"code": 0, "data": {"upload_url": svc.root + "/upload"}}},
            {"path": svc.prefix + "/upload", "json": {"code": 0, "message": "ok",
                                                       "data": {"url": svc.root + "/logs/2728.zip"}}},
        ])
        self.start_peer(run)
        threading.Thread(target=self.tell_game_of_process_id, args=(run["peer"], seen), daemon=True).start()

    def tell_game_of_process_id(self, peer, seen, seconds=120):
        """Puts the file the game waits for beside it once the client received the process id
        after its second login message (or gives up when the session ends without it)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not peer.finished():
            if self.process_ids_after_second_login(peer.report()):
                with open(seen, "w") as f:
                    f.write("seen\n")
                return
            time.sleep(0.1)

    @staticmethod
    def process_ids_after_second_login(report):
        """The process ids (20) that the client received after its second login message."""
        sent = [s["t"] for s in report.get("sent", []) if '"msg_id":"1"' in s.get("text", "")]
        return [v.get("gamePId") for t, v in link_peer.received_json(report)
                if v.get("msg_id") == "20" and len(sent) > 1 and t >= sent[1]]

    def launcher_args(self, run):
        return ["account=" + self.account, "g_id=" + self.game_arg, "s_id=" + self.server_arg, "op_id=" + self.op_id,
                "LanguageType=en", "port_id=%d" % run["peer"].port]

    # --- the checks ---
    def secrets(self):
        return [self.ticket]

    def masked(self, data):
        text = repr(data)
        return text.replace(self.ticket, "***(%d)" % len(self.ticket))

    def checks(self, run, result, recs, updates):
        return self.road_checks(run, result, recs, False) + self.client_checks(run) + [self.upload_check(run, recs)]

    def upload_check(self, run, recs):
        uploads = [r for r in recs if r["path"] == run["services"].prefix + "/upload" and r["method"] == "POST"]
        zips = [p.get("filename", "") for r in uploads for p in r.get("parts", []) or []
                if base64.b64decode(p.get("data_b64", "") or "")[:4] == b"PK\x03\x04"]
        return Check("game's logs (the launcher's log folder) uploaded as a zip at the game's end", bool(zips),
                     "%d uploads, zips %s" % (len(uploads), zips))

    def game_log(self, run):
        return read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))

    def game_events(self, run):
        return [l[len("event="):] for l in self.game_log(run).splitlines() if l.startswith("event=")]

    def client_checks(self, run):
        report = run.get("report", {})
        out = [Check("client: bind, heartbeat, login answer, pay (13), web page, game_exit; link closed",
                     report.get("state") == "passed", link_peer.masked_report(report, [self.ticket]))]
        # The game's login: the client's ticket, the user id after the account's "_".
        login = [e for e in self.game_events(run) if '"data" : "' in e]
        want = '\\"osdk_ticket\\":\\"%s\\"' % self.ticket
        user = '\\"user_id\\":\\"%s\\"' % self.account.split("_")[1]
        out.append(Check("game got its login (512) with the client's ticket and user id",
                         any(want in e and user in e for e in login), self.masked(login[:1])))
        # The second login message came while the game ran: its process id follows it.
        pids = self.process_ids_after_second_login(report)
        waited = "wait_file seen " + PID_SEEN in self.game_log(run)
        out.append(Check("client: process id (20) after a login message while the game ran",
                         waited and any(isinstance(p, str) and re.fullmatch(r"[1-9]\d*", p) for p in pids),
                         "%r%s" % (pids, "" if waited else ", the game ended before the client had it")))
        return out
