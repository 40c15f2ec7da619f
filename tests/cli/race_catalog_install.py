#!/usr/bin/env python3
"""Starts pairs of catalog installs on one game at the same moment.

  race_catalog_install.py --exe PATH --examples DIR [--launcher WRAPPER] [--pairs N]

The catalog is the example catalog's runtime and framework with one mod,
"gamma", whose manifest declares a values file. Each round makes a fresh
copy of the example game, installs gamma once and writes the player's values
into its values file, then starts two "install-catalog ... gamma" runs
together. Both must exit 0, and afterwards gamma's folder is whole and
enabled, its values file holds the player's values, and no staging leaf is
left. Without one lock per game for the whole install, one run reads a
folder or a file the other is halfway through replacing: it fails, or it
installs without carrying the values over.
"""

import argparse
import hashlib
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

import launched
from pairs import run_together

MODS = pathlib.Path("Quendrix") / "Binaries" / "Win64" / "Mods"
VALUES = "config/values.json"
PLAYER_VALUES = {"mode": "b"}
GAMMA_URL = "https://example.invalid/files/gamma-1.0.0.zip"


def gamma_package():
    manifest = {
        "id": "gamma", "name": "Gamma", "version": "1.0.0", "targetGameBuild": "18342117",
        "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}],
        "dependencies": {"velquarra.framework": ">=0.4.0"},
        "loadAfter": ["velquarra.framework"],
        "modConfig": {"schema": "vqmods.mod-config.v1", "file": VALUES, "settings": [
            {"id": "mode", "label": "Mode", "type": "select", "default": "a",
             "options": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}]}]},
    }
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        archive.writestr("Gamma/manifest.json", json.dumps(manifest, indent=2))
        archive.writestr("Gamma/Scripts/main.lua", "print('gamma')\n")
        archive.writestr("Gamma/config/values.json", json.dumps({"mode": "a"}))
    return data.getvalue()


def make_catalog(examples, where):
    """The catalog file and its cache, built under `where`."""
    catalog = json.loads((examples / "catalog" / "catalog.json").read_text(encoding="utf-8"))
    cache = where / "cache"
    shutil.copytree(examples / "catalog" / "cache" / "runtime", cache / "runtime")
    shutil.copytree(examples / "catalog" / "cache" / "framework", cache / "framework")
    package = gamma_package()
    sha256 = hashlib.sha256(package).hexdigest()
    folder = cache / "mods" / "gamma" / "1.0.0" / sha256
    folder.mkdir(parents=True)
    (folder / "gamma-1.0.0.zip").write_bytes(package)
    catalog["mods"] = [{"id": "gamma", "name": "Gamma", "versions": [], "latest": {
        "version": "1.0.0", "targetGameBuild": "18342117", "packageUrl": GAMMA_URL,
        "sha256": sha256, "dependencies": {"velquarra.framework": ">=0.4.0"}}}]
    path = where / "catalog.json"
    path.write_text(json.dumps(catalog, indent=2), encoding="utf-8")
    return path, cache


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--pairs", type=int, default=30)
    options = parser.parse_args()

    exe = os.path.abspath(options.exe)
    windows = exe.lower().endswith(".exe")
    prefix = ([options.launcher] if options.launcher else []) + [exe]

    def arg(path):
        return ("Z:" + str(path).replace("/", "\\")) if windows else str(path)

    examples = pathlib.Path(options.examples).resolve()
    work = pathlib.Path(tempfile.mkdtemp(prefix="vq-catalog-race-"))
    lost = 0
    try:
        catalog, cache = make_catalog(examples, work)
        for index in range(options.pairs):
            game = work / ("game-%d" % index)
            shutil.copytree(examples / "game", game)
            install = prefix + ["install-catalog", arg(game), arg(catalog), arg(cache), "gamma"]
            problems = []
            first = launched.run(install, bool(options.launcher), stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=300)
            if first.returncode != 0:
                print("FAIL pair %d: the first install exited %d: %s"
                      % (index, first.returncode, first.stderr.decode("utf-8", "replace")))
                return 1
            values = game / MODS / "Gamma" / VALUES
            values.write_text(json.dumps(PLAYER_VALUES), encoding="utf-8")
            for status, _, err in run_together([install, install], bool(options.launcher)):
                if status != 0:
                    problems.append("install-catalog exited %d: %s"
                                    % (status, err.decode("utf-8", "replace")))
            if not (game / MODS / "Gamma" / "Scripts" / "main.lua").exists():
                problems.append("Gamma's folder is not whole")
            got = json.loads(values.read_text(encoding="utf-8")) if values.exists() else None
            if got != PLAYER_VALUES:
                problems.append("Gamma's values are %r, expected %r" % (got, PLAYER_VALUES))
            listed = (game / MODS / "mods.txt").read_text(encoding="utf-8")
            if "Gamma : 1" not in listed.splitlines():
                problems.append("mods.txt does not enable Gamma: %r" % listed)
            staging = game / MODS / ".vqmodmanager-staging"
            if staging.exists() and any(staging.iterdir()):
                problems.append("a staging leaf was left: %s" % sorted(os.listdir(staging)))
            if problems:
                lost += 1
                if lost <= 3:
                    print("FAIL pair %d:\n  %s" % (index, "\n  ".join(problems)))
            shutil.rmtree(game, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%s %d of %d pairs of concurrent catalog installs both succeeded and kept the values"
          % ("ok  " if not lost else "FAIL", options.pairs - lost, options.pairs))
    return 1 if lost else 0


if __name__ == "__main__":
    sys.exit(main())
