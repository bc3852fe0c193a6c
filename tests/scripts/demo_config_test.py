#!/usr/bin/env python3
"""The demo against a publisher's own configuration (scripts/demo --init-json): the demo game is
installed under the configured exe_name, and the launch text is held to what that configuration
fixes, not to the built-in configuration's golden file.

  demo_config_test.py SOURCE_DIR INITDAT_TOOL
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
TOOL = sys.argv[2] if len(sys.argv) > 2 else ""
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "roads"))
import common  # noqa: E402
from glimmora import GlimmoraRoad  # noqa: E402


class GameProgramTest(unittest.TestCase):
    def test_the_configured_program_name_when_it_is_one(self):
        cases = [("MyGame.exe", "MyGame.exe"), ("game.EXE", "game.EXE"), ("demo_game.exe", "demo_game.exe"),
                 ("bin\\game.exe", "demo_game.exe"), ("../game.exe", "demo_game.exe"), ("game.bat", "demo_game.exe"),
                 ("game.exe ", "demo_game.exe"), ("", "demo_game.exe"), (3, "demo_game.exe"), (None, "demo_game.exe")]
        for name, program in cases:
            with self.subTest(name=name):
                self.assertEqual(common.game_program({"exe_name": name}), program)
        self.assertEqual(common.game_program({}), "demo_game.exe")
        self.assertEqual(common.game_program(["not", "an", "object"]), "demo_game.exe")


class OwnLaunchCheckTest(unittest.TestCase):
    def check(self, cfg, launch):
        actual = json.dumps(launch).encode() if isinstance(launch, dict) else launch
        return GlimmoraRoad().own_launch_check({"init_config": cfg}, actual)

    def test_what_the_configuration_fixes(self):
        cfg = {"game_id": "77", "op_id": "3833", "exe_name": "MyGame.exe", "game_name": "Mine"}
        self.assertTrue(self.check(cfg, {"game_id": "77", "op_id": "3833", "exe_name": "MyGame.exe", "lang": "en"}).ok)
        wrong = self.check(cfg, {"game_id": "9001", "op_id": "3833", "exe_name": "MyGame.exe"})
        self.assertFalse(wrong.ok)
        self.assertIn("game_id", wrong.detail)
        self.assertFalse(self.check(cfg, b"not json").ok)
        self.assertFalse(self.check(cfg, None).ok)
        # An enciphered init.dat given as it is: its values are not known here.
        self.assertTrue(self.check({}, {"anything": "1"}).ok)
        self.assertFalse(self.check({}, b"[1]").ok)


class OwnInitDatTest(unittest.TestCase):
    """--init-dat: a file under another key is refused before anything is laid out, with the way
    out; one under this tree's key plays."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def file(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_only_a_file_under_this_trees_key_plays(self):
        plain = self.file("init.json", b'{"op_id": "3833", "game_id": "9001"}')
        own = os.path.join(self.tmp.name, "own.dat")
        subprocess.run([TOOL, "encode", plain, own], check=True, timeout=60)
        with open(own, "rb") as f:
            enciphered = f.read()
        decode = common.tool_decoder(TOOL)
        self.assertIsNone(common.own_init_dat_refusal(own, decode, scratch=self.tmp.name))
        # Another key's file: each of its bytes changed, as ciphertext under another key differs.
        other = self.file("release.dat", bytes(b ^ 0xA5 for b in enciphered))
        why = common.own_init_dat_refusal(other, decode, scratch=self.tmp.name)
        self.assertIsNotNone(why)
        self.assertIn("release.dat is not an init.dat under this tree's key", why)
        self.assertIn("--init-json FILE", why)
        self.assertIn("initdat_tool: ", why, "the tool's cause is quoted")
        # Nothing deciphered is left behind.
        self.assertEqual(sorted(os.listdir(self.tmp.name)), ["init.json", "own.dat", "release.dat"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
