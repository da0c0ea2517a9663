#!/usr/bin/env python3
"""What a simulated printer's stop, and its start, end: the PID its file records only while
that PID still runs the printer's program (sim_process.runs_program); a PID that has gone to
another program is left running, and the stale file is removed."""
import os
import subprocess
import sys
import tempfile
import time
import unittest

SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, SIM)

from sim_process import runs_program  # noqa: E402


class StopTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.children = []

    def tearDown(self):
        for child in self.children:
            child.kill()
            child.wait()
        self.dir.cleanup()

    def start(self, *args):
        """A child running args, once its command line can be read."""
        child = subprocess.Popen(list(args), stdin=subprocess.DEVNULL)
        self.children.append(child)
        deadline = time.monotonic() + 60  # only says it hung
        while time.monotonic() < deadline:
            with open("/proc/%d/cmdline" % child.pid, "rb") as f:
                if f.read():
                    break
            time.sleep(0.05)
        return child

    def test_a_program_is_known_by_its_file_name_or_its_script(self):
        script = os.path.join(self.dir.name, "some_printer.py")
        with open(script, "w") as f:
            f.write("import time\ntime.sleep(60)\n")
        sleeper = self.start("sleep", "60")
        interpreted = self.start(sys.executable, script)
        cases = [(sleeper.pid, "sleep", True), (sleeper.pid, "snmpd", False),
                 (interpreted.pid, "some_printer.py", True),
                 (interpreted.pid, "xkd_printer.py", False), (2 ** 22 + 1, "sleep", False)]
        for pid, name, runs in cases:
            with self.subTest(pid=pid, name=name):
                self.assertEqual(runs_program(pid, name), runs)

    def test_the_job_language_printer_leaves_another_program_running(self):
        """Its stop, and its start, which first ends a printer left over from an earlier run
        with the same PID file."""
        xkd = os.path.join(SIM, "xkd", "xkd_printer.py")
        pidfile = os.path.join(self.dir.name, "printer.pid")
        stop = ["--stop", "--pidfile", pidfile]
        # A start on a pty that ends at once (its control channel on a free port).
        start = ["--pty", os.path.join(self.dir.name, "lpt1"), "--control", "127.0.0.1:0",
                 "--lifetime", "0", "--pidfile", pidfile]
        for name, args in [("stop", stop), ("start", start)]:
            with self.subTest(name):
                other = self.start("sleep", "60")
                with open(pidfile, "w") as f:
                    f.write(str(other.pid))
                subprocess.run([sys.executable, xkd] + args, check=True, timeout=30)
                self.assertIsNone(other.poll(), "the %s ended a program that is no printer" % name)
                if name == "stop":
                    self.assertFalse(os.path.exists(pidfile))


if __name__ == "__main__":
    unittest.main()
