"""Runs the executable for the case runners, and starts it again when the
emulator (wine, the launcher of the Windows build) silently failed to start it.

Every status 1 of the executable comes with an error report on standard
error, so a run that ends with status 1 and prints nothing at all never ran:
wine does that now and then under load. Such a run is started again, up to
STARTS times in all; a status 1 that says anything is the executable's own
and stands.
"""

import subprocess

STARTS = 3


def never_started(status, out, err):
    """Whether a run under the launcher ended as wine's failed starts do."""
    return status == 1 and not out and not err


def run(command, launched, name=None, **options):
    """subprocess.run(command, **options), started again while `launched` and
    the run never started. Only a run whose two streams are captured can be
    told from one that failed quietly: any other is run once."""
    captured = options.get("capture_output") or (
        options.get("stdout") is subprocess.PIPE and options.get("stderr") is subprocess.PIPE)
    proc = subprocess.run(command, **options)
    for _ in range(STARTS - 1):
        if not (launched and captured and never_started(proc.returncode, proc.stdout,
                                                        proc.stderr)):
            break
        print("note %s: silent status 1 under the launcher, run again"
              % (name or " ".join(str(word) for word in command)))
        proc = subprocess.run(command, **options)
    return proc
