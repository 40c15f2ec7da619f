#!/usr/bin/env python3
"""Runs the window launcher's cases against the Windows build under wine.

  launcher_cases.py --exe PATH --fake PATH --launcher WRAPPER [--filter TEXT] [--keep]

Each case copies the executable into a folder with spaces in its name and
starts it through the fake PowerShell's runner mode (wine gives every
program it starts from Linux its own LOCALAPPDATA, so the runner sets or
removes the variables the case names). VQMODMANAGER_LAUNCHER_POWERSHELL
names the fake, itself in a folder with spaces; the fake records its command
line, arguments, working folder and the two variables the launcher sets,
prints two lines to each stream, sleeps and exits with the code it is told.
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import launched

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent.parent
SCRIPT_BYTES = (REPO / "gui" / "VelquarraModManager.ps1").read_bytes()
SCRIPT_NAME = "VelquarraModManager.embedded.ps1"
FAKE_OUT = b"fake out 1\r\nfake out 2\r\n"
FAKE_ERR = b"fake err 1\r\nfake err 2\r\n"
# Both streams of the fake, in the order it wrote them.
FAKE_BOTH = b"fake out 1\r\nfake err 1\r\nfake out 2\r\nfake err 2\r\n"


def win(path):
    # Wine maps the whole Unix file system to the drive Z:.
    return "Z:" + str(path).replace("/", "\\")


def unix(windows_path):
    assert windows_path[:2].upper() == "Z:", windows_path
    return pathlib.Path(windows_path[2:].replace("\\", "/"))


class Setup:
    def __init__(self, options, root):
        self.options = options
        self.root = root
        self.exe_dir = root / "Game Dir"
        self.exe = self.exe_dir / "vqmodmanager.exe"
        self.fake = root / "Power Shell" / "fake powershell.exe"
        self.cwd = root / "cwd"
        self.local = root / "Local App Data"
        self.temp = root / "temp"
        self.record = root / "record.json"
        for folder in (self.exe_dir, self.fake.parent, self.cwd, self.temp):
            folder.mkdir(parents=True)
        shutil.copyfile(options.exe, self.exe)
        shutil.copyfile(options.fake, self.fake)
        # Wine's own temporary folder is inside its prefix; the cases' is here.
        self.env = {"LOCALAPPDATA": win(self.local), "TMP": win(self.temp),
                    "TEMP": win(self.temp),
                    "VQMODMANAGER_LAUNCHER_POWERSHELL": win(self.fake),
                    "VQ_FAKE_RECORD": win(self.record), "VQ_FAKE_SLEEP_MS": "0",
                    "VQ_FAKE_EXIT": "0"}

    def user_folder(self):
        base = self.env.get("LOCALAPPDATA")
        if base is None:
            return self.temp / "vqmodmanager"
        if base == "":
            return self.cwd / "vqmodmanager"
        return unix(base) / "vqmodmanager"

    def script(self):
        return self.user_folder() / "runtime" / SCRIPT_NAME

    def command(self, args):
        settings = [("-" + name) if value is None else "%s=%s" % (name, value)
                    for name, value in self.env.items()]
        launcher = [self.options.launcher] if self.options.launcher else []
        return (launcher + [str(self.fake), "--run"] + settings + ["--", win(self.exe)]
                + list(args))

    def run(self, args):
        return launched.run(self.command(args), True, "launcher " + " ".join(args), cwd=self.cwd,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120)

    def wait_done(self, seconds=60):
        deadline = time.time() + seconds
        done = pathlib.Path(str(self.record) + ".done")
        while time.time() < deadline:
            if done.exists():
                return True
            time.sleep(0.1)
        return False

    def recorded(self):
        return json.loads(self.record.read_text(encoding="utf-8"))

    def expected_argv(self, self_test):
        words = ["-NoProfile", "-ExecutionPolicy", "Bypass", "-STA", "-File", win(self.script()),
                 "-ManagerExe", win(self.exe), "-ManagerVersion", "0.1.24"]
        return words + (["-SelfTest"] if self_test else [])


class Problems(list):
    def expect(self, what, got, want):
        if got != want:
            self.append("%s: got %r, expected %r" % (what, got, want))


def check_child(problems, setup, self_test):
    record = setup.recorded()
    problems.expect("arguments", record["argv"][1:], setup.expected_argv(self_test))
    # The program is quoted whole: its folder has a space in its name.
    problems.expect("program token", record["commandLine"].split('" ', 1)[0] + '"',
                    '"%s"' % win(setup.fake))
    problems.expect("working folder", record["cwd"].rstrip("\\"), win(setup.exe_dir))
    problems.expect("VQMODMANAGER_EXE", record["VQMODMANAGER_EXE"], win(setup.exe))
    problems.expect("VQMODMANAGER_PACKAGE_DIR", record["VQMODMANAGER_PACKAGE_DIR"],
                    win(setup.exe_dir))
    problems.expect("script file", setup.script().read_bytes() if setup.script().is_file()
                    else None, SCRIPT_BYTES)


def check_gui_log(problems, setup, started, ended):
    logs = sorted((setup.user_folder() / "support").glob("launcher-bootstrap-*.log"))
    if len(logs) != 1:
        problems.append("bootstrap logs: %r" % logs)
        return
    seconds = int(logs[0].name[len("launcher-bootstrap-"):-len(".log")])
    if not started - 1 <= seconds <= ended + 1:
        problems.append("log named %s, run between %d and %d" % (logs[0].name, started, ended))
    problems.expect("bootstrap log", logs[0].read_bytes(), FAKE_BOTH)


def case_gui_arguments(setup, problems, args, local):
    """gui, no arguments and gui with extra words all open the window"""
    setup.env["LOCALAPPDATA"] = local(setup)
    # Stale values of the two variables (one named in other letter case) are replaced.
    setup.env["VQMODMANAGER_EXE"] = "stale"
    setup.env["vqmodmanager_package_dir"] = "stale"
    started = int(time.time())
    proc = setup.run(args)
    problems.expect("status", proc.returncode, 0)
    problems.expect("stdout", proc.stdout, b"")
    problems.expect("stderr", proc.stderr, b"")
    if not setup.wait_done():
        problems.append("the fake never finished")
        return
    check_child(problems, setup, self_test=False)
    script_argument = setup.recorded()["argv"][6]
    # An empty LOCALAPPDATA gives a relative folder; PowerShell, which starts
    # in the package folder, must still get a path that names the file.
    if not (len(script_argument) > 2 and script_argument[1:3] == ":\\"):
        problems.append("script path is not absolute: %r" % script_argument)
    check_gui_log(problems, setup, started, int(time.time()))


def case_gui_returns_at_once(setup, problems):
    """gui returns before the window ends and keeps no handle to the caller's output"""
    setup.env["VQ_FAKE_SLEEP_MS"] = "20000"
    for _ in range(launched.STARTS):
        began = time.time()
        # Standard error into a file: under wine the window's process keeps
        # the caller's standard error, and a pipe would not end before it.
        with tempfile.TemporaryFile() as errors:
            proc = subprocess.Popen(setup.command(["gui"]), cwd=setup.cwd,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=errors)
            out = proc.stdout.read()  # returns at the end of the output: every writer closed it
            closed_after = time.time() - began
            status = proc.wait(timeout=120)
            errors.seek(0)
            err = errors.read()
        if not launched.never_started(status, out, err):
            break
        print("note: silent status 1 under the launcher, run again")
    problems.expect("status", status, 0)
    problems.expect("stdout", out, b"")
    problems.expect("stderr", err, b"")
    # The fake marks its end before it exits, so a marker already there means
    # the output stayed open for as long as the window ran.
    if pathlib.Path(str(setup.record) + ".done").exists():
        problems.append("standard output stayed open until the window ended (%.1f s)"
                        % closed_after)
    if not setup.wait_done():
        problems.append("the fake never finished")
        return
    check_gui_log(problems, setup, int(began), int(time.time()))


def case_self_test_passes(setup, problems):
    """launcher-self-test passes the script's output through and its exit 0"""
    proc = setup.run(["launcher-self-test", "extra"])
    problems.expect("status", proc.returncode, 0)
    problems.expect("stdout", proc.stdout, FAKE_OUT)
    problems.expect("stderr", proc.stderr, FAKE_ERR)
    check_child(problems, setup, self_test=True)
    if (setup.user_folder() / "support").is_dir() and any(
            (setup.user_folder() / "support").iterdir()):
        problems.append("the self-test wrote a bootstrap log")


def self_test_failure(exit_value, shown):
    def case(setup, problems):
        setup.env["VQ_FAKE_EXIT"] = exit_value
        proc = setup.run(["launcher-self-test"])
        problems.expect("status", proc.returncode, 1)
        problems.expect("stdout", proc.stdout, FAKE_OUT)
        if not proc.stderr.startswith(FAKE_ERR):
            problems.append("stderr does not start with the script's: %r" % proc.stderr)
            return
        report = json.loads(proc.stderr[len(FAKE_ERR):])
        problems.expect("code", report.get("code"), "invalid-argument")
        problems.expect("message", report.get("message"),
                        "launcher self-test failed with exit code %s" % shown)
    case.__doc__ = "a self-test exit code of %s is reported as %s" % (exit_value, shown)
    return case


def missing_program(args):
    def case(setup, problems):
        setup.env["VQMODMANAGER_LAUNCHER_POWERSHELL"] = win(setup.root / "nowhere" / "pwsh.exe")
        proc = setup.run(args)
        problems.expect("status", proc.returncode, 1)
        problems.expect("stdout", proc.stdout, b"")
        try:
            report = json.loads(proc.stderr)
        except ValueError:
            problems.append("stderr is not one report: %r" % proc.stderr)
            return
        problems.expect("path", report.get("path"), win(setup.script()))
        problems.expect("message prefix", report.get("message", "")[:len(win(setup.script())) + 2],
                        win(setup.script()) + ": ")
        problems.expect("script file", setup.script().read_bytes(), SCRIPT_BYTES)
        if setup.record.exists():
            problems.append("something was started")
    case.__doc__ = "%s with a program that does not exist fails naming the script" % args[0]
    return case


def script_on_disk(content, rewritten):
    def case(setup, problems):
        script = setup.script()
        script.parent.mkdir(parents=True)
        script.write_bytes(content)
        old = time.time() - 86400 * 3
        os.utime(script, (old, old))
        proc = setup.run(["gui"])
        problems.expect("status", proc.returncode, 0)
        setup.wait_done()
        problems.expect("script file", script.read_bytes(), SCRIPT_BYTES)
        problems.expect("rewritten", abs(script.stat().st_mtime - old) > 1, rewritten)
    case.__doc__ = ("a script file that differs is rewritten" if rewritten
                    else "a script file with the same bytes is left alone")
    return case


def gui_case(args, local, label):
    def case(setup, problems):
        case_gui_arguments(setup, problems, args, local)
    case.__doc__ = "%s with LOCALAPPDATA %s" % (" ".join(args) or "no arguments", label)
    return case


CASES = [
    gui_case(["gui"], lambda s: win(s.local), "with spaces"),
    gui_case([], lambda s: win(s.local), "with spaces"),
    gui_case(["gui", "extra", "words"], lambda s: win(s.local), "with spaces"),
    gui_case(["gui"], lambda s: None, "absent (the temporary folder)"),
    gui_case(["gui"], lambda s: "", "present but empty (the current folder)"),
    case_gui_returns_at_once,
    case_self_test_passes,
    self_test_failure("1", "1"),
    self_test_failure("4294967295", "-1"),
    self_test_failure("2147483648", "-2147483648"),
    missing_program(["gui"]),
    missing_program(["launcher-self-test"]),
    script_on_disk(SCRIPT_BYTES, False),
    script_on_disk(SCRIPT_BYTES[:-1] + b"X", True),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--fake", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--filter", default="")
    parser.add_argument("--keep", action="store_true", help="keep the root folders")
    options = parser.parse_args()
    failures = 0
    total = 0
    for case in CASES:
        name = case.__doc__.strip().splitlines()[0]
        if options.filter and options.filter not in name:
            continue
        total += 1
        root = pathlib.Path(tempfile.mkdtemp(prefix="vq-launcher-case-"))
        problems = Problems()
        try:
            case(Setup(options, root), problems)
        except Exception as error:  # a broken expectation is one failed case
            problems.append("%s: %s" % (type(error).__name__, error))
        finally:
            if not options.keep:
                shutil.rmtree(root, ignore_errors=True)
        if problems:
            failures += 1
            print("FAIL %s" % name)
            for problem in problems:
                print("  " + problem)
            if options.keep:
                print("  root: %s" % root)
        else:
            print("ok   %s" % name)
    print("%d of %d cases passed" % (total - failures, total))
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
