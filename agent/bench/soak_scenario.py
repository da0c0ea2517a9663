"""The printers' side of the agent's soak (agent/bench/run-soak): what happens at the
simulated printers while the agent runs. From its start on, each minute one printer in turn
is switched off for part of the minute (its simulator stopped; the job-language printer
silent) and then on again; every few seconds one of the printers that are on changes its
status (not in the 75 s after it came back, so that its status then is the one it came back
with) (a control-protocol printer reports it at once, an SNMP printer sends a trap or
leaves it to the agent's polls, the job-language printer reports it on its port); and jobs
come to the control-protocol printers and move through their states. Every change is
written down with the wall-clock time it was made (printers.jsonl), so the report can ask
whether the agent delivered it."""
import json
import os
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "sim", "dqtp"))
sys.path.insert(0, os.path.join(ROOT, "sim", "snmp"))
import dqtp_printer  # noqa: E402
import printer_agent  # noqa: E402

CHANGE_EVERY_S = 5        # one status change of some printer
MINUTE_S = 60
OFF_AT_S, OFF_FOR_S = 8, 25  # within each minute
# A printer that came back keeps that status this long: longer than the agent's poll of a
# printer whose status it does not know (every 60 s) and its read.
QUIET_AFTER_ON_S = 75
JOB_STEP_EVERY_S = 6      # a job at a control-protocol printer moves on

# The status cycles: consecutive changes of one printer always differ. The control-protocol
# printer's codes leave out the ones that empty its job list.
DQTP_CODES = [(10001, 1), (40010, 0), (10023, 1), (40030, 1)]
SNMP_CODES = [10001, 10023, 15001, 30090]
XKD_CODES = [(10001, True), (40021, False), (10023, True), (40010, True)]


def now_ms():
    return time.time() * 1000.0


class Records:
    """printers.jsonl: one JSON object per line, "t" the wall clock in milliseconds."""

    def __init__(self, path):
        self.file = open(path, "a")
        self.lock = threading.Lock()

    def write(self, event, t=None, **fields):
        line = dict(t=now_ms() if t is None else t, ev=event, **fields)
        with self.lock:
            self.file.write(json.dumps(line) + "\n")
            self.file.flush()


def control(address, command, tries=3):
    """A control command to a simulator; its answer, or None."""
    for _ in range(tries):
        try:
            return dqtp_printer.control(address, command)
        except (OSError, ValueError):
            time.sleep(0.5)
    return None


class SoakPrinter:
    """One printer of the soak: its name, kind, address, spooler names and how it is changed
    and switched off. kind: snmp (an snmpd of its own), dqtp (a simulator process), xkd (the
    job-language printer on LPT1)."""

    def __init__(self, name, kind, address, spooler="", port=""):
        self.name, self.kind, self.address, self.spooler, self.port = name, kind, address, spooler, port
        self.snmpd = None           # run_with_snmpd.Agent
        self.pid = None             # a function giving the simulator's PID
        self.control_address = address
        self.changes = 0
        self.code = None            # the status it has now
        self.on = True
        self.on_since = 0.0         # time.time() when it last came back

    def spec(self):
        """Its item of ZP_SOAK_PRINTERS."""
        address = self.address + (":161" if self.kind == "snmp" else "")
        return "|".join([self.name, self.kind, address, self.spooler, self.port])

    def next_change(self):
        n = self.changes
        self.changes += 1
        if self.kind == "dqtp":
            return DQTP_CODES[(n + 1) % len(DQTP_CODES)]
        if self.kind == "snmp":
            return SNMP_CODES[(n + 1) % len(SNMP_CODES)]
        return XKD_CODES[(n + 1) % len(XKD_CODES)]

    def set_status(self, records, first=False):
        """Changes its status (the first call sets the status it starts with)."""
        if first:
            self.changes = -1
        value = self.next_change()
        t = now_ms()
        how = "event"
        if self.kind == "dqtp":
            code, online = value
            answer = control(self.control_address, {"cmd": "status", "code": code, "online": online,
                                                    "errors": [] if code < 20000 else [code]})
        elif self.kind == "xkd":
            code, online = value
            answer = control(self.control_address, {"cmd": "status", "code": code, "online": online,
                                                    "display": "READY" if online else "OFFLINE"})
        else:
            code = value
            answer = {"ok": self.snmpd.set(printer_agent.STATUS_CODE, "integer", code) == "ok"}
            # Every other change is sent as a trap from the printer's address; the others
            # only the agent's polls find.
            how = "poll"
            if not first and self.changes % 2 == 0:
                how = "trap"
                answer = {"ok": self.send_trap(code)}
        ok = bool(answer and answer.get("ok"))
        self.code = code if ok else self.code
        records.write("initial" if first else "change", t=t, printer=self.name, kind=self.kind,
                      code=code, how=how, ok=ok)
        return ok

    def send_trap(self, code):
        run = subprocess.run(["snmptrap", "-v", "1", "-c", "public", "-M", "/dev/null", "-m", "",
                              "--clientaddr=" + self.address, "127.0.0.1:162",
                              printer_agent.PRIVATE_MIB, self.address, "6", "1", "",
                              printer_agent.STATUS_CODE, "i", str(code),
                              ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0", "i", "3"],
                             capture_output=True, text=True, timeout=10)
        return run.returncode == 0

    def switch(self, on):
        if self.kind == "xkd":
            control(self.control_address, {"cmd": "silent", "on": not on})
        elif self.kind == "snmp":
            os.killpg(self.snmpd.process.pid, signal.SIGCONT if on else signal.SIGSTOP)
        else:
            os.kill(self.pid(), signal.SIGCONT if on else signal.SIGSTOP)
        self.on = on
        if on:
            self.on_since = time.time()


class Scenario:
    """Runs on a thread of its own from start() until stop(); tell(text) reaches the
    soak's driver ("off NAME", "on NAME")."""

    def __init__(self, printers, records, tell):
        self.printers, self.records, self.tell = printers, records, tell
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.jobs = []  # [printer, job, steps done]
        self.job_serial = 0

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=60)
        for p in self.printers:
            if not p.on:
                p.switch(True)
                self.records.write("on", printer=p.name, code=p.code)

    def run(self):
        start = time.time()
        next_change, next_job = start + 2, start + 3
        turn = 0
        minute = -1
        while not self.stopping.wait(0.1):
            now = time.time()
            m, within = divmod(now - start, MINUTE_S)
            m = int(m)
            if m != minute and within >= OFF_AT_S:
                minute = m
                off = self.printers[m % len(self.printers)]
                off.switch(False)
                self.records.write("off", printer=off.name, kind=off.kind)
                self.tell("off " + off.name)
            for p in self.printers:
                if not p.on and within >= OFF_AT_S + OFF_FOR_S:
                    p.switch(True)
                    self.records.write("on", printer=p.name, kind=p.kind, code=p.code)
                    self.tell("on " + p.name)
            if now >= next_change:
                next_change += CHANGE_EVERY_S
                for _ in range(len(self.printers)):
                    p = self.printers[turn % len(self.printers)]
                    turn += 1
                    if p.on and now - p.on_since >= QUIET_AFTER_ON_S:
                        p.set_status(self.records)
                        break
            if now >= next_job:
                next_job += JOB_STEP_EVERY_S
                self.job_step()

    def job_step(self):
        """A job is added to a control-protocol printer that is on, then printed (7), ended
        (9, printed) and removed, one step at a time."""
        for j in self.jobs:
            p, job, steps = j
            if not p.on:
                continue
            step = [{"cmd": "job_state", "job": job, "state": 7},
                    {"cmd": "job_state", "job": job, "state": 9, "reason": 21},
                    {"cmd": "remove_job", "job": job}][steps]
            control(p.control_address, step)
            j[2] += 1
            self.records.write("job", printer=p.name, job=job, step=step["cmd"],
                               state=step.get("state", 0))
        self.jobs = [j for j in self.jobs if j[2] < 3]
        candidates = [p for p in self.printers if p.kind == "dqtp" and p.on]
        if candidates and len(self.jobs) < 3:
            self.job_serial += 1
            p = candidates[self.job_serial % len(candidates)]
            answer = control(p.control_address, {"cmd": "add_job", "name": "soak-%d" % self.job_serial,
                                                 "state": 4, "user": "soak"})
            if answer and answer.get("ok"):
                self.jobs.append([p, answer["job"], 0])
                self.records.write("job", printer=p.name, job=answer["job"], step="add_job", state=4)
