"""The variant of a road whose launcher window is configured invisible (custom.dat wnd_visible 0) and
whose version service answers 500 ("version-500-hidden"): the update ends with 102, which a shown
window answers with "Check Failure" and its retry button. Nobody sees this window, so nobody could
press them: the start must end with exit code 999 and a log line naming the result, well within the
60-second bound of an unseen window, and the next start must end the same way instead of being
refused as a second instance of a launcher that still waits (149).

A road takes the variant with a subclass that puts HiddenUpdateFailureRoad before the road; the road
lists the variant in `variants` and the subclass in `variant_roads`.
"""
import os
import re
import time

from common import Check, launcher_logs, read_text, stop

EXIT_CODE = 999
TIME_LIMIT = 50
REASON = re.compile(r"\[channel context\] (the update ended with result 102: [^\r\n]*)")


class HiddenUpdateFailureRoad:
    def custom_config(self, svc):
        config = super().custom_config(svc)
        config["wnd_visible"] = 0
        return config

    def reasons(self, run):
        return [r for path in launcher_logs(run["install"]) for r in REASON.findall(read_text(path))]

    def before_run(self, run):
        super().before_run(run)
        p = run["services"].prefix
        run["services"].ctl("POST", "/_ctl/route", [{"path": p + "/client/update", "status": 500,
                                                     "body": "version service down"}])
        run["reasons_before"] = len(self.reasons(run))
        run["started_at"] = time.monotonic()

    def settle(self, run):
        run["elapsed"] = time.monotonic() - run.get("started_at", time.monotonic())
        stop(run.get("player"))

    def failure_checks(self, run, status, label):
        reasons = self.reasons(run)[run.get("reasons_before", 0):]
        launched = os.path.exists(os.path.join(run["install"], "game", "demo_game_launch.json"))
        return [
            # Wine hands the host the code in 8 bits.
            Check("%s: exit code %d within %d s" % (label, EXIT_CODE, TIME_LIMIT),
                  status in (EXIT_CODE, EXIT_CODE & 0xFF) and run["elapsed"] < TIME_LIMIT,
                  "exit %s after %.0f s" % (status, run["elapsed"])),
            Check("%s: the log names the result" % label, bool(reasons), reasons[-1] if reasons else "no such line"),
            Check("%s: no game started" % label, not launched, "a launch text was written" if launched else "none"),
        ]

    def checks(self, run, result, recs, updates):
        out = self.failure_checks(run, result.get("exit"), "start")
        self.before_run(run)
        program, args = self.launcher_command(run)
        status = run["wine"].run(program, args, 120)
        self.settle(run)
        return out + self.failure_checks(run, status, "next start")
