#!/usr/bin/env python3
"""The real window: the window script in real Windows Forms, under wine.

Runs the Windows build of PowerShell 7 (from scripts/window-layout) with a
Windows .NET runtime under wine, in a wine prefix of its own, on a virtual X
display with a window manager, all started here and ended by their ids:

  1. "vqmodmanager.exe launcher-self-test" with VQMODMANAGER_LAUNCHER_POWERSHELL
     naming that PowerShell, and once more under a culture with a decimal
     comma;
  2. the checks of gui/tests/RealWindow.ps1 inside the real Windows Forms
     (layout at three sizes, the report dialogs, the confirmations, the log
     box, the crash handler, a second click during an action), answering
     their requests for real keys and clicks with xdotool;
  3. "vqmodmanager.exe gui" on a copy of examples/game with examples/catalog
     as a file: URL: the window appears, its first refresh fills it, a
     picture is saved, the window is closed and its process ends with 0.

Prints one line per step and closes with "N passed, N failed". Exits 77 (a
skip) when a tool it needs is missing, unless CI=true, where that fails.
Nothing reaches the network: the display listens on no TCP port and
PowerShell's telemetry and update check are off.
"""

import argparse
import getpass
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
# The one failure of a start that is retried: an access violation inside the
# .NET runtime while it compiles a method, seen now and then under wine.
CRASH_SIGNATURE = re.compile(
    r"0xC0000005\s+at System\.Runtime\.CompilerServices\.RuntimeHelpers\.CompileMethod\b")
TITLE = "Velquarra Mod Manager"
LOADER_CANDIDATES = ["/usr/lib/wine/wine64", "wine64"]
SERVER_CANDIDATES = ["/usr/lib/wine/wineserver64", "wineserver64", "wineserver"]


def pick(candidates):
    for c in candidates:
        if "/" in c:
            if os.access(c, os.X_OK):
                return c
        elif shutil.which(c):
            return shutil.which(c)
    return None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def file_url(path):
    return "file:///" + windows_path(path).replace("\\", "/")


class Failed(Exception):
    pass


class Session:
    """The display, the window manager and the prefix's wineserver."""

    def __init__(self, work, loader, server):
        self.work = work
        self.loader = loader
        self.server = server
        self.prefix = os.path.join(work, "wineprefix")
        self.processes = []
        self.display = None

    def base_env(self):
        env = dict(os.environ)
        env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINELOADER": self.loader,
            "WINESERVER": self.server,
            "WINEDEBUG": "-all",
            # mscoree stays enabled: without it no .NET assembly loads.
            "WINEDLLOVERRIDES": "mshtml=;winemenubuilder.exe=d",
            "DOTNET_EnableWriteXorExecute": "0",
            "DOTNET_ROOT": windows_path(os.path.join(self.work, "dotnet")),
            "DOTNET_CLI_TELEMETRY_OPTOUT": "1",
            "POWERSHELL_TELEMETRY_OPTOUT": "1",
            "POWERSHELL_UPDATECHECK": "Off",
        })
        env.pop("WAYLAND_DISPLAY", None)
        if self.display is not None:
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def ensure_prefix(self):
        ready = os.path.join(self.prefix, ".vq-ready")
        if os.path.exists(ready):
            return
        import fcntl
        with open(self.prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.exists(ready):
                return
            shutil.rmtree(self.prefix, ignore_errors=True)
            env = self.base_env()
            # No Mono installer prompt while the prefix is made.
            env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe=d"
            subprocess.run([self.loader, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run([self.server, "-w"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                raise Failed("could not make the wine prefix " + self.prefix)
            open(ready, "w").close()

    def start(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
        self.processes.append(("Xvfb", xvfb))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    raise Failed("Xvfb did not start (see xvfb.log)")
                number += chunk
        self.display = ":" + number.decode().strip()
        env = self.base_env()
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(self.work, "openbox.log"), "w"))
        self.processes.append(("openbox", wm))
        server = subprocess.Popen([self.server, "-f", "-p"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(("wineserver", server))
        # The window manager is ready once it has announced itself.
        deadline = time.monotonic() + 30
        while True:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                   capture_output=True, text=True)
            if "window id" in probe.stdout:
                break
            if time.monotonic() > deadline:
                raise Failed("the window manager did not start (see openbox.log)")
            time.sleep(0.05)

    def stop(self):
        if any(name == "wineserver" for name, _ in self.processes):
            # Ends every program of this prefix, then the server itself.
            subprocess.run([self.server, "-k"], env=self.base_env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes.clear()


def xdotool(env, *args, timeout=30):
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                            timeout=timeout)
    if result.returncode != 0:
        raise Failed("xdotool %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def find_window(env, title_regex, timeout=60):
    out = xdotool(env, "search", "--sync", "--onlyvisible", "--name", title_regex, timeout=timeout)
    return out.split()[0]


def save_picture(env, path, window=None):
    """The whole screen, or one window with its title bar."""
    command = ["import", "-window", "root", path] if window is None else \
        ["import", "-frame", "-window", window, path]
    subprocess.run(command, env=env, check=True, capture_output=True, timeout=30)


def answer_request(env, work, request):
    action = request["action"]
    if action == "key":
        window = find_window(env, "^" + re.escape(request["window"]) + "$", timeout=30)
        xdotool(env, "windowactivate", "--sync", window)
        xdotool(env, "key", "--clearmodifiers", request["key"])
    elif action == "click":
        xdotool(env, "mousemove", "--sync", str(request["x"]), str(request["y"]))
        xdotool(env, "click", "1")
    elif action == "picture":
        save_picture(env, os.path.join(work, os.path.basename(request["file"])))
    else:
        raise Failed("unknown request " + json.dumps(request))


def strip_console(text):
    text = re.sub(r"\x1b\][^\x07]*\x07", "", text)
    text = re.sub(r"\x1b\[[0-9;?]*[ -/]*[@-~]", "", text)
    return text.replace("\r", "")


def run_once_retrying(name, step):
    """Runs the step; retries it once when the run died of the runtime's crash."""
    ok, output = step()
    if not ok and CRASH_SIGNATURE.search(output):
        print("%s: the .NET runtime crashed while compiling a method "
              "(0xC0000005 at RuntimeHelpers.CompileMethod); retrying once" % name)
        ok, output = step()
    return ok, output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    # A stop from outside (ctest's time-out, ^C) still ends what was started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ci = os.environ.get("CI") == "true"
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    loader = pick(LOADER_CANDIDATES)
    server = pick(SERVER_CANDIDATES)
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "import", "script")
               if not shutil.which(tool)]
    if loader is None or server is None:
        missing.append("wine64")
    if missing:
        print("window-wine: missing %s (scripts/setup installs them)" % ", ".join(missing))
        return 1 if ci else SKIP
    layout = subprocess.run([os.path.join(args.source, "scripts", "window-layout"), work],
                            stdin=subprocess.DEVNULL)
    if layout.returncode != 0:
        print("window-wine: the Windows PowerShell layout could not be made (scripts/window-layout)")
        return 1 if ci else SKIP
    pwsh = os.path.join(work, "pwsh", "pwsh.exe")

    run = os.path.join(work, "run")
    shutil.rmtree(run, ignore_errors=True)
    os.makedirs(run)
    results = []

    def record(name, ok, detail=""):
        results.append(ok)
        print("%s %s%s" % ("ok  " if ok else "FAIL", name, ("\n" + detail) if detail and not ok else ""))
        sys.stdout.flush()

    session = Session(work, loader, server)
    try:
        session.ensure_prefix()
        session.start()
        env = session.base_env()
        user_local = os.path.join(session.prefix, "drive_c", "users", getpass.getuser(), "AppData",
                                  "Local")

        # 1. The launcher's self-test, in the player's culture and a decimal-comma one.
        def self_test(extra):
            def step():
                out = os.path.join(run, "self-test.out")
                err = os.path.join(run, "self-test.err")
                step_env = dict(env, VQMODMANAGER_LAUNCHER_POWERSHELL=windows_path(pwsh), **extra)
                with open(out, "wb") as o, open(err, "wb") as e:
                    code = subprocess.run([loader, args.exe, "launcher-self-test"], env=step_env,
                                          stdin=subprocess.DEVNULL, stdout=o, stderr=e,
                                          timeout=120).returncode
                text = open(out, errors="replace").read()
                both = text + open(err, errors="replace").read()
                return code == 0 and "launcher self-test passed" in text, "exit %d\n%s" % (code, both)
            return step

        ok, output = run_once_retrying("launcher-self-test", self_test({}))
        record("launcher-self-test", ok, output)
        culture = decimal_separator(env, pwsh, run, {"LC_ALL": "de_DE.UTF-8"})
        if culture == ",":
            ok, output = run_once_retrying("launcher-self-test (de-DE)",
                                           self_test({"LC_ALL": "de_DE.UTF-8"}))
            record("launcher-self-test under a culture with a decimal comma (de-DE)", ok, output)
        else:
            print("note: wine gave no decimal-comma culture (separator %r); that run is left out"
                  % culture)

        # 2. The checks inside the real Windows Forms.
        def checks():
            requests = os.path.join(run, "requests")
            checks_work = os.path.join(run, "checks")
            shutil.rmtree(requests, ignore_errors=True)
            shutil.rmtree(checks_work, ignore_errors=True)
            os.makedirs(requests)
            os.makedirs(checks_work)
            script = os.path.join(args.source, "gui", "tests", "RealWindow.ps1")
            console = os.path.join(run, "checks-console.log")
            command = [loader, pwsh, "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                       "-STA", "-File", windows_path(script), "-Requests", windows_path(requests),
                       "-Work", windows_path(checks_work), "-Exe", windows_path(args.exe)]
            # pwsh.exe started from a shell needs a console: a pseudo-terminal gives it one.
            process = subprocess.Popen(["script", "-q", "-e", "-c", shlex.join(command), console],
                                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            number = 1
            failure = ""
            deadline = time.monotonic() + 180
            while process.poll() is None:
                if time.monotonic() > deadline:
                    failure = "the checks did not end within 180 s"
                    break
                request = os.path.join(requests, "%03d.json" % number)
                if os.path.exists(request):
                    try:
                        answer_request(env, run, json.load(open(request)))
                    except (Failed, subprocess.SubprocessError) as error:
                        failure = "request %s: %s" % (json.load(open(request)), error)
                        break
                    open(os.path.join(requests, "%03d.done" % number), "w").close()
                    number += 1
                else:
                    time.sleep(0.02)
            if process.poll() is None:
                subprocess.run([server, "-k"], env=env, timeout=60)
                process.wait(timeout=30)
            text = strip_console(open(console, errors="replace").read()) if os.path.exists(console) else ""
            summary = re.findall(r"^(\d+) passed, (\d+) failed$", text, re.M)
            ok = (not failure and process.returncode == 0 and bool(summary) and summary[-1][1] == "0")
            return ok, (failure + "\n" + text).strip()

        ok, output = run_once_retrying("window checks", checks)
        print("\n".join("    " + line for line in output.splitlines()
                        if line.strip() and not line.startswith(("Script started", "Script done"))))
        record("window checks in the real Windows Forms (gui/tests/RealWindow.ps1)", ok,
               "" if ok else "see above")

        # 3. The window as a player starts it, on the example game and catalog.
        def gui():
            # The package and the game lie on the prefix's drive C:, where a
            # player's would, so that the picture shows such paths.
            gui_run = os.path.join(run, "gui")
            drive_c = os.path.join(session.prefix, "drive_c")
            package = os.path.join(drive_c, "Velquarra Mod Manager")
            game = os.path.join(drive_c, "Games", "Velquarra")
            for folder in (package, game):
                shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(gui_run)
            os.makedirs(package)
            shutil.copy(args.exe, package)
            shutil.copytree(os.path.join(args.source, "examples", "game"), game)
            catalog = os.path.join(args.source, "examples", "catalog", "catalog.json")
            with open(os.path.join(package, "release-manifest.json"), "w") as f:
                json.dump({"catalogUrl": file_url(catalog)}, f)
            per_user = os.path.join(user_local, "vqmodmanager")
            shutil.rmtree(per_user, ignore_errors=True)
            os.makedirs(per_user)
            with open(os.path.join(per_user, "launcher-settings.json"), "w") as f:
                json.dump({"gameRoot": "C:\\Games\\Velquarra",
                           "downloadCache": "C:\\Velquarra Mod Manager\\downloads"}, f)
            exit_file = os.path.join(gui_run, "window-exit-code.txt")
            gui_env = dict(env, VQMODMANAGER_LAUNCHER_POWERSHELL=windows_path(args.recorder),
                           VQ_RECORD_PROGRAM=windows_path(pwsh), VQ_RECORD_EXIT=windows_path(exit_file))
            # Files, not pipes: the window's process keeps wine's copies of
            # the launcher's streams open for as long as it runs.
            launcher_out = os.path.join(gui_run, "launcher.out")
            with open(launcher_out, "wb") as out:
                launcher = subprocess.run([loader, os.path.join(package, os.path.basename(args.exe)), "gui"],
                                          env=gui_env, stdin=subprocess.DEVNULL, stdout=out,
                                          stderr=subprocess.STDOUT, timeout=60)
            notes = ["launcher exit %d %s" % (launcher.returncode, open(launcher_out, errors="replace").read())]

            def bootstrap_log():
                support = os.path.join(per_user, "support")
                texts = []
                for name in sorted(os.listdir(support)) if os.path.isdir(support) else []:
                    texts.append("%s:\n%s" % (name, open(os.path.join(support, name), errors="replace").read()))
                return "\n".join(texts)

            if launcher.returncode != 0:
                return False, "\n".join(notes)
            try:
                window = find_window(env, "^" + re.escape(TITLE), timeout=90)
            except (Failed, subprocess.TimeoutExpired) as error:
                return False, "no window: %s\n%s" % (error, bootstrap_log())
            # The first refresh is over when the status line shows its readiness text.
            deadline = time.monotonic() + 60
            status = None
            while status is None:
                probe = subprocess.run([loader, args.probe, "texts", TITLE], env=env,
                                       capture_output=True, text=True, errors="replace", timeout=60)
                texts = [line.split("\t", 1)[-1] for line in probe.stdout.splitlines()]
                status = next((t for t in texts if re.match(r"^(Ready to launch|Launch blocked by \d+ issue\(s\)\.)", t)), None)
                if status is None and time.monotonic() > deadline:
                    return False, "the first refresh did not end:\n%s\n%s" % (probe.stdout, bootstrap_log())
                if status is None:
                    time.sleep(0.2)
            log = next((t for t in texts if "Refresh state..." in t), "")
            if "Error" in texts or "Error report saved" in log:
                return False, "the refresh failed:\n" + log.replace("\\n", "\n")
            picture = os.path.join(work, "window.png")
            xdotool(env, "windowactivate", "--sync", window)
            save_picture(env, picture, window)
            print("picture of the window: %s (status: %s)" % (picture, status))
            subprocess.run([loader, args.probe, "close", TITLE], env=env, capture_output=True, timeout=60)
            deadline = time.monotonic() + 60
            while not os.path.exists(exit_file):
                if time.monotonic() > deadline:
                    return False, "the window process did not end after its window was closed"
                time.sleep(0.05)
            code = open(exit_file).read().strip()
            if code != "0":
                return False, "the window process ended with %s\n%s" % (code, bootstrap_log())
            return True, bootstrap_log()

        ok, output = run_once_retrying("gui", gui)
        record("vqmodmanager.exe gui on the example game: window, first refresh, picture, exit 0", ok,
               output)
    except (Failed, subprocess.SubprocessError, OSError) as error:
        record("window-wine set-up", False, str(error))
    finally:
        session.stop()
    passed = sum(1 for r in results if r)
    failed = len(results) - passed
    print("window-wine: %.0f s" % (time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


def decimal_separator(env, pwsh, run, extra):
    """The decimal separator PowerShell under wine has in that locale."""
    out = os.path.join(run, "culture.log")
    command = [env["WINELOADER"], pwsh, "-NoProfile", "-NonInteractive", "-Command",
               # Split so that the command line echoed in the log never matches.
               "Write-Output ('deci' + 'mal=' + (1.5).ToString().Substring(1, 1))"]
    subprocess.run(["script", "-q", "-e", "-c", shlex.join(command), out], env=dict(env, **extra),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    match = re.search(r"decimal=(.)", strip_console(open(out, errors="replace").read())) if os.path.exists(out) else None
    return match.group(1) if match else None


if __name__ == "__main__":
    sys.exit(main())
