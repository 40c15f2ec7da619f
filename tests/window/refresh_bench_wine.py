#!/usr/bin/env python3
"""The refresh benchmark in the real window, under wine.

Runs gui/tests/bench/refresh.ps1 -RealWindow in the Windows PowerShell 7 of
the window-wine test's set-up (its layout, wine prefix, virtual display and
window manager, started here and ended by their ids) with the Windows
executable, and prints what the benchmark prints. A benchmark, not a test:
CI does not run it.

  tests/window/refresh_bench_wine.py [--exe build/windows/vqmodmanager.exe]
      [--work build/windows/window-wine] [-- -Rounds 3 -Mods 2000 ...]

Arguments after "--" go to the benchmark script as they are.
"""

import argparse
import os
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_wine  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def main():
    parser = argparse.ArgumentParser(description="The window's refresh benchmark in the real window under wine.")
    parser.add_argument("--exe", default=os.path.join(SOURCE, "build", "windows", "vqmodmanager.exe"))
    parser.add_argument("--work", default=os.path.join(SOURCE, "build", "windows", "window-wine"))
    parser.add_argument("--timeout", type=int, default=900, help="seconds before the run is ended")
    parser.add_argument("bench_args", nargs="*", help="arguments for refresh.ps1, after --")
    args = parser.parse_args()

    loader = window_wine.pick(window_wine.LOADER_CANDIDATES)
    server = window_wine.pick(window_wine.SERVER_CANDIDATES)
    if loader is None or server is None:
        print("refresh-bench-wine: wine64 is missing (scripts/setup installs it)")
        return 1
    work = os.path.abspath(args.work)
    if subprocess.run([os.path.join(SOURCE, "scripts", "window-layout"), work],
                      stdin=subprocess.DEVNULL).returncode != 0:
        print("refresh-bench-wine: the Windows PowerShell layout could not be made (scripts/window-layout)")
        return 1
    pwsh = os.path.join(work, "pwsh", "pwsh.exe")
    console = os.path.join(work, "refresh-bench-console.log")
    script = os.path.join(SOURCE, "gui", "tests", "bench", "refresh.ps1")
    command = [loader, pwsh, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-STA",
               "-File", window_wine.windows_path(script), "-RealWindow",
               "-Exe", window_wine.windows_path(args.exe), *args.bench_args]

    session = window_wine.Session(work, loader, server)
    code = 1
    try:
        session.ensure_prefix()
        session.start()
        # pwsh.exe started from a shell needs a console: a pseudo-terminal
        # gives it one, wide enough that the figures' lines are not wrapped.
        process = subprocess.Popen(["script", "-q", "-e", "-c", "stty cols 250; exec " + shlex.join(command),
                                    console],
                                   env=session.base_env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            code = process.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print("refresh-bench-wine: the benchmark did not end within %d s" % args.timeout)
    except (window_wine.Failed, subprocess.SubprocessError, OSError) as error:
        print("refresh-bench-wine: set-up failed: %s" % error)
    finally:
        # Ends the prefix's programs (the benchmark too, if it is still running).
        session.stop()
    if os.path.exists(console):
        text = window_wine.strip_console(open(console, errors="replace").read())
        print("\n".join(line for line in text.splitlines()
                        if line.strip() and not line.startswith(("Script started", "Script done"))))
    return code


if __name__ == "__main__":
    sys.exit(main())
