#!/usr/bin/env python3
"""Runs a simulated SNMP network printer in the background: net-snmp's snmpd on ADDRESS
(UDP port 161 unless --port is given) serving the printer's objects through
printer_agent.py, its state and log in DIR.

    snmp_printer.py --address 127.0.0.47 --dir DIR           start it (restart when running)
    snmp_printer.py --dir DIR --stop                         stop it
    snmp_printer.py --dir DIR --control JSON                 change the running printer

The control command is one JSON object, as the other simulated printers take it (one it
refuses is answered {"ok": false, "error": REASON}, the reason in words):
{"cmd": "status", "code": N, "online": true|false} sets its status code and online state
(online state 3, or 4 when "online" is false; each field may be left out), {"cmd": "state"}
changes nothing; the answer is one JSON line with the printer's status code and online
state. The printer's objects are files that snmpd's script reads again when they change, so
a change is seen at the agent's next poll.

It reports itself online (online state 3, which the agent's SNMP devices need to report a
status) unless --online-state says otherwise, with the status code its script starts with
unless --status gives another.

snmpd is stopped by its own PID (DIR/snmpd.pid), while that PID is still snmpd's; the start waits, bounded, until it answers.
"""
import argparse
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import printer_agent  # noqa: E402
import run_with_snmpd  # noqa: E402
from control_command import Refused, answer, unknown  # noqa: E402
from sim_process import run_main, runs_program  # noqa: E402

ONLINE_STATE = ".1.3.6.1.4.1.32473.1.5.1.1.2.1.0"
STATUS_CODE = ".1.3.6.1.4.1.32473.1.5.1.4.1.6.0"


def stop(directory):
    path = os.path.join(directory, "snmpd.pid")
    try:
        pid = int(open(path).read().split()[0])
    except (OSError, ValueError, IndexError):
        return
    try:
        if runs_program(pid, "snmpd"):  # not when the PID has gone to another program since
            os.kill(pid, signal.SIGTERM)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.1)
            os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    if os.path.exists(path):  # snmpd removes it itself when it ends in time
        os.unlink(path)


def control(directory, text):
    """Applies one control command to the running printer's state; the JSON answer."""
    return answer(text, lambda request: carry_out(directory, request))


def carry_out(directory, request):
    if request.get("cmd") not in ("status", "state"):
        raise unknown(request)
    path = os.path.join(directory, "private.json")
    try:
        with open(path) as f:
            state = json.load(f)
    except (OSError, ValueError) as e:
        raise Refused("no printer state in %s (%s)" % (directory, e)) from None
    if request["cmd"] == "status":
        code, online = request.get("code"), request.get("online")
        if code is not None and (type(code) is not int or not 0 <= code <= 0xFFFFFFFF):
            raise Refused("status: code must be a number from 0 to 4294967295")
        if online is not None and type(online) is not bool:
            raise Refused("status: online must be true or false")
        if code is not None:
            state[STATUS_CODE] = ["integer", code]
        if online is not None:
            state[ONLINE_STATE] = ["integer", 3 if online else 4]
        printer_agent.write_state(path, state)
    return {"ok": True, "code": state[STATUS_CODE][1], "online_state": state[ONLINE_STATE][1]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address")
    parser.add_argument("--port", type=int, default=161)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--stop", action="store_true")
    parser.add_argument("--online-state", type=int, default=3)
    parser.add_argument("--status", type=int)
    parser.add_argument("--control", metavar="JSON")
    args = parser.parse_args()
    if args.control is not None:
        answer = control(args.dir, args.control)
        print(json.dumps(answer))
        return 0 if answer["ok"] else 1
    if args.stop:
        stop(args.dir)
        return 0
    if not args.address:
        parser.error("--address is needed to start the printer")
    os.makedirs(args.dir, exist_ok=True)
    stop(args.dir)
    run_with_snmpd.ADDRESS = args.address
    agent = run_with_snmpd.Agent(args.dir)
    agent.port = args.port
    agent.start()  # snmpd runs in a session of its own and writes DIR/snmpd.pid
    agent.set(ONLINE_STATE, "integer", args.online_state)
    if args.status is not None:
        agent.set(STATUS_CODE, "integer", args.status)
    print("%s:%d" % (args.address, args.port))
    return 0


if __name__ == "__main__":
    run_main(main)
