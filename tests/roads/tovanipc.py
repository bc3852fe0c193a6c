"""The road of the TovaniPC channel (op_id 3604): the maker's desktop client starts the launcher
with the port it listens on and a game alt index. The launcher connects; once the link is up the
game starts (no update, the launch JSON without a user yet); the client hands out its link key and,
a few seconds later, the player's account and ticket. The game asked for its login before the
ticket came, and receives it when it comes. The game's QR payment goes to the client, whose payment
information opens the QR pay window with the image from the loopback server; the game closes the
window, opens a web page in the client (open mode 1), the client asks for the game to be closed,
and the launcher ends with the game.

Partner double: a session of the partner peer (partner "tovanipc", tests/server/partners/
tovanipc.py) in the road's own process, one session per run; the QR image is a PNG route of the
loopback server.

Variant (refused_link.py): "closed", the client's port closed at the launcher's start.
"""
import base64
import json
import os
import re
import struct
import threading
import time
import zlib

from common import Check, newest_log, read_text
from glimmora import GlimmoraRoad
import link_peer
from refused_link import RefusedLinkRoad

HERE = os.path.dirname(os.path.abspath(__file__))
QR_WINDOW = "TovaniPCQRPayInfoWndClass"
# Put beside the game once the launcher has asked for the QR image: the game closes the QR window
# (or ends) only then, so the image is asked for however slow the machine.
QR_ASKED = "qr_image_asked.txt"


def qr_png(size=84, cell=6):
    """A black and white PNG that looks like a QR code, made here (no image library)."""
    cells = size // cell

    def black(x, y):
        cx, cy = x // cell, y // cell
        for fx, fy in ((0, 0), (cells - 7, 0), (0, cells - 7)):  # the three finder squares
            if fx <= cx < fx + 7 and fy <= cy < fy + 7:
                dx, dy = cx - fx, cy - fy
                return dx in (0, 6) or dy in (0, 6) or (2 <= dx <= 4 and 2 <= dy <= 4)
        return (cx * 7 + cy * 13 + cx * cy) % 3 == 0

    rows = b"".join(b"\x00" + bytes(0 if black(x, y) else 255 for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class TovaniPCRoad(link_peer.PeerDoubles, GlimmoraRoad):
    op_id = "3604"
    name = "TovaniPC desktop client"
    window_class = "TovaniPCLauncherWnd"
    alt_index = 3
    link_key = "Tv-link-K3y-0016"
    account = "tv-360400"
    ticket = "tvt-7e57ab1e-c0ffee"
    pay_param = "order=tv-7"
    golden = os.path.join(HERE, "golden", "launch-3604.json")
    events_update = events_current = ["81002", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (started when the link came up: no user yet)"
    window_label = "launcher window never shown"

    def init_config(self, svc):
        return self.config_without_merro(svc, {
            "op_id": self.op_id, "op_game_id": "tovanipc-9001", "op_app_id": "tovanipc-app-1",
            "op_name": "TovaniPC", "exe_extra_parame": "-from=tovanipc"})

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/login",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    def qr_url(self, svc):
        return svc + "/qr/pay-%s.png" % self.op_id

    def verified_lines(self):
        """The game's first lines: its window, verified (259), the launcher window hidden."""
        return ["window visible", "sleep 500", 'send {"cmd":259,"code":0}', "sleep 800",
                "wait_window %s hidden 15000" % self.window_class]

    def qr_pay_lines(self):
        """The game pays by QR code and waits for the QR window."""
        pay = json.dumps({"cmd": "payqr", "param": self.pay_param}, separators=(",", ":"))
        return ["send " + json.dumps({"cmd": 264, "params": pay}, separators=(",", ":")),
                "wait_window %s shown 20000" % QR_WINDOW, "wait_file %s 30000" % QR_ASKED]

    def game_script(self, svc):
        """The demo game: verified (259), asks for its login before the ticket has come and waits
        for it, pays by QR code, looks at the QR window, closes it, opens a web page in the client,
        then waits for the close that the client asks for, and ends (409)."""
        page = json.dumps({"url": self.page_url(svc)})
        lines = self.verified_lines() + [
            'send {"cmd":272,"action":"exeToGameLogin","params":"{}"}',
            "wait_event exeToGameLogin 40000",
        ] + self.qr_pay_lines() + [
            'send {"cmd":272,"action":"qrpayinfo_close","params":"{}"}',
            "wait_window %s gone 15000" % QR_WINDOW,
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "wait_close 40000",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the client's double ---
    def envelope(self, msg_id, **members):
        m = {"game_altIndex": self.alt_index, "game_id": "9001", "msg_id": msg_id, "op_id": self.op_id}
        m.update(members)
        return m

    def peer_script(self, svc):
        info = {"code": 0, "msg": "ok", "data": {"qrcode": {"png": self.qr_url(svc)}, "order": self.pay_param}}
        return {"partner": "tovanipc", "accept_ms": 60000, "wait_ms": 60000, "lifetime_ms": 240000,
                "steps": [
                    {"expect": {"json": self.envelope(1)}},
                    {"send": {"json": {"msg_id": 1, "error_code": 0, "datastr": self.link_key}}},
                    {"expect": {"json": self.envelope(2)}},
                    # The ticket comes late: the game has started and asked for its login by then.
                    {"sleep_ms": 5000},
                    {"send": {"json": {"msg_id": 2, "error_code": 0, "user_account": self.account,
                                       "user_ticketdata": self.ticket}}},
                    {"expect": {"json": self.envelope(5, payparam=self.pay_param)}},
                    {"send": {"json": {"msg_id": "5", "qrpayinfo": json.dumps(info, separators=(",", ":"))}}},
                    {"expect": {"json": self.envelope(4, weburl=self.page_url(svc))}},
                    {"send": {"json": {"msg_id": 3}}},
                    {"expect_close": True},
                ]}

    def start_doubles(self, run):
        svc = run["services"]
        path = svc.prefix + self.qr_url(svc.root)[len(svc.root):]
        svc.ctl("POST", "/_ctl/route", [{"path": path, "headers": {"Content-Type": "image/png"}}])
        svc.ctl("PUT", "/_ctl/body?path=" + path, qr_png())
        return link_peer.PeerDoubles.start_doubles(self, run)

    def before_run(self, run):
        GlimmoraRoad.before_run(self, run)
        asked = os.path.join(run["install"], "game", QR_ASKED)
        if os.path.exists(asked):
            os.remove(asked)
        self.start_peer(run)
        threading.Thread(target=self.tell_game_when_qr_asked, args=(run, asked), daemon=True).start()

    def tell_game_when_qr_asked(self, run, asked, seconds=120):
        """Puts the file the game waits for beside it once the launcher asked for the QR image."""
        svc = run["services"]
        path = svc.prefix + self.qr_url(svc.root)[len(svc.root):]
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(r["path"] == path for r in svc.records("qr/")):
                with open(asked, "w") as f:
                    f.write("asked\n")
                return
            time.sleep(0.1)

    def launcher_args(self, run):
        return ["gamealttag=%d" % self.alt_index, "port=%d" % run["peer"].port]

    # --- the checks ---
    def secrets(self):
        return [self.ticket, self.link_key]

    def masked(self, data):
        return repr(data).replace(self.ticket, "***(%d)" % len(self.ticket))

    def checks(self, run, result, recs, updates):
        return self.road_checks(run, result, recs, False) + self.client_checks(run, recs)

    def client_checks(self, run, recs):
        report = run.get("report", {})
        out = [Check("client: init, login request, QR pay, web page; its close request; link closed",
                     report.get("state") == "passed", link_peer.masked_report(report, [self.ticket]))]
        flags = []
        for r in report.get("received", []):
            wire = base64.b64decode(r.get("wire_b64", ""))
            flags.append(struct.unpack("<I", wire[4:8])[0] if len(wire) >= 12 else None)
        out.append(Check("client: the init request plain (flags 1), the rest enciphered with its key (0x10)",
                         bool(flags) and flags[0] == 1 and all(f == 0x10 for f in flags[1:]) and
                         not any("error" in r for r in report.get("received", [])),
                         " ".join("0x%x" % f if f is not None else "?" for f in flags)))

        log = read_text(os.path.join(run["install"], "game", "demo_game_log.txt"))
        want = json.dumps({"cmd": "exeToGameLogin", "data": self.ticket}, separators=(",", ":"))
        out.append(Check("game asked for its login before the ticket came and received it when it came",
                         ("event=" + want) in log and "wait_event seen exeToGameLogin" in log,
                         "received" if ("event=" + want) in log else "no login answer reached the game"))

        looks = re.findall(r"check_window %s found=(\d+) visible=(\d+)" % QR_WINDOW, log)
        svc = run["services"]
        path = svc.prefix + self.qr_url(svc.root)[len(svc.root):]
        fetched = [r for r in recs if r["path"] == path and r["method"] == "GET"]
        out.append(Check("QR pay window shown with the client's image, closed at the game's request",
                         looks[:1] == [("1", "1")] and looks[-1:] == [("0", "0")] and len(fetched) == 1,
                         "windows found/visible: %s; %d image requests" % (
                             ", ".join("/".join(l) for l in looks) or "not looked at", len(fetched))))
        out.append(Check("game closed at the client's request (WM_CLOSE), then the launcher ended with it",
                         "wait_close seen" in log and "wm_close" in log, "wm_close" if "wm_close" in log else "none"))
        return out


class TovaniPCRefusedRoad(RefusedLinkRoad, TovaniPCRoad):
    """The client's port closed at the launcher's start: the notice, exit code 158. (A client that
    takes the link and drops it is up for a moment, and the launch may start in it: the launcher
    window's test has that case.)"""
    name = "TovaniPC client not there"


class TovaniPCQrHeldRoad(TovaniPCRoad):
    """The game ends (409) while the QR image's download is held open by a server that never
    answers: the launcher's end cancels the download before libcurl's clean-up, which waits for it,
    and the process ends with the game's code at once, without a fault. (libcurl was cleaned up
    under the running transfer, whose end came only in the process's own tear-down.)"""
    name = "TovaniPC: the game ends while its QR image download is held"

    def game_script(self, svc):
        lines = self.verified_lines() + self.qr_pay_lines() + ['send {"cmd":409}', "sleep 1500", "quit 0"]
        return "\r\n".join(lines) + "\r\n"

    def peer_script(self, svc):
        script = TovaniPCRoad.peer_script(self, svc)
        steps = script["steps"]
        cut = next(i for i, st in enumerate(steps) if "qrpayinfo" in json.dumps(st))
        script["steps"] = steps[:cut + 1] + [{"expect_close": True}]
        return script

    def start_doubles(self, run):
        ok = TovaniPCRoad.start_doubles(self, run)
        svc = run["services"]
        path = svc.prefix + self.qr_url(svc.root)[len(svc.root):]
        svc.ctl("POST", "/_ctl/route", [{"path": path, "stall_before_headers": True, "stall_ms": 120000}])
        return ok

    def checks(self, run, result, recs, updates):
        log = read_text(newest_log(run["install"]))
        svc = run["services"]
        path = svc.prefix + self.qr_url(svc.root)[len(svc.root):]
        fetched = [r for r in recs if r["path"] == path and r["method"] == "GET"]
        dropped = log.find("[mobilegame hall] qr png download superseded")
        end = log.find("--------------- END ------------")
        faults = [l for l in read_text(run["wine_output"]).splitlines() if "nhandled" in l or "fault" in l.lower()]
        return [
            Check("the QR image was asked for and held", len(fetched) >= 1, "%d image requests" % len(fetched)),
            Check("the game's end: exit code 0", result.get("exit") == 0, "exit %s" % result.get("exit")),
            Check("the held download was cancelled and ended before the log's end (and libcurl's clean-up)",
                  0 <= dropped < end, "cancel line at %d, END at %d" % (dropped, end)),
            Check("nothing was left running at the end", "still running at the end" not in log,
                  "a line names work left running" if "still running at the end" in log else ""),
            Check("Wine reported no fault", not faults, " | ".join(faults[:3])),
        ]


TovaniPCRoad.variants = ("closed", "qr-held")
TovaniPCRoad.variant_roads = {"closed": TovaniPCRefusedRoad, "qr-held": TovaniPCQrHeldRoad}
