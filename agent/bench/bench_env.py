"""What the agent's benchmark scripts (run-scale-benchmark, run-soak) share: a network
namespace of their own, the simulated printers they start and end by PID, the Wine test bed
and the load average they report."""
import os
import shutil
import signal
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "sim", "snmp"))
import run_with_snmpd  # noqa: E402,F401  (the scripts use it through this module)

ONLINE_OID = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0"
DQTP_PRINTER = os.path.join(ROOT, "sim", "dqtp", "dqtp_printer.py")
XKD_PRINTER = os.path.join(ROOT, "sim", "xkd", "xkd_printer.py")
XKD_CONTROL = "127.0.8.1:47546"
IN_NAMESPACE = "ZP_SCALE_IN_NAMESPACE"
WINE_EXEC = os.path.join(ROOT, "tools", "lib", "wine-exec")
TESTBED = os.path.join(ROOT, "tools", "lib", "wine-testbed")


def snmp_addresses(count):
    return ["127.0.%d.%d" % (3 + i // 250, 1 + i % 250) for i in range(count)]


def net_addresses(count):
    return ["127.0.%d.%d" % (9 + i // 250, 1 + i % 250) for i in range(count)]


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def serves_prefix(pid, prefix):
    """Whether the process (a wineserver, a Wine program) runs with this Wine prefix."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return ("WINEPREFIX=" + prefix).encode() in f.read().split(b"\0")
    except OSError:
        return False


def build_tree():
    return os.path.join(os.environ.get("ZP_BUILD_ROOT", os.path.join(ROOT, "build")), "x64")


def prefix_of(build):
    return os.path.join(build, "testbed", "prefix")


def testbed_processes(build):
    """The processes that run with this build's Wine prefix (a wineserver outside the
    namespace would hold the agent's sockets there)."""
    prefix = prefix_of(build)
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit() and int(name) != os.getpid() and serves_prefix(int(name), prefix):
            pids.append(int(name))
    return pids


def enter_own_network_namespace(script, fail):
    """Starts the script again in a network namespace of its own (with its loopback up),
    unless it runs in one already; returns only in the namespace. fail(step, detail) ends
    the script."""
    if os.environ.get(IN_NAMESPACE) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=10)
        return
    if not shutil.which("unshare"):
        fail("finding unshare", "install the util-linux package")
    env = dict(os.environ, **{IN_NAMESPACE: "1"})
    child = subprocess.Popen(["unshare", "-n", "--", sys.executable, os.path.abspath(script)] +
                             sys.argv[1:], env=env)
    # A signal to this process reaches the run in the namespace, which stops what it began.
    def forward(number, frame):
        if child.poll() is None:
            try:
                child.send_signal(number)
            except ProcessLookupError:
                pass
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)
    sys.exit(child.wait())


def testbed_log(build):
    return os.path.join(build, "testbed", "testbed.log")


def testbed_state(build, lines=40):
    """What the test bed shows after a failure: the last lines of its log (what Wine's
    programs and the system processes said) and the processes of its prefix now."""
    said = []
    try:
        with open(testbed_log(build), errors="replace") as f:
            tail = f.read().splitlines()[-lines:]
        said.append("the test bed's log (%s), its last %d lines:" % (testbed_log(build), len(tail)))
        said += ["  " + line for line in tail]
    except OSError as e:
        said.append("the test bed's log: %s" % e)
    running = []
    for pid in testbed_processes(build):
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except (OSError, IndexError):
            continue
        running.append("  %d %s %s" % (pid, state, command[:100]))
    said.append("processes of the test bed's prefix now:%s" % ("" if running else " none"))
    return "\n".join(said + running)


def start_testbed(build, fail):
    """The build's Wine test bed with the stand-in spooler installed. What the test bed's
    start said is shown whatever its outcome (a start that succeeded may still have had to
    end the prefix's processes with wineserver -k on its way). A step that fails ends the
    script through fail(step, detail), with what the step and the test bed said."""
    def run_step(step, command, timeout):
        try:
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            said = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout
            fail(step, "not done after %d s; it said:\n%s\n%s" % (timeout, (said or "").rstrip(),
                                                                 testbed_state(build)))
        if run.returncode != 0:
            fail(step, "status %d; it said:\n%s\n%s" % (run.returncode, run.stdout.rstrip(),
                                                       testbed_state(build)))
        return run.stdout

    said = run_step("starting the Wine test bed (%s start)" % TESTBED, [TESTBED, "start", build], 400)
    print("".join("   " + line + "\n" for line in said.splitlines()), end="", flush=True)
    run_step("installing the stand-in spooler (spooler_tool.exe install)",
             [WINE_EXEC, build, os.path.join(build, "bin", "spooler_tool.exe"), "install"], 120)


def stop_testbed(build):
    subprocess.run([TESTBED, "stop", build], capture_output=True, timeout=120)


class NetPrinters:
    """Simulated control-protocol printers, one process each, ended by their PID."""

    def __init__(self, workdir, addresses, lifetime=3600):
        self.workdir, self.addresses, self.pidfiles = workdir, addresses, []
        self.lifetime = lifetime

    def start(self):
        for n, address in enumerate(self.addresses):
            pidfile = os.path.join(self.workdir, "dqtp-%d.pid" % n)
            run = subprocess.run([sys.executable, DQTP_PRINTER, "--address", address,
                                  "--lifetime", str(self.lifetime), "--daemon",
                                  "--pidfile", pidfile],
                                 capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                raise RuntimeError("control-protocol printer at %s: %s" % (address, run.stderr))
            self.pidfiles.append(pidfile)

    def pid(self, n):
        with open(self.pidfiles[n]) as f:
            return int(f.read())

    def stop(self):
        for n in range(len(self.pidfiles)):
            try:
                os.kill(self.pid(n), signal.SIGCONT)  # a stopped printer ends only when resumed
                os.kill(self.pid(n), signal.SIGTERM)
            except (OSError, ValueError):
                pass


class LocalPrinter:
    """The simulated job-language printer on a pty, which the test bed's prefix maps to LPT1
    (BUILD/sim/xkd/lpt1), ended by its PID."""

    def __init__(self, workdir, build, lifetime=3600):
        self.link = os.path.join(build, "sim", "xkd", "lpt1")
        self.pidfile = os.path.join(workdir, "xkd.pid")
        self.lifetime = lifetime

    def start(self):
        os.makedirs(os.path.dirname(self.link), exist_ok=True)
        run = subprocess.run([sys.executable, XKD_PRINTER, "--model", "VLP-T80", "--pty", self.link,
                              "--control", XKD_CONTROL, "--lifetime", str(self.lifetime),
                              "--daemon", "--pidfile", self.pidfile],
                             capture_output=True, text=True, timeout=60)
        if run.returncode != 0:
            raise RuntimeError("job-language printer: %s" % run.stderr)

    def pid(self):
        with open(self.pidfile) as f:
            return int(f.read())

    def stop(self):
        try:
            os.kill(self.pid(), signal.SIGCONT)
            os.kill(self.pid(), signal.SIGTERM)
        except (OSError, ValueError):
            pass
