#!/usr/bin/env python3
"""Runs the command-line cases in tests/cli/cases/ against a built executable.

  run_cases.py --exe PATH [--launcher WRAPPER] [--filter TEXT] [--keep]

Each *.json file under cases/ holds {"cases": [...]}; a case is an object:

  name        text shown in the results
  args        the words after the program name
  files       {relative path: text} written under a fresh root folder first;
              a value {"hex": "..."} gives raw bytes instead of text
  dirs        [relative path] folders created under the root
  tree        a repository folder copied into the root first
  status      the expected exit status
  stdout      the exact expected standard output (text, or a list of lines
              that each end in LF); "stdout_file" names a file in cases/
              holding it instead
  stderr      the exact expected standard error (same forms)
  after       {relative path: text, {"hex": ...} or null}: exact file contents
              afterwards (null: nothing may be there)
  closed_stdout  true: standard output is a pipe whose reader has gone
  closed_stderr  the same for standard error
  program_name   {"hex": "..."}: the program's own name as the program sees
              it (POSIX only; the executable run is still --exe)
  only        "posix" or "windows": run the case on that build only

An argument may also be {"hex": "..."}: raw bytes (POSIX only). A case with
status 101 and no stderr expectation must still write a diagnostic there.

Placeholders in args: {root} (the root folder as the program sees it),
{sep} (its path separator) and {root_url} (the root as a file:// URL). In
stdout and stderr {root}, {sep} and {root_url} stand for their JSON string
forms, since both streams carry JSON; there {not_found} also stands for the
system's text of a missing file, and {unix_seconds} for the wall clock's whole
seconds at any moment of the run. The program runs with the root as its
working folder. A Windows executable (name ending in .exe) is given Windows
paths, so the same cases serve both builds.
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


def windows_path(path):
    # Wine maps the whole Unix file system to the drive Z:.
    return "Z:" + str(path).replace("/", "\\")


def json_inner(text):
    return json.dumps(text, ensure_ascii=False)[1:-1]


def expand(text, values):
    for key, value in values.items():
        text = text.replace("{" + key + "}", value)
    return text


def expected_text(case, key):
    if key + "_file" in case:
        return (HERE / "cases" / case[key + "_file"]).read_bytes().decode("utf-8")
    value = case.get(key, "")
    if isinstance(value, list):
        return "".join(line + "\n" for line in value)
    return value


def file_bytes(value):
    if isinstance(value, dict):
        return bytes.fromhex(value["hex"])
    return value.encode("utf-8")


def show(data):
    return data.decode("utf-8", "replace")


def run_case(case, exe, launcher, windows, keep):
    root = pathlib.Path(tempfile.mkdtemp(prefix="vq-cli-case-"))
    try:
        if "tree" in case:
            shutil.copytree(REPO / case["tree"], root, dirs_exist_ok=True)
        for rel in case.get("dirs", []):
            (root / rel).mkdir(parents=True, exist_ok=True)
        for rel, text in case.get("files", {}).items():
            target = root / rel
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(file_bytes(text))

        root_arg = windows_path(root) if windows else str(root)
        sep = "\\" if windows else "/"
        root_url = ("file:///" + root_arg.replace("\\", "/")) if windows else "file://" + root_arg
        arg_values = {"root": root_arg, "sep": sep, "root_url": root_url}
        # Windows words the message its own way (wine says "File not found.").
        not_found = (["The system cannot find the file specified. (os error 2)",
                      "File not found. (os error 2)"] if windows
                     else ["No such file or directory (os error 2)"])
        json_variants = [{"root": json_inner(root_arg), "sep": json_inner(sep),
                          "root_url": json_inner(root_url), "not_found": json_inner(text)}
                         for text in not_found]
        args = [bytes.fromhex(a["hex"]) if isinstance(a, dict) else expand(a, arg_values)
                for a in case["args"]]
        command = ([launcher] if launcher else []) + [exe] + args
        executable = None
        if "program_name" in case:
            executable = exe
            command = [bytes.fromhex(case["program_name"]["hex"])] + args

        def closed_pipe():
            reader, writer = os.pipe()
            os.close(reader)
            return writer

        stdout_target = closed_pipe() if case.get("closed_stdout") else subprocess.PIPE
        stderr_target = closed_pipe() if case.get("closed_stderr") else subprocess.PIPE
        started = int(time.time())
        try:
            proc = launched.run(command, bool(launcher), case["name"], executable=executable,
                                cwd=root, stdin=subprocess.DEVNULL, stdout=stdout_target,
                                stderr=stderr_target, timeout=120)
        finally:
            for target in (stdout_target, stderr_target):
                if target is not subprocess.PIPE:
                    os.close(target)
        seconds = [str(t) for t in range(started, int(time.time()) + 1)]
        out = proc.stdout if proc.stdout is not None else b""
        err = proc.stderr if proc.stderr is not None else b""

        problems = []
        if proc.returncode != case["status"]:
            problems.append("exit status %d, expected %d" % (proc.returncode, case["status"]))
        def check(stream, got):
            wants = [expand(expected_text(case, stream), dict(values, unix_seconds=t))
                     .encode("utf-8") for values in json_variants for t in seconds]
            if got not in wants:
                problems.append("%s differs:\n--- got\n%s\n--- expected\n%s"
                                % (stream, show(got), show(wants[0])))

        if not case.get("closed_stdout"):
            check("stdout", out)
        if case.get("closed_stderr"):
            pass
        elif "stderr" in case or "stderr_file" in case:
            check("stderr", err)
        elif case["status"] == 101 and not err:
            problems.append("no diagnostic on stderr")
        for rel, text in case.get("after", {}).items():
            target = root / rel
            if text is None:
                if os.path.lexists(target):
                    problems.append("%s exists, expected nothing there" % rel)
            elif not target.is_file():
                problems.append("%s is missing" % rel)
            else:
                got = target.read_bytes()
                want = file_bytes(text)
                if got != want:
                    problems.append("%s holds %r, expected %r" % (rel, got, want))
        return problems, root
    finally:
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--filter", default="")
    parser.add_argument("--keep", action="store_true", help="keep the root folders")
    options = parser.parse_args()

    exe = os.path.abspath(options.exe)
    windows = exe.lower().endswith(".exe")
    failures = 0
    total = 0
    for case_file in sorted((HERE / "cases").glob("*.json")):
        cases = json.loads(case_file.read_text(encoding="utf-8"))["cases"]
        for case in cases:
            name = "%s: %s" % (case_file.stem, case["name"])
            if options.filter and options.filter not in name:
                continue
            if case.get("only") and case["only"] != ("windows" if windows else "posix"):
                continue
            total += 1
            problems, root = run_case(case, exe, options.launcher, windows, options.keep)
            if problems:
                failures += 1
                print("FAIL %s" % name)
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
                if options.keep:
                    print("  root: %s" % root)
            else:
                print("ok   %s" % name)
    print("%d of %d cases passed" % (total - failures, total))
    return 1 if failures or total == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
