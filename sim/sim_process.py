"""What the simulated printers share as processes: starting while a predecessor still frees
its sockets, detaching from the caller, recording their PID, telling whether a recorded
PID still names the program that wrote it, and ending it only then; a command line that
Ctrl-C interrupts ends quietly."""

import os
import signal
import sys
import time


def start_with_retries(make, tries=600, pause=0.1):
    """make() until it stops raising OSError (a socket still held by a printer that is
    ending); None when every try failed."""
    for _ in range(tries):
        try:
            return make()
        except OSError:
            time.sleep(pause)
    return None


def detach(daemon, pidfile):
    """With daemon, continues in a detached grandchild (the caller's process returns False
    and should exit); writes the running process's PID to pidfile when given. True in the
    process that goes on running the printer."""
    if daemon:
        if os.fork():
            return False
        os.setsid()
        if os.fork():
            os._exit(0)
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
    if pidfile:
        with open(pidfile, "w") as f:
            f.write(str(os.getpid()))
    return True


def runs_program(pid, name):
    """Whether process pid still runs the program or script name (the file name of its
    program or of the script its interpreter runs): a PID read from a file may since have
    gone to another program, which must not be ended."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            args = f.read().split(b"\0")
    except OSError:
        return False
    return any(os.path.basename(a.decode(errors="replace")) == name for a in args[:2])


def end_recorded(pidfile, name):
    """Ends (SIGTERM) the process whose PID pidfile records while it still runs the program
    or script name (runs_program), and removes pidfile; a missing or unreadable file ends
    nothing."""
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
        if runs_program(pid, name):
            os.kill(pid, signal.SIGTERM)
        os.unlink(pidfile)
    except (OSError, ValueError):
        pass


def run_main(main):
    """Exits with main()'s status. Interrupted (Ctrl-C), it ends with status 130 and no
    traceback: the script or person that started it says what was interrupted."""
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
