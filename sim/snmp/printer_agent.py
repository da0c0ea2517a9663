#!/usr/bin/env python3
"""A simulated network printer's SNMP objects, served to net-snmp's snmpd through its
pass_persist protocol.

    pass_persist OID /usr/bin/python3 printer_agent.py STATE.json

The printer's state is the JSON file: {"oid": [type, value]} with net-snmp's type names
(integer, string, counter, gauge, timeticks, ipaddress, objectid). The file is read again
whenever it changes, so a test changes the printer by rewriting it (see
run_with_snmpd.py); SETs that the agent accepts are written back to it.

Writable objects: the private MIB's variable name (...4.2.3.0); setting it makes the
variable value (...4.2.4.0) follow from the printer's variable table; its status code
(...4.1.6.0); the colorant names of its colorant table (...1.4.68.8.1.2.1.N).
"""
import json
import os
import sys

PRINTER_MIB = ".1.3.6.1.2.1.43"
PRIVATE_MIB = ".1.3.6.1.4.1.32473"
VARIABLE_NAME = PRIVATE_MIB + ".1.5.1.4.2.3.0"
VARIABLE_VALUE = PRIVATE_MIB + ".1.5.1.4.2.4.0"
STATUS_CODE = PRIVATE_MIB + ".1.5.1.4.1.6.0"
VARIABLES = {"COPIES": "1", "PAPER": "A4", "RESOLUTION": "600",
             "COMMON:TRAY-NAME": "Upper", "COMMON:CASSETTE1-SIZE": "A4R"}
COLORANT_NAME = PRIVATE_MIB + ".1.4.68.8.1.2.1."
WRITABLE = {VARIABLE_NAME: "string", STATUS_CODE: "integer"}


def writable(oid):
    """The type an object may be set to, or None."""
    if oid.startswith(COLORANT_NAME):
        return "string"
    return WRITABLE.get(oid)


def default_state(subtree):
    s = {}
    if subtree == PRINTER_MIB:
        p = PRINTER_MIB
        s[p + ".5.1.1.1.1"] = ["counter", 7]                 # general: config changes
        s[p + ".5.1.1.13.1"] = ["integer", 0]                # console disable
        names = ["Tray 1", "Manual feed", "Tray 2"]
        levels = [250, -2, 0]
        for k in (1, 2, 3):
            s[p + ".8.2.1.1.1.%d" % k] = ["integer", k]      # input index
            s[p + ".8.2.1.9.1.%d" % k] = ["integer", 500]    # max capacity
            s[p + ".8.2.1.10.1.%d" % k] = ["integer", levels[k - 1]]
            s[p + ".8.2.1.12.1.%d" % k] = ["string", "A4"]
            s[p + ".8.2.1.13.1.%d" % k] = ["string", names[k - 1]]
        s[p + ".9.2.1.1.1.1"] = ["integer", 1]
        s[p + ".9.2.1.7.1.1"] = ["string", "Face-down bin"]
        s[p + ".10.2.1.4.1.1"] = ["counter", 3000000000]     # marker life count
        s[p + ".13.4.1.9.1.1"] = ["integer", 4]              # media path type
    else:
        p = PRIVATE_MIB
        s[p + ".1.1.1.1.0"] = ["string", "Kelvo LP-9000 (simulated)"]
        s[p + ".1.5.1.1.2.1.0"] = ["integer", 1]             # online
        s[STATUS_CODE] = ["integer", 10001]
        s[p + ".1.5.1.4.1.7.0"] = ["gauge", 0]               # error count
        s[VARIABLE_NAME] = ["string", ""]
        s[VARIABLE_VALUE] = ["string", ""]
        for n in (1, 2):                                    # storage rows
            s[p + ".1.4.4.1.1.1.1.%d" % n] = ["integer", n]
            s[p + ".1.4.4.1.1.2.1.%d" % n] = ["integer", 1024 * n]
            s[p + ".1.4.4.1.1.3.1.%d" % n] = ["integer", 100 * n]
        for n, colour in enumerate(["cyan", "magenta", "yellow", "black"], 1):
            s[p + ".1.4.68.8.1.1.1.%d" % n] = ["integer", n]
            s[p + ".1.4.68.8.1.2.1.%d" % n] = ["string", colour]
            s[p + ".1.4.68.8.1.3.1.%d" % n] = ["string", "toner"]
    return s


def key(oid):
    return tuple(int(x) for x in oid.strip(".").split("."))


def write_state(path, state):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f, sort_keys=True)
    os.replace(tmp, path)


class Printer:
    def __init__(self, path):
        self.path, self.mtime, self.state = path, None, {}

    def load(self):
        m = os.stat(self.path).st_mtime_ns
        if m != self.mtime:
            with open(self.path) as f:
                self.state = json.load(f)
            self.mtime = m

    def get(self, oid):
        self.load()
        return (oid,) + tuple(self.state[oid]) if oid in self.state else None

    def getnext(self, oid):
        self.load()
        k = key(oid)
        after = sorted((key(o), o) for o in self.state if key(o) > k)
        return self.get(after[0][1]) if after else None

    def set(self, oid, text):
        self.load()
        kind, _, value = text.partition(" ")
        if writable(oid) is None or oid not in self.state:
            return "not-writable"
        if kind != writable(oid):
            return "wrong-type"
        if kind == "string":
            value = value.strip()
            if value.startswith('"') and value.endswith('"') and len(value) >= 2:
                value = value[1:-1]
            self.state[oid] = ["string", value]
            if oid == VARIABLE_NAME:
                self.state[VARIABLE_VALUE] = ["string", VARIABLES.get(value, "")]
        else:
            try:
                self.state[oid] = ["integer", int(value)]
            except ValueError:
                return "wrong-value"
        write_state(self.path, self.state)
        self.mtime = None
        return "DONE"


def reply(answer):
    if answer is None:
        sys.stdout.write("NONE\n")
    else:
        oid, kind, value = answer
        sys.stdout.write("%s\n%s\n%s\n" % (oid, kind, value))
    sys.stdout.flush()


def main():
    printer = Printer(sys.argv[1])
    while True:
        line = sys.stdin.readline()
        if not line:
            return
        command = line.strip().lower()
        if command == "ping":
            sys.stdout.write("PONG\n")
            sys.stdout.flush()
        elif command in ("get", "getnext"):
            oid = sys.stdin.readline().strip()
            reply(printer.get(oid) if command == "get" else printer.getnext(oid))
        elif command == "set":
            oid = sys.stdin.readline().strip()
            value = sys.stdin.readline().rstrip("\n")
            sys.stdout.write(printer.set(oid, value) + "\n")
            sys.stdout.flush()
        elif command:
            sys.stdout.write("NONE\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
