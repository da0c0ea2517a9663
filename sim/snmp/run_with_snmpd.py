#!/usr/bin/env python3
"""Runs a command (a test program, a benchmark) against a simulated network printer:
net-snmp's snmpd with a configuration of its own on 127.0.0.2 (a free port, never the
system's 127.0.0.1:161), serving the printer's objects through printer_agent.py.

    run_with_snmpd.py [--address ADDRESS] [--port PORT] [--timeout SECONDS] COMMAND...

--address puts the printer and its control channel on another loopback address, --port
gives snmpd a fixed port (161 for a printer that the agent reaches through a spooler port),
--timeout bounds the command (240 s unless given).
The command (for example wine-exec BUILD prog.exe) gets two environment variables:
ZP_SNMP_AGENT=ADDRESS:PORT, the simulated printer, and ZP_SNMP_CONTROL=ADDRESS:PORT,
its control channel: one UDP datagram per command, answered with "ok ..." or "error ...":

    set OID TYPE VALUE          change the printer's state
    trap COMMUNITY ENTERPRISE GENERIC SPECIFIC [OID TYPE VALUE]...
                                send a v1 trap with snmptrap from 127.0.0.2 to 127.0.0.1:162
    trap-from ADDRESS COMMUNITY ENTERPRISE GENERIC SPECIFIC [OID TYPE VALUE]...
                                the same trap sent from another loopback address
    job ADDRESS PORT HEX        send the bytes HEX as a job-notification datagram to
                                ADDRESS:PORT, from 127.0.0.2
    parse-errors                snmpd's count of undecodable messages (snmpInASNParseErrs)
    stop-agent                  stop snmpd (the printer goes silent)

snmpd is started and stopped by its own PID; every wait is bounded.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import printer_agent  # noqa: E402

ADDRESS = "127.0.0.2"
TEST_TIMEOUT = 240


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((ADDRESS, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def snmp_get(port, oid, address=ADDRESS):
    out = subprocess.run(["snmpget", "-v1", "-c", "public", "-On", "-Oqv", "-t", "1", "-r", "1",
                          "-M", "/dev/null", "-m", "", "%s:%d" % (address, port), oid],
                         capture_output=True, text=True, timeout=10)
    return out.returncode, out.stdout.strip()


class Agent:
    """snmpd serving one simulated printer's state on the same port of every address."""

    def __init__(self, workdir, addresses=None):
        # ADDRESS as it stands when the agent is made (snmp_printer.py sets it)
        self.workdir, self.process = workdir, None
        self.addresses = list(addresses) if addresses else [ADDRESS]
        self.port = free_udp_port()
        self.state = {printer_agent.PRINTER_MIB: os.path.join(workdir, "printer.json"),
                      printer_agent.PRIVATE_MIB: os.path.join(workdir, "private.json")}

    def start(self):
        for subtree, path in self.state.items():
            printer_agent.write_state(path, printer_agent.default_state(subtree))
        conf = os.path.join(self.workdir, "snmpd.conf")
        script = os.path.join(HERE, "printer_agent.py")
        with open(conf, "w") as f:
            f.write("rocommunity public 127.0.0.0/8\n")
            f.write("rwcommunity wren_guest 127.0.0.0/8\n")
            for subtree, path in self.state.items():
                f.write("pass_persist %s %s %s %s\n" % (subtree, sys.executable, script, path))
        env = dict(os.environ, SNMP_PERSISTENT_DIR=self.workdir)
        self.process = subprocess.Popen(
            ["snmpd", "-f", "-Lf", os.path.join(self.workdir, "snmpd.log"), "-C", "-c", conf,
             "-M", "/dev/null", "-m", "", "-I", "-smux,mteTrigger,mteTriggerConf",
             "-p", os.path.join(self.workdir, "snmpd.pid"),
             # the listening addresses (too many for one configuration line)
             ",".join("udp:%s:%d" % (a, self.port) for a in self.addresses)],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 60  # only says it hung: a busy machine starts snmpd late
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("snmpd ended at start")
            rc, _ = snmp_get(self.port, ".1.3.6.1.2.1.1.3.0", self.addresses[-1])
            if rc == 0:
                return
            time.sleep(0.2)
        raise RuntimeError("snmpd did not answer")

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(timeout=5)

    def set(self, oid, kind, value):
        for subtree, path in self.state.items():
            if oid.startswith(subtree + "."):
                with open(path) as f:
                    state = json.load(f)
                state[oid] = [kind, int(value) if kind in ("integer", "counter", "gauge",
                                                           "timeticks") else value]
                printer_agent.write_state(path, state)
                return "ok"
        return "error: no such subtree"


def control(agent, sock, stop):
    while not stop.is_set():
        try:
            data, peer = sock.recvfrom(4096)
        except socket.timeout:
            continue
        words = data.decode("ascii", "replace").split()
        try:
            if not words:
                answer = "error: empty"
            elif words[0] == "set" and len(words) == 4:
                answer = agent.set(*words[1:])
            elif words[0] in ("trap", "trap-from") and len(words) >= 5:
                source = ADDRESS
                if words[0] == "trap-from":
                    source, words = words[1], words[1:]
                run = subprocess.run(["snmptrap", "-v", "1", "-c", words[1], "-M", "/dev/null",
                                      "-m", "", "--clientaddr=" + source, "127.0.0.1:162",
                                      words[2], ADDRESS, words[3], words[4], ""] + words[5:],
                                     capture_output=True, text=True, timeout=10)
                answer = "ok" if run.returncode == 0 else "error: " + run.stderr.strip()
            elif words[0] == "job" and len(words) == 4:
                out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                out.bind((ADDRESS, 0))
                out.sendto(bytes.fromhex(words[3]), (words[1], int(words[2])))
                out.close()
                answer = "ok"
            elif words[0] == "parse-errors":
                rc, value = snmp_get(agent.port, ".1.3.6.1.2.1.11.6.0")
                answer = "ok " + value if rc == 0 else "error: snmpget failed"
            elif words[0] == "stop-agent":
                agent.stop()
                answer = "ok"
            else:
                answer = "error: unknown command"
        except Exception as e:  # the test hears of every failure
            answer = "error: %s" % e
        sock.sendto(answer.encode(), peer)


def main():
    global ADDRESS
    args, port, timeout = sys.argv[1:], None, TEST_TIMEOUT
    while len(args) >= 2 and args[0] in ("--address", "--port", "--timeout"):
        if args[0] == "--address":
            ADDRESS = args[1]
        elif args[0] == "--port":
            port = int(args[1])
        else:
            timeout = int(args[1])
        args = args[2:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    workdir = tempfile.mkdtemp(prefix="zp-snmpd-")
    agent = Agent(workdir)
    if port is not None:
        agent.port = port
    stop = threading.Event()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((ADDRESS, 0))
    sock.settimeout(0.2)
    thread = threading.Thread(target=control, args=(agent, sock, stop), daemon=True)
    try:
        agent.start()
        thread.start()
        env = dict(os.environ, ZP_SNMP_AGENT="%s:%d" % (ADDRESS, agent.port),
                   ZP_SNMP_CONTROL="%s:%d" % sock.getsockname())
        try:
            return subprocess.run(args, env=env, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            print("run_with_snmpd: the command did not end in %d s" % timeout, file=sys.stderr)
            return 1
    finally:
        stop.set()
        if thread.is_alive():
            thread.join(timeout=2)
        sock.close()
        agent.stop()
        log = os.path.join(workdir, "snmpd.log")
        if os.path.exists(log) and os.environ.get("ZP_SNMPD_LOG"):
            sys.stderr.write(open(log).read())
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
