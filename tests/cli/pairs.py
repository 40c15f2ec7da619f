"""Starts commands at the same moment, for the race tests."""

import subprocess

import launched


def run_together(commands, under_launcher, timeout=300):
    """Starts every command at once and returns (status, stdout, stderr) each.

    A run that the launcher never started (launched.never_started) is started
    again alone, after the others.
    """
    procs = [subprocess.Popen(words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for words in commands]
    results = []
    for proc in procs:
        out, err = proc.communicate(timeout=timeout)
        results.append((proc.returncode, out, err))
    for index, (status, out, err) in enumerate(results):
        if under_launcher and launched.never_started(status, out, err):
            print("note: %s ended silently with status 1 under the launcher, run again"
                  % " ".join(commands[index]))
            again = launched.run(commands[index], True, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=timeout)
            results[index] = (again.returncode, again.stdout, again.stderr)
    return results
