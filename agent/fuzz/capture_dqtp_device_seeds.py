#!/usr/bin/env python3
"""Writes the seeds of agent_dqtp_device_fuzz and agent_dqtp_table_walk_fuzz: the scripts of what the simulated
control-protocol printer (sim/dqtp/dqtp_printer.py) answers to the requests the device makes
when a client subscribes, reads properties, lists and reads jobs, cancels one, and when the
printer reports events. Each answer is {u8 status, u16 length, data} as the fuzz target
reads it; each script begins with the subscription's four answers.

The table walk's seeds are the method results the printer gives for a table query and
its blocks of entry queries ({u16 length, results} each).

Run once after a change of the simulator or of the targets' script formats:
    agent/fuzz/capture_dqtp_device_seeds.py agent/fuzz/corpus
"""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "sim"))
sys.path.insert(0, os.path.join(here, "..", "..", "sim", "dqtp"))
import dqtp_printer  # noqa: E402

JOB_ATTRIBUTES = [6, 4, 27, 2004, 2006, 2023, 9, 8, 2]
# Indexes into the fuzz target's kReadable table.
READ = {0x10003: 2, 0x10004: 6, 0x21001: 13, 0x30016: 17, 0x30020: 26, 0x30050: 28,
        0x40010: 30, 0x10008: 35}


def answer(printer, op, data):
    status, body = printer.handle(op, data, None)
    return struct.pack(">BH", status, len(body)) + body


def fresh_printer():
    p = dqtp_printer.Printer("127.0.0.46")
    p.jobs[0x1001] = {"name": b"report.doc", "user": b"alice", "state": 7, "pages": 3, "bytes": 4096}
    p.jobs[0x1002] = {"name": b"memo", "user": b"bob", "state": 4, "pages": 1, "bytes": 1000}
    p.errors = [40010]
    return p


def subscribe(p):
    registration = struct.pack(">H4H", 4, 3, 2, 8, 11) + struct.pack(">IHHB", 7, 9, 2, 6) + \
        bytes([127, 0, 0, 1, 0xB9, 0xB9]) + struct.pack(">I", 0xFFFFFFFF)
    return (answer(p, 6, struct.pack(">HHBIH", 0, 0, 1, 601, 2) + struct.pack(">HH", 124, 118)) +
            answer(p, 8, struct.pack(">BIHH", 3, 601, 2, 0) + registration) +
            answer(p, 4, struct.pack(">IH", 601, 126)) +
            job_list(p))


def job_list(p, attributes=JOB_ATTRIBUTES):
    return answer(p, 53, struct.pack(">HHBHH", 0, 512, 1, 201, len(attributes)) +
                  b"".join(struct.pack(">H", a) for a in attributes))


def read(p, prop):
    """The action reading one property, and the printer's answers to its requests."""
    action = bytes([0, 0, READ[prop]])
    if prop in (0x10003,):
        return action + answer(p, 4, struct.pack(">IH", 601, 126))
    if prop == 0x10004:
        return action + answer(p, 4, struct.pack(">IH", 101, 1013))
    if prop == 0x21001:
        return action + answer(p, 4, struct.pack(">IH", 601, 2085))
    if prop == 0x30016:
        return action + answer(p, 4, struct.pack(">IH", 601, 2085)) + answer(p, 4, struct.pack(">IH", 601, 2086))
    if prop == 0x30020:
        return action + answer(p, 4, struct.pack(">IH", 601, 2088))
    if prop == 0x30050:
        return action + answer(p, 53, struct.pack(">HHBHHH", 0, 512, 1, 1003, 1, 10402))
    if prop == 0x40010:
        name = b"COPIES"
        return action + answer(p, 29, struct.pack(">IH", 0x01910000, 8208) + bytes([1, 0, len(name)]) + name)
    if prop == 0x10008:
        query = struct.pack(">8I", 700, 0, 20, 1, 16000, 0, 0, 0)
        return action + answer(p, 29, struct.pack(">IH", 601, 8211) + query)
    raise KeyError(prop)


def event(entries):
    data = struct.pack(">IB", 601, len(entries)) + b"".join(struct.pack(">HB", i, 0) + b for i, b in entries)
    return bytes([1]) + struct.pack(">BH", 1, len(data)) + data


def method_results(p, method, params):
    """The result bytes of a method reply (the library strips object and method)."""
    status, body = p.handle(29, struct.pack(">IH", 601, method) + params, None)
    results = body[6:]
    return struct.pack(">H", len(results)) + results


def table_walk(p, table, attributes):
    """The results of the table query and of the block queries for the attributes."""
    out = method_results(p, 8211, struct.pack(">8I", 700, 0, 20, 1, table, 5017, 0, 0))
    count = len(p.tables[table])
    for a in attributes:
        for first in range(1, count + 1, 10):
            k = min(10, count - first + 1)
            queries = b"".join(struct.pack(">8I", 700, 0, 20, 1, a, n, 0, 0) for n in range(first, first + k))
            queries += bytes(32 * (10 - k))
            out += method_results(p, 8212, struct.pack(">HHBB", 0, 0, 1, k) + queries)
    return out


def table_seeds(out):
    os.makedirs(out, exist_ok=True)
    p = fresh_printer()
    # property index (see the target's table), table, the attributes its walk reads
    for name, index, table, attributes in [("versions", 0, 5017, [5502]),
                                           ("flash", 2, 5017, [5502, 5501]),
                                           ("memory", 4, 5017, [5502, 5501]),
                                           ("languages", 5, 5007, [603])]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([index]) + table_walk(p, table, attributes))


def main():
    table_seeds(os.path.join(sys.argv[1], "dqtp_table_walk"))
    out = os.path.join(sys.argv[1], "dqtp_device")
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for prop in READ:
        p = fresh_printer()
        seeds["read_%x" % prop] = subscribe(p) + read(p, prop)
    p = fresh_printer()
    s = subscribe(p)
    s += event([p.status_event()])
    p.jobs[0x1003] = {"name": b"new", "user": b"carol", "state": 4, "pages": 1, "bytes": 10}
    s += event([p.job_event(0x1003)]) + answer(p, 6, struct.pack(">HHBIH", 0, 0, 1, 0x1003, 9) +
                                                 b"".join(struct.pack(">H", a) for a in JOB_ATTRIBUTES))
    s += event([p.removed_event(0x1001)])
    seeds["events"] = s
    p = fresh_printer()
    s = subscribe(p)
    s += bytes([2, 1]) + job_list(p, [27])                                    # jobs, level 4
    s += bytes([3, 0x10, 0x02, 1])                                           # a known job
    s += bytes([3, 0x20, 0x00, 1]) + answer(p, 6, struct.pack(">HHBIH", 0, 0, 1, 0x2000, 9) +
                                             b"".join(struct.pack(">H", a) for a in JOB_ATTRIBUTES))
    s += bytes([4, 0x10, 0x01]) + answer(p, 31, struct.pack(">I", 0x1001))   # cancel
    seeds["jobs"] = s
    p = fresh_printer()
    s = subscribe(p)
    s += bytes([6]) + answer(p, 4, struct.pack(">IH", 601, 126)) + job_list(p)
    seeds["poll"] = s
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
