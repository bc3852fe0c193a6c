"""The road of the Ostra Glimmora channel (op_id 3833): the game loader starts the launcher for
the partner platform with the player's token on the command line; the launcher updates the game,
starts it, hides its window, serves the game's messages, and at exit starts the loader with the
game-exit notice, which the loader hands to the platform.

Partner double: Glimmora.exe (doubles/partner_platform), which records the notices it receives.
"""
import json
import os
import re

from common import NEW_VERSION, Check, events_text, read_bytes, read_text, wait_for, win_path, stop

HERE = os.path.dirname(os.path.abspath(__file__))


class GlimmoraRoad:
    op_id = "3833"
    name = "Ostra Glimmora hall"
    window_class = "GameHallOstraGlimmoraLauncherWnd"
    token = "9f86d081884c7d659a2feaa0c55ad015"
    source = "glimmora-demo"
    pzext = "demo-pzext"
    # The launch text the game receives: one line, with placeholders in braces for the values of
    # the run ({services}, {game_root_path}, {sguid}) and of the machine ({os}, {screen_resolution},
    # {device_id}, {device_name}).
    golden = os.path.join(HERE, "golden", "launch-3833.json")
    # What the collection endpoint receives on a run that updates the game, and on one that finds
    # it current (in this order; other events may come between). The reporter's worker sends what
    # is queued once two records wait and drops what is left at exit, so "start game" (80020) goes
    # out only when the worker had not yet taken the update's last record: it is left out (under
    # the emulator the road once failed for want of it).
    events_update = ["81002", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80002", "80003"]
    # False for a channel that never updates the game: every run finds it as installed.
    updates_game = True

    # --- the install ---
    def init_config(self, svc):
        return {
            "game_id": "9001", "game_name": "Demo Game", "op_id": self.op_id, "acc_system_id": "38",
            "op_game_id": "glimmora-9001", "op_game_name": "Demo Game", "op_app_id": "glm-app-1",
            "app_id": "1001", "op_name": "Ostra Glimmora", "exe_name": "demo_game.exe",
            "collect_url": svc + "/collect", "update_url": svc, "conf_id": "1", "sdk_id": "1",
            "scheme_id": "1", "package_id": "demo.package", "main_domain": svc + "/",
            "srv_url": svc + "/servers", "role_url": svc + "/roles", "dump_url": svc + "/dump",
            "micro_up_url": svc + "/micro", "merro_sdk_appid": "glm-app-1",
        }

    def config_without_merro(self, svc, values):
        """This road's configuration with the channel's values and without the Merro SDK keys (for
        a channel whose partner, not the SDK, logs the player in)."""
        cfg = GlimmoraRoad.init_config(self, svc)
        cfg.update(values)
        for key in ("merro_sdk_appid", "merro_sdk_url"):
            cfg.pop(key, None)
        return cfg

    def custom_config(self, svc):
        """The publisher's guide's complete custom.dat of this channel: the skin's places of the
        close, minimise, service and join buttons."""
        return {"wnd_title": "Demo Game", "wnd_close_rc": "(526,6,554,34)", "wnd_mini_rc": "(496,6,524,34)",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join",
                "wnd_btn_service_rc": "(24,56,120,88)", "wnd_btn_joinpalvo_rc": "(128,56,224,88)"}

    def page_url(self, svc):
        return svc + "/pages/event?from=game&v=" + NEW_VERSION[0]

    def game_script(self, svc):
        """The demo game: shows its window, looks at the launcher's, and sends the game messages
        (verified, open a web page, an anti-cheat action, game closed)."""
        page = json.dumps({"url": self.page_url(svc)})
        lines = [
            "window visible",
            "sleep 500",
            "wait_window %s hidden 15000" % self.window_class,
            "sleep 700",
            'send {"cmd":259,"code":0}',
            "sleep 500",
            "send " + json.dumps({"cmd": 263, "params": page, "open_mode": 1}, separators=(",", ":")),
            "sleep 500",
            'send {"cmd":272,"action":"demo_status","params":"{\\"stage\\":\\"in game\\"}"}',
            "sleep 700",
            'send {"cmd":409}',
            "sleep 1500",
            "quit 0",
        ]
        return "\r\n".join(lines) + "\r\n"

    # --- the partner's doubles ---
    def start_doubles(self, run):
        """Starts the platform double beside the install; its window handles go to run["platform"]."""
        record = run["install"] + "-platform.txt"
        for f in (record, record + ".ready"):
            if os.path.exists(f):
                os.remove(f)
        proc = run["wine"].start(os.path.join(run["bin"], "Glimmora.exe"), [win_path(record, run["drive"])])

        def handles():
            out = {}
            for line in read_text(record + ".ready").splitlines():
                key, _, value = line.partition("=")
                if value.strip():
                    out[key.strip()] = value.strip()
            return out
        # The file comes whole (by a rename) once every window of the double exists.
        wait_for(lambda: {"manager", "platform", "glimmora"} <= set(handles()), 60)
        run["platform"] = {"proc": proc, "record": record, "handles": handles()}
        return bool(run["platform"]["handles"])

    def stop_doubles(self, run):
        stop(run.get("platform", {}).get("proc"))

    def launcher_command(self, run):
        """The program the partner starts and its arguments: as a rule the launcher itself with
        launcher_args; a channel started through the shell names the program that opens it."""
        return os.path.join(run["install"], "dravik.exe"), self.launcher_args(run)

    def launcher_args(self, run):
        """The options the loader passes when it starts the launcher for the platform."""
        inst = run["install_win"]
        manager = run.get("platform", {}).get("handles", {}).get("manager", "0")
        return ["--source=" + self.source, "--tokenLogin=", "--token=" + self.token, "--pzext=" + self.pzext,
                "--winid=" + manager, "--typeMode=1", "--instGamePath=" + inst + "\\game",
                "--cacheGamePath=" + inst + "\\cache"]

    def before_run(self, run):
        """What a later run must not take for its own: the game's last launch text and its log (the
        game appends to it; the checks read this run's lines only), and the counts of the shell opens
        and platform notices so far."""
        for name in ("demo_game_launch.json", "demo_game_log.txt"):
            path = os.path.join(run["install"], "game", name)
            if os.path.exists(path):
                os.remove(path)
        run["before"] = {"opens": len(read_text(os.path.join(run["drive"], "shell_opens.txt")).split()),
                         "notices": len(self.notices(run))}

    def notices(self, run):
        return [l for l in read_text(run["platform"]["record"]).splitlines() if l.startswith("copydata")]

    def settle(self, run):
        """After the launcher's exit: the loader it started tells the platform, and the game ends."""
        before = run.get("before", {}).get("notices", 0)
        wait_for(lambda: len(self.notices(run)) > before, 20)
        wait_for(lambda: "quit" in read_text(os.path.join(run["install"], "game", "demo_game_log.txt")), 10)

    # --- the checks ---
    def expected_launch_json(self, run, actual):
        """The golden launch text with this run's values put in. The values that depend on the
        machine (system, screen, device) are taken from the actual text when they have the right
        shape."""
        text = read_text(self.golden)
        # The launcher's own folder as Windows gives it to the process: the drive letter in capitals.
        folder = run["install_win"][0].upper() + run["install_win"][1:]
        values = {"services": run["services"].root, "game_root_path": folder + "\\game\\", "sguid": run["sguid"]}
        try:
            got = json.loads(actual.decode("utf-8")) if actual else {}
        except ValueError:
            got = {}
        shapes = {"os": r".+", "screen_resolution": r"[1-9]\d*\*[1-9]\d*", "device_id": r"[0-9A-Za-z-]+",
                  "device_name": r".+"}
        for key, shape in shapes.items():
            value = got.get(key) if isinstance(got, dict) else None
            if isinstance(value, str) and re.fullmatch(shape, value):
                values[key] = value
        for key, value in values.items():
            text = text.replace("{%s}" % key, json.dumps(value)[1:-1])
        return text.encode("utf-8")

    def secrets(self):
        """The player's and the partner's secrets that the road hands the launcher (the keys of its
        init.dat count too): road_test.py finds them in no file the run wrote."""
        return [self.token, self.pzext]

    def masked(self, data):
        """A launch text fit for a log: the player's token and the platform's secret hidden."""
        text = repr(data)
        for secret in (self.token, self.pzext):
            text = text.replace(secret, "***(%d)" % len(secret))
        return text

    launch_label = "launch JSON bytes as the golden file"
    window_label = "launcher window hidden once the game started"

    def checks(self, run, result, recs, updates):
        """The checks of one launcher run. result: {"exit": status}; recs: the requests the
        services recorded during the run; updates: whether this run should update the game."""
        out = self.road_checks(run, result, recs, updates)
        out.append(self.shell_page_check(run, "game messages served: its web page opened with the shell"))
        before = run.get("before", {})
        notices = self.notices(run)[before.get("notices", 0):]
        out.append(Check("loader started at exit and told the platform", bool(notices),
                         notices[-1] if notices else "no notice reached the platform"))
        return out

    def login_checks(self, run):
        """Checks of the channel's login, between the exit code and the events; none here."""
        return []

    def road_checks(self, run, result, recs, updates):
        """What every road checks: the exit code, the login, the events in order, the update, the
        launch JSON bytes and the launcher window hidden while the game runs."""
        svc = run["services"]
        game = os.path.join(run["install"], "game")
        updates = updates and self.updates_game
        out = [Check("launcher exit code 0", result.get("exit") == 0, "exit %s" % result.get("exit"))]
        out += self.login_checks(run)

        events = svc.events(recs)
        want = self.events_update if updates else self.events_current
        it = iter(events)
        out.append(Check("events at the collection endpoint", all(e in it for e in want),
                         "%s; expected in order: %s" % (events_text(events), " ".join(want))))

        downloads = [r for r in recs if r["path"].startswith(run["package_path"]) and r["method"] == "GET"]
        ver = read_text(os.path.join(game, "ver.ini"))
        if updates:
            out.append(Check("update: package downloaded, game at %s" % NEW_VERSION[0],
                             downloads and "version=%s" % NEW_VERSION[0] in ver,
                             "%d package requests, ver.ini %s" % (len(downloads), " ".join(
                                 l.strip() for l in ver.splitlines() if "=" in l))))
        else:
            out.append(Check("no update: game current, nothing downloaded", not downloads,
                             "%d package requests" % len(downloads)))

        actual = read_bytes(os.path.join(game, "demo_game_launch.json"))
        if run.get("own_config"):
            out.append(self.own_launch_check(run, actual))
        else:
            expected = self.expected_launch_json(run, actual)
            out.append(Check(self.launch_label, actual == expected,
                             "same %d bytes" % len(expected) if actual == expected else
                             "differs from %s:\n      got      %s\n      expected %s" % (
                                 os.path.relpath(self.golden), self.masked(actual), self.masked(expected))))

        log = read_text(os.path.join(game, "demo_game_log.txt"))
        looks = re.findall(r"check_window %s found=(\d+) visible=(\d+)" % self.window_class, log)
        out.append(Check(self.window_label, bool(looks) and looks[-1] == ("1", "0"),
                         "windows found/visible: %s" % ("/".join(looks[-1]) if looks else "not looked at")))
        return out

    def own_launch_check(self, run, actual):
        """The launch text of a publisher's own configuration: the golden file holds the built-in
        configuration's values, so only what the configuration itself fixes is compared: a JSON
        object whose game, channel and program are the configured ones (an enciphered init.dat
        given as it is: a JSON object)."""
        try:
            got = json.loads(actual.decode("utf-8")) if actual else None
        except ValueError:
            got = None
        cfg = run.get("init_config") or {}
        keys = [k for k in ("game_id", "op_id", "exe_name") if isinstance(cfg.get(k), str)]
        wrong = [k for k in keys if not isinstance(got, dict) or got.get(k) != cfg[k]]
        ok = isinstance(got, dict) and not wrong
        return Check("launch JSON handed to the game, as the own configuration gives it (%s; the golden file is "
                     "the built-in configuration's)" % (", ".join(keys) or "a JSON object"), ok,
                     "as configured" if ok else "not a JSON object: %s" % self.masked(actual) if not isinstance(got, dict)
                     else "differs in %s: %s" % (", ".join(wrong), self.masked(actual)))

    def shell_page_check(self, run, label="game's web page opened with the shell"):
        before = run.get("before", {})
        page = self.page_url(run["services"].root)

        def opens():
            return read_text(os.path.join(run["drive"], "shell_opens.txt")).split()[before.get("opens", 0):]
        # The shell's recorder is a process of its own, which the launcher does not wait for.
        seen = wait_for(lambda: page in opens(), 20)
        return Check(label, seen, page if seen else "not in shell_opens.txt")
