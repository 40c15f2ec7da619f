#!/usr/bin/env python3
"""Starts pairs of mods.txt changes at the same moment and checks that both land.

  race_mods_txt.py --exe PATH [--launcher WRAPPER] [--pairs N] [--filter TEXT]

Each round makes a fresh game folder with the mods A and B, then starts two
runs of the executable together:
  - "enable A" beside "enable B" on a list that has both disabled: afterwards
    both lines are enabled;
  - "uninstall A" beside "disable B" on a list that has both enabled:
    afterwards A's folder and line are gone and B's line is disabled;
  - "enable A" beside "states", which only reads the list: the enable lands;
  - two "set-mod-config" runs changing two settings of A: both values land in
    A's values file.
Both runs must exit 0. Without a lock across processes one run reads the list
before the other has written it, and one change is lost.
"""

import argparse
import json
import os
import pathlib
import shutil
import sys
import tempfile

from pairs import run_together

MODS = pathlib.Path("Quendrix") / "Binaries" / "Win64" / "Mods"


VALUES = pathlib.Path("config") / "values.json"


def select_setting(setting_id, values):
    return {"id": setting_id, "label": setting_id, "type": "select", "default": values[0],
            "options": [{"value": v, "label": v} for v in values]}


def manifest(mod_id):
    return json.dumps({
        "id": mod_id, "name": "Mod " + mod_id, "version": "1.0.0",
        "targetGameBuild": "18342117",
        "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}],
        "dependencies": {"velquarra.framework": ">=1.0.0"},
        "loadAfter": ["velquarra.framework"],
        "modConfig": {"schema": "vqmods.mod-config.v1", "file": VALUES.as_posix(),
                      "settings": [select_setting("brightness", ["normal", "dim"]),
                                   select_setting("fog", ["off", "thick"])]},
    }, indent=2) + "\n"


def make_game(root, mods_txt):
    mods = root / MODS
    for folder, mod_id in (("A", "race.a"), ("B", "race.b")):
        (mods / folder / "Scripts").mkdir(parents=True)
        (mods / folder / "manifest.json").write_text(manifest(mod_id), encoding="utf-8")
        (mods / folder / "Scripts" / "main.lua").write_text("print('hi')\n", encoding="utf-8")
    (mods / "mods.txt").write_bytes(mods_txt.encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--pairs", type=int, default=50)
    parser.add_argument("--filter", default="", help="only the rounds whose name holds TEXT")
    options = parser.parse_args()

    exe = os.path.abspath(options.exe)
    windows = exe.lower().endswith(".exe")
    prefix = ([options.launcher] if options.launcher else []) + [exe]
    rounds = [
        ("enable A beside enable B", "A : 0\nB : 0\n", ["enable", "A"], ["enable", "B"],
         "A : 1\nB : 1\n", True),
        ("uninstall A beside disable B", "A : 1\nB : 1\n", ["uninstall", "A"], ["disable", "B"],
         "B : 0\n", False),
        # A run that only reads the list holds it open for a moment; on
        # Windows the replace must wait for it rather than fail.
        ("enable A beside states", "A : 0\nB : 0\n", ["enable", "A"], ["states"],
         "A : 1\nB : 0\n", True),
        ("set-mod-config of two settings of A", "A : 1\nB : 1\n",
         ["set-mod-config", "A", "brightness", "dim"], ["set-mod-config", "A", "fog", "thick"],
         "A : 1\nB : 1\n", True, {"brightness": "dim", "fog": "thick"}),
    ]
    rounds = [r for r in rounds if options.filter in r[0]]
    if not rounds:
        print("no round is named with %r" % options.filter)
        return 1
    failures = 0
    for name, before, first, second, after, a_stays, *values in rounds:
        lost = 0
        for index in range(options.pairs):
            root = pathlib.Path(tempfile.mkdtemp(prefix="vq-race-"))
            try:
                make_game(root, before)
                root_arg = ("Z:" + str(root).replace("/", "\\")) if windows else str(root)
                results = run_together([prefix + [w[0], root_arg] + w[1:] for w in (first, second)],
                                       bool(options.launcher), timeout=120)
                problems = []
                for words, (status, _, err) in zip((first, second), results):
                    if status != 0:
                        problems.append("%s exited %d: %s" % (" ".join(words), status,
                                                              err.decode("utf-8", "replace")))
                got = (root / MODS / "mods.txt").read_bytes().decode("utf-8", "replace")
                if got != after:
                    problems.append("mods.txt holds %r, expected %r" % (got, after))
                if (root / MODS / "A" / "manifest.json").exists() != a_stays:
                    problems.append("folder A %s" % ("is gone" if a_stays else "is still there"))
                if values:
                    values_file = root / MODS / "A" / VALUES
                    got_values = (json.loads(values_file.read_text(encoding="utf-8"))
                                  if values_file.exists() else None)
                    if got_values != values[0]:
                        problems.append("A's values are %r, expected %r" % (got_values, values[0]))
                if problems:
                    for words, (status, out, err) in zip((first, second), results):
                        problems.append("%s: status %d, stdout %r, stderr %r"
                                        % (" ".join(words), status, out[:200], err[:200]))
                    lost += 1
                    if lost <= 3:
                        print("FAIL %s, pair %d:\n  %s" % (name, index, "\n  ".join(problems)))
            finally:
                shutil.rmtree(root, ignore_errors=True)
        if lost:
            failures += 1
        print("%s %s: %d of %d pairs kept both changes"
              % ("ok  " if not lost else "FAIL", name, options.pairs - lost, options.pairs))
    passed = len(rounds) - failures
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
