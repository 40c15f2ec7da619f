"""Starts commands at the same moment, for the race tests."""

import subprocess


def run_together(commands, launched, timeout=300):
    """Starts every command at once and returns (status, stdout, stderr) each.

    Under an emulator (launched), a program that ends with status 1 and
    prints nothing never ran: the executable always reports a status 1 on
    standard error. That run alone is started once more, after the others.
    """
    procs = [subprocess.Popen(words, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for words in commands]
    results = []
    for proc in procs:
        out, err = proc.communicate(timeout=timeout)
        results.append((proc.returncode, out, err))
    for index, (status, out, err) in enumerate(results):
        if launched and status == 1 and not out and not err:
            print("note: %s ended silently with status 1 under the launcher, run again"
                  % " ".join(commands[index]))
            again = subprocess.run(commands[index], stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=timeout)
            results[index] = (again.returncode, again.stdout, again.stderr)
    return results
