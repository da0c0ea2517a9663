#!/usr/bin/env python3
"""Runs a simulated SNMP network printer in the background: net-snmp's snmpd on ADDRESS
(UDP port 161 unless --port is given) serving the printer's objects through
printer_agent.py, its state and log in DIR.

    snmp_printer.py --address 127.0.0.47 --dir DIR           start it (restart when running)
    snmp_printer.py --address 127.0.0.47 --dir DIR --stop    stop it

It reports itself online (online state 3, which the agent's SNMP devices need to report a
status) unless --online-state says otherwise, with the status code its script starts with
unless --status gives another.

snmpd is stopped by its own PID (DIR/snmpd.pid); the start waits, bounded, until it answers.
"""
import argparse
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_snmpd_test  # noqa: E402

ONLINE_STATE = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0"
STATUS_CODE = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0"


def stop(directory):
    path = os.path.join(directory, "snmpd.pid")
    try:
        pid = int(open(path).read().split()[0])
    except (OSError, ValueError, IndexError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            os.kill(pid, 0)
            time.sleep(0.1)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if os.path.exists(path):  # snmpd removes it itself when it ends in time
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, default=161)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--stop", action="store_true")
    parser.add_argument("--online-state", type=int, default=3)
    parser.add_argument("--status", type=int)
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    stop(args.dir)
    if args.stop:
        return 0
    run_snmpd_test.ADDRESS = args.address
    agent = run_snmpd_test.Agent(args.dir)
    agent.port = args.port
    agent.start()  # snmpd runs in a session of its own and writes DIR/snmpd.pid
    agent.set(ONLINE_STATE, "integer", args.online_state)
    if args.status is not None:
        agent.set(STATUS_CODE, "integer", args.status)
    print("%s:%d" % (args.address, args.port))
    return 0


if __name__ == "__main__":
    sys.exit(main())
