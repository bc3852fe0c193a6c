"""What one ctest run did with each of its tests, read from its output as ctest printed it (with
--repeat until-pass:N and --output-on-failure): how often a test was started, its last result, and
the closing lists of the tests that failed and of those that did not run (skipped or disabled).

A test's own output (shown with --output-on-failure) never comes after its last result nor after
the closing lists, so a line of it that looks like ctest's is overruled by ctest's own later line.
"""
import re

START = re.compile(r"^\s*Start\s+(\d+): (.*?)\s*$")
# "12/40 Test #7: name ....   Passed    0.12 sec" (the last try: no count in front); a skipped test
# ends in "***Skipped", a disabled one in "***Not Run (Disabled)".
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#(\d+): .*?(\s{2,}Passed|\*\*\*\S.*?)\s+[\d.]+ sec\s*$")
FAILED_LIST = re.compile(r"^The following tests FAILED:\s*$")
NOT_RUN_LIST = re.compile(r"^The following tests did not run:\s*$")
# "  12 - name (Failed)", "  3 - name (Skipped)": the name may hold spaces and brackets itself.
LIST_ENTRY = re.compile(r"^\s+(\d+) - (.*) \(([^()]*)\)\s*$")


class Outcomes:
    def __init__(self, lines):
        self.names = {}      # number -> name, in the order the tests first started
        self.starts = {}     # number -> how often it was started
        self.result = {}     # number -> its last result: "Passed", "***Failed", "***Skipped", ...
        self.failed = set()  # numbers in the closing list of failed tests
        self.not_run = {}    # number -> why, from the closing list of tests that did not run
        closing = None
        for line in lines:
            line = line.rstrip("\r\n")
            if closing is not None:
                m = LIST_ENTRY.match(line)
                if m:
                    if closing is self.not_run:
                        self.names.setdefault(m.group(1), m.group(2))
                        self.not_run[m.group(1)] = m.group(3)
                    else:
                        closing.add(m.group(1))
                    continue
                if line.strip():
                    closing = None
            if FAILED_LIST.match(line):
                closing = self.failed
                continue
            if NOT_RUN_LIST.match(line):
                self.not_run = {}
                closing = self.not_run
                continue
            m = START.match(line)
            if m:
                self.names.setdefault(m.group(1), m.group(2))
                self.starts[m.group(1)] = self.starts.get(m.group(1), 0) + 1
                continue
            m = RESULT.match(line)
            if m:
                self.result[m.group(1)] = m.group(2).strip()

    def retried(self):
        """The tests that passed only on a later try, in the order they first started."""
        return [self.names[n] for n in self.names
                if self.starts.get(n, 0) > 1 and self.result.get(n) == "Passed" and n not in self.failed]

    def skipped(self):
        """The tests that did not run (skipped, disabled), with ctest's word for it."""
        return [(self.names[n], self.not_run[n]) for n in self.names if n in self.not_run]

    def ran(self):
        """The tests that ran to a result that was no skip."""
        return [self.names[n] for n in self.names if n in self.result and n not in self.not_run]
