#!/usr/bin/env python3
"""The test command's helpers against small CMake projects of their own:
scripts/syntax-check.py (the sources a target leaves out, compiled for their warnings only),
scripts/shipped-split.py (what the shipped set's ctest run shares with the run of the others),
scripts/discover-tests.sh (the test programs' cases listed side by side ahead of ctest) and
scripts/retried-tests.py (the tests of a ctest run that passed only on their retry).

  run_helpers_test.py SOURCE_DIR CMAKE
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE_DIR = ""
CMAKE = "cmake"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(textwrap.dedent(text))


def configure(src, build):
    subprocess.run([CMAKE, "-S", src, "-B", build, "-G", "Ninja"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ctest_run(tmp, tests, *options):
    """A project of its own in tmp holding tests (CMake lines) and one ctest run of it with the test
    command's options (and these): the run, the file of its output and the build folder."""
    src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
    write(os.path.join(src, "CMakeLists.txt"),
          "cmake_minimum_required(VERSION 3.19)\nproject(probe NONE)\nenable_testing()\n" + textwrap.dedent(tests))
    configure(src, build)
    ran = subprocess.run(["ctest", "--test-dir", build, "-j", "4", "--output-on-failure", "--timeout", "300",
                          "--repeat", "until-pass:2"] + list(options), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    output = os.path.join(tmp, "ctest-output.txt")
    with open(output, "w") as f:
        f.write(ran.stdout)
    return ran, output, build


def script(name, *args):
    return subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", name)] + list(args),
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class SyntaxCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src dir")  # a space in every path
        self.build = os.path.join(self.tmp.name, "build")
        write(os.path.join(self.src, "CMakeLists.txt"), """\
            cmake_minimum_required(VERSION 3.16)
            project(probe CXX)
            add_compile_options(-Wall -Wextra)
            add_library(kept STATIC kept.cpp)
            add_executable(left_out left_out.cpp)
            target_compile_definitions(left_out PRIVATE "GREETING=\\"a $ sign\\"")
            """)
        write(os.path.join(self.src, "kept.cpp"), "int kept(unsigned a, int b) { return a < b; }\n")
        write(os.path.join(self.src, "probe.h"), "inline int probe() { return 1; }\n")
        write(os.path.join(self.src, "left_out.cpp"), """\
            #include "probe.h"
            #include <cstdio>
            int main() { unsigned a = 1; int b = -1; std::puts(GREETING); return probe() + (a < b); }
            """)
        configure(self.src, self.build)

    def tearDown(self):
        self.tmp.cleanup()

    def test_left_out_sources_are_checked_once_and_again_when_a_header_changes(self):
        first = script("syntax-check.py", self.build, "kept", "-j", "2")
        self.assertEqual(first.returncode, 0, first.stdout)
        self.assertIn("1 sources that kept does not build", first.stdout)
        # The warning of the source left out is shown; the kept target's source is not read.
        self.assertIn("left_out.cpp", first.stdout)
        self.assertIn("-Wsign-compare", first.stdout)
        self.assertNotIn("kept.cpp", first.stdout)
        # Nothing is built: no object file and no program.
        made = [f for _, _, files in os.walk(self.build) for f in files
                if f.endswith((".o", ".obj")) or f == "left_out"]
        self.assertEqual(made, [])

        again = script("syntax-check.py", self.build, "kept")
        self.assertEqual(again.returncode, 0, again.stdout)
        self.assertIn("no work to do", again.stdout)

        time.sleep(1.1)  # a newer time stamp than the check's on every file system
        write(os.path.join(self.src, "probe.h"), "inline int probe() { return 2; }\n")
        after_header = script("syntax-check.py", self.build, "kept")
        self.assertIn("Checking", after_header.stdout)
        self.assertIn("left_out.cpp", after_header.stdout)

    def test_an_error_fails_the_check(self):
        write(os.path.join(self.src, "left_out.cpp"), "int main() { return undeclared; }\n")
        result = script("syntax-check.py", self.build, "kept")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("undeclared", result.stdout)


class DiscoverTests(unittest.TestCase):
    def test_lists_written_ahead_are_the_ones_ctest_reads(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, build = os.path.join(tmp, "src"), os.path.join(tmp, "build")
            write(os.path.join(src, "CMakeLists.txt"), """\
                cmake_minimum_required(VERSION 3.16)
                project(probe CXX)
                enable_testing()
                find_package(GTest REQUIRED)
                include(GoogleTest)
                add_executable(probe_tests probe.cpp)
                target_link_libraries(probe_tests PRIVATE GTest::gtest_main)
                gtest_discover_tests(probe_tests DISCOVERY_MODE PRE_TEST)
                """)
            write(os.path.join(src, "probe.cpp"), """\
                #include <gtest/gtest.h>
                TEST(Probe, One) {}
                TEST(Probe, Two) {}
                """)
            configure(src, build)
            subprocess.run([CMAKE, "--build", build], check=True, stdout=subprocess.DEVNULL)
            listed = os.path.join(build, "probe_tests[1]_tests.cmake")
            self.assertFalse(os.path.exists(listed))

            def discover(shipped_only):
                env = dict(os.environ, QV_CTEST_SHIPPED_ONLY=shipped_only)
                result = subprocess.run(["bash", os.path.join(SOURCE_DIR, "scripts", "discover-tests.sh"), build, "2"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
                self.assertEqual(result.returncode, 0, result.stdout)

            # A program outside the shipped set (named by a *_listed.cmake) is not listed for the
            # shipped set's run, which never reads its list.
            write(os.path.join(build, "probe_tests_listed.cmake"),
                  "if(NOT \"$ENV{QV_CTEST_SHIPPED_ONLY}\" STREQUAL \"1\")\n"
                  "  include([==[%s]==])\nendif()\n" % os.path.join(build, "probe_tests[1]_include.cmake"))
            discover("1")
            self.assertFalse(os.path.exists(listed))
            discover("")
            with open(listed) as f:
                text = f.read()
            self.assertIn("Probe.One", text)
            self.assertIn("Probe.Two", text)
            written = os.stat(listed).st_mtime_ns

            time.sleep(1.1)
            shown = subprocess.run(["ctest", "--test-dir", build, "-N"], stdout=subprocess.PIPE,
                                   text=True, check=True).stdout
            self.assertIn("Probe.Two", shown)
            self.assertEqual(os.stat(listed).st_mtime_ns, written, "ctest listed the program again")


class ShippedSplit(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src")
        self.build = os.path.join(self.tmp.name, "build")
        write(os.path.join(self.src, "CMakeLists.txt"), """\
            cmake_minimum_required(VERSION 3.16)
            project(probe NONE)
            enable_testing()
            foreach(t fixture.loopback.start loopback.down fixture.peer.start fixture.peer.stop road.1
                      road.2 exports page.stale page.other peer.user listed.alone)
              add_test(NAME ${t} COMMAND ${CMAKE_COMMAND} -E true)
            endforeach()
            set_tests_properties(fixture.loopback.start PROPERTIES FIXTURES_SETUP loopback)
            set_tests_properties(loopback.down PROPERTIES FIXTURES_CLEANUP loopback)
            set_tests_properties(fixture.peer.start PROPERTIES FIXTURES_SETUP peer)
            set_tests_properties(fixture.peer.stop PROPERTIES FIXTURES_CLEANUP peer)
            set_tests_properties(road.1 road.2 PROPERTIES LABELS shipped_programs
              FIXTURES_REQUIRED loopback RESOURCE_LOCK "session;pages")
            set_tests_properties(exports PROPERTIES LABELS "no_emulator;shipped_programs")
            set_tests_properties(page.stale PROPERTIES RESOURCE_LOCK pages FIXTURES_REQUIRED loopback)
            set_tests_properties(page.other PROPERTIES RESOURCE_LOCK display)
            set_tests_properties(peer.user PROPERTIES FIXTURES_REQUIRED peer)
            # A test listed only outside the shipped run (as a test program not yet built there).
            file(WRITE ${CMAKE_BINARY_DIR}/listed.cmake
              "if(NOT \\"$ENV{QV_CTEST_SHIPPED_ONLY}\\" STREQUAL \\"1\\")\\n"
              "  add_test(late.locked \\"${CMAKE_COMMAND}\\" -E true)\\n"
              "  set_tests_properties(late.locked PROPERTIES RESOURCE_LOCK session)\\n"
              "endif()\\n")
            set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/listed.cmake)
            """)
        configure(self.src, self.build)

    def tearDown(self):
        self.tmp.cleanup()

    def test_fixtures_of_the_shipped_set_only_with_their_tests(self):
        for what, printed in (("fixtures", "loopback"),
                              ("fixture-tests", "^fixture\\.loopback\\.start$|^loopback\\.down$"),
                              ("fixture-cleanups", "^loopback\\.down$")):
            result = script("shipped-split.py", what, self.build)
            self.assertEqual((result.returncode, result.stdout.strip()), (0, printed), what)

    def test_apart_are_the_other_tests_holding_a_lock_of_the_set(self):
        result = script("shipped-split.py", "apart", self.build)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.strip(), "^late\\.locked$|^page\\.stale$")
        # The expression selects exactly those two in ctest (the dots are no wildcards).
        listed = subprocess.run(["ctest", "--test-dir", self.build, "-N", "-FA", ".*",
                                 "-R", result.stdout.strip()],
                                stdout=subprocess.PIPE, text=True, check=True).stdout
        self.assertEqual(sorted(l.split(": ")[1] for l in listed.splitlines() if "Test #" in l),
                         ["late.locked", "page.stale"])

    def test_nothing_shared_prints_nothing(self):
        write(os.path.join(self.src, "CMakeLists.txt"), """\
            cmake_minimum_required(VERSION 3.16)
            project(probe NONE)
            enable_testing()
            add_test(NAME road.1 COMMAND ${CMAKE_COMMAND} -E true)
            add_test(NAME other COMMAND ${CMAKE_COMMAND} -E true)
            set_tests_properties(road.1 PROPERTIES LABELS shipped_programs RESOURCE_LOCK session)
            """)
        configure(self.src, self.build)
        for what in ("fixtures", "fixture-tests", "fixture-cleanups", "apart"):
            result = script("shipped-split.py", what, self.build)
            self.assertEqual((result.returncode, result.stdout), (0, "\n"), what)


class RunSelection(unittest.TestCase):
    """scripts/run_selection.py's check over a small tree whose tests get their labels as the
    project's do (cmake/QvTesting.cmake's qv_add_gtest), through ctest's own selection."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.src = os.path.join(cls.tmp.name, "src")
        cls.build = os.path.join(cls.tmp.name, "build")
        write(os.path.join(cls.src, "CMakeLists.txt"), """\
            cmake_minimum_required(VERSION 3.19)
            project(probe CXX)
            enable_testing()
            find_package(GTest CONFIG REQUIRED)
            add_library(qv_test_support INTERFACE)
            target_link_libraries(qv_test_support INTERFACE GTest::gtest_main)
            include(%s/cmake/QvTesting.cmake)
            # As the crash monitor's tests: a shipped program two of whose cases the emulator cannot run.
            qv_add_gtest(shipped_probe SOURCES probe.cpp SHIPPED NO_EMULATOR Shipped.Two Shipped.Three)
            qv_add_gtest(slow_probe SOURCES probe.cpp NO_EMULATOR ALL)
            qv_add_gtest(shipped_slow_probe SOURCES probe.cpp SHIPPED NO_EMULATOR ALL)
            qv_add_gtest(plain_probe SOURCES probe.cpp)
            target_compile_definitions(shipped_probe PRIVATE SUITE=Shipped)
            target_compile_definitions(slow_probe PRIVATE SUITE=Slow)
            target_compile_definitions(shipped_slow_probe PRIVATE SUITE=ShippedSlow)
            target_compile_definitions(plain_probe PRIVATE SUITE=Plain)
            add_test(NAME fixture.start COMMAND true)
            set_tests_properties(fixture.start PROPERTIES FIXTURES_SETUP peers)
            add_test(NAME road.1 COMMAND true)
            set_tests_properties(road.1 PROPERTIES LABELS shipped_programs FIXTURES_REQUIRED peers)
            include(broken.cmake OPTIONAL)
            """ % SOURCE_DIR)
        write(os.path.join(cls.src, "probe.cpp"), """\
            #include <gtest/gtest.h>
            TEST(SUITE, One) {}
            TEST(SUITE, Two) {}
            TEST(SUITE, Three) {}
            """)
        configure(cls.src, cls.build)
        subprocess.run([CMAKE, "--build", cls.build], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self):
        configure(self.src, self.build)
        return script("run_selection.py", "check", self.build)

    def test_every_test_in_exactly_one_run_of_each_route_and_a_broken_label_fails(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        # Its log stays where it was: listing the tree writes none into it.
        self.assertFalse(os.path.exists(os.path.join(self.build, "Testing", "Temporary", "LastTest.log")))

        # Labels as a hand-written test may set them: both, so the emulator's route runs it nowhere.
        write(os.path.join(self.src, "broken.cmake"), """\
            add_test(NAME road.2 COMMAND true)
            set_tests_properties(road.2 PROPERTIES LABELS "shipped_programs;no_emulator")
            """)
        try:
            result = self.check()
        finally:
            os.remove(os.path.join(self.src, "broken.cmake"))
            configure(self.src, self.build)
        self.assertEqual(result.returncode, 1, result.stdout)
        faults = [l for l in result.stdout.splitlines() if l.startswith("selected by")]
        self.assertEqual(faults, ["selected by no run: road.2 (labels: no_emulator, shipped_programs) on the route "
                                  "emulator, QV_TEST_EMU32=shipped"], result.stdout)

    def test_runs_that_overlap_are_named(self):
        sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
        import run_selection
        # The 64-bit run beside the emulator's "all" as it once was: every test not shipped.
        runs = dict(run_selection.RUNS, **{"win64-beside-all": (["-LE", run_selection.SHIPPED], False)})
        routes = {"all": run_selection.ROUTES["emulator, QV_TEST_EMU32=all"]}
        faults = run_selection.selection_faults(self.build, routes, runs)
        self.assertEqual(sorted(faults), ["selected by 2 runs (emu32-all, win64-beside-all): Plain.%s (labels: none) "
                                          "on the route all" % case for case in ("One", "Three", "Two")])


class RetriedTests(unittest.TestCase):
    """A real ctest run with the test command's options, whose tests fail in every way ctest shows
    a failure (exit code, output against its expression, time-out, a program that is not there)."""

    def test_names_exactly_the_tests_that_passed_on_their_retry(self):
        with tempfile.TemporaryDirectory() as tmp:
            ran, output, build = ctest_run(tmp, """\
                # once NAME SCRIPT: fails its first try as SCRIPT says, passes the next.
                function(once name script)
                  add_test(NAME ${name} COMMAND sh -c
                    "if [ -e '${CMAKE_BINARY_DIR}/${name}.tried' ]; then echo good; exit 0; fi
                     touch '${CMAKE_BINARY_DIR}/${name}.tried'; ${script}")
                endfunction()
                once(exit.once "exit 1")
                once("a name (with) spaces ... and dots" "exit 3")
                once(expression.once "echo bad")
                set_tests_properties(expression.once PROPERTIES PASS_REGULAR_EXPRESSION "good\n")
                once(TimeOut.OnceWithAVeryLongNameThatFillsTheWholeWidthOfTheLineThatCtestPrintsForIt "sleep 60")
                set_tests_properties(TimeOut.OnceWithAVeryLongNameThatFillsTheWholeWidthOfTheLineThatCtestPrintsForIt
                  PROPERTIES TIMEOUT 5)
                add_test(NAME always COMMAND sh -c "exit 1")
                add_test(NAME fine COMMAND sh -c "exit 0")
                add_test(NAME skipped COMMAND sh -c "exit 4")
                set_tests_properties(skipped PROPERTIES SKIP_RETURN_CODE 4)
                add_test(NAME absent COMMAND ${CMAKE_BINARY_DIR}/no-such-program)
                # Its failed try prints what looks like a pass of "always", after that test's end.
                once(liar "echo '    Test  #5: always ......   Passed    0.01 sec'; exit 1")
                set_tests_properties(liar PROPERTIES DEPENDS always)
                """)
            self.assertNotEqual(ran.returncode, 0, ran.stdout)
            result = script("retried-tests.py", output)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertEqual(sorted(result.stdout.splitlines()),
                             sorted(["exit.once", "a name (with) spaces ... and dots", "expression.once",
                                     "TimeOut.OnceWithAVeryLongNameThatFillsTheWholeWidthOfTheLineThatCtestPrintsForIt",
                                     "liar"]), ran.stdout)

            # Run again: every test that passed once now passes at its first try.
            again = subprocess.run(["ctest", "--test-dir", build, "-j", "4", "--repeat", "until-pass:2",
                                    "-E", "always|absent|skipped"], stdout=subprocess.PIPE, text=True)
            self.assertEqual(again.returncode, 0, again.stdout)
            with open(output, "w") as f:
                f.write(again.stdout)
            result = script("retried-tests.py", output)
            self.assertEqual((result.returncode, result.stdout), (0, ""), again.stdout)



class SkippedTests(unittest.TestCase):
    """A real ctest run with the test command's options and its JUnit report, whose tests skip in
    every way ctest shows a skip, beside tests that pass, fail or pass on their retry."""

    def test_names_the_skipped_tests_with_their_reasons_and_those_no_run_ran(self):
        with tempfile.TemporaryDirectory() as tmp:
            ran, output, _ = ctest_run(tmp, """\
                # GoogleTest's GTEST_SKIP as gtest_discover_tests registers it.
                function(gtest_skip name)
                  add_test(NAME ${name} COMMAND sh -c "printf '%s\\\\n' '[ RUN      ] ${name}' \\
                    'probe.cpp:12: Skipped' \\
                    'this display has no notification area (NIM_ADD: 0x80004005)' '' '[  SKIPPED ] ${name} (1 ms)'")
                  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
                endfunction()
                gtest_skip(Tray.Shown)
                gtest_skip("Spaces (and) brackets.Case")
                add_test(NAME code.skip COMMAND sh -c "echo no reason printed; exit 4")
                set_tests_properties(code.skip PROPERTIES SKIP_RETURN_CODE 4)
                add_test(NAME off COMMAND true)
                set_tests_properties(off PROPERTIES DISABLED TRUE)
                add_test(NAME fine COMMAND true)
                add_test(NAME bad COMMAND false)
                add_test(NAME once COMMAND sh -c "[ -e once.tried ] || { touch once.tried; exit 1; }")
                """, "--output-junit", os.path.join(tmp, "junit.xml"))
            result = script("skipped-tests.py", "run", output, os.path.join(tmp, "junit.xml"))
            self.assertEqual(result.returncode, 0, result.stdout)
            reason = "this display has no notification area (NIM_ADD: 0x80004005)"
            self.assertEqual(sorted(result.stdout.splitlines()),
                             sorted(["Tray.Shown: " + reason, "Spaces (and) brackets.Case: " + reason,
                                     "code.skip: skipped", "off: disabled"]), ran.stdout)
            # Without the report the names stay, with ctest's word.
            result = script("skipped-tests.py", "run", output)
            self.assertIn("Tray.Shown: skipped", result.stdout.splitlines(), result.stdout)
            # ctest's total (its "N tests failed out of M") holds those that skipped themselves, not
            # the disabled one.
            result = script("skipped-tests.py", "counted", output)
            self.assertEqual((result.returncode, result.stdout), (0, "3\n"), ran.stdout)

            # Over two runs: a test one run skipped and another ran has run; the others ran nowhere.
            other = os.path.join(tmp, "other-output.txt")
            with open(other, "w") as f:
                f.write("    Start 1: Tray.Shown\n1/1 Test #1: Tray.Shown .......   Passed    0.01 sec\n")
            result = script("skipped-tests.py", "nowhere", output, other)
            self.assertEqual(sorted(result.stdout.splitlines()), sorted(["Spaces (and) brackets.Case", "code.skip", "off"]),
                             ran.stdout)


if __name__ == "__main__":
    SOURCE_DIR, CMAKE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
