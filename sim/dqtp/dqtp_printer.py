#!/usr/bin/env python3
"""A simulated printer that speaks the control protocol, for the tests.

It follows object-model.md (same folder): UDP port 47545 and TCP port 47545 (the IEEE 1284.4
stand-in) on one loopback address, a control channel on TCP port 47546, misbehaviour
switches, and a lifetime after which it stops by itself.

    dqtp_printer.py --address 127.0.0.46 [--lifetime 600] [--daemon --pidfile FILE]
    dqtp_printer.py --address 127.0.0.46 --stop       (asks the printer there to quit)
    dqtp_printer.py --pidfile FILE --stop              (ends the printer whose PID the file
                                                        holds, while it is still one)
"""

import argparse
import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from control_command import Refused, answer, field, panel_text, unknown  # noqa: E402
from sim_process import detach, end_recorded, run_main, start_with_retries  # noqa: E402

PORT = 47545
CONTROL_PORT = 47546
MAGIC = 0xCDCA
VERSION = 0x10
# The job state of a job that has ended (printed or deleted, as its reason says): the last
# state a job has; the printer refuses any state after it.
JOB_ENDED = 9

# ---- value rows: the wire layout of each attribute's value ---------------------------------
# Field codes: B u8, H u16, I u32, 4 four octets, S octet string, K body kind + body,
# N body kind + u8 n + n bodies, P u8 n + n (u16, u16) pairs, R registration entry.
ROWS = [
    ([2008, 2016, 2015, 45, 125, 10401, 10003, 1012, 57, 1011], "B", 0),
    ([2007, 2004, 2023, 2082, 2049, 10407, 10406, 10002, 10004, 23], "H", 0),
    ([2006, 2040, 2041, 2017, 2083, 36], "I", 0),
    ([121, 117], "HH", 0),
    ([9, 2060, 2074, 2075], "II", 0),
    ([112], "H", 2),
    ([76], "I", 2),
    ([2050, 99, 2053, 2059, 2058], "BB", 1),
    ([80, 1001, 1002, 116, 63, 66, 65, 68, 111], "HB", 2),
    ([78], "IB", 1),
    ([58], "BHH", 0),
    ([8, 118, 122, 124, 10402, 10001], "S", 0),
    ([6, 10, 11, 4, 1019, 1017, 1018], "HS", 0),
    ([2009], "BBSBB", 0),
    ([2088], "BSBHBSB", 1),
    ([0x7EE], "BBS", 0),
    ([2085], "BSKBSBB", 1),
    ([2086], "BHN", 1),
    ([27], "BBBS", 0),
    ([126], "BBS", 0),
    ([2], "R", 1),
    ([46], "BSS", 0),
    ([100], "BSSB", 1),
    ([1013], "HIS", 1),
    ([1008], "4H", 0),
    ([1007], "4H", 1),
    ([1009], "HP", 2),
]
ROW_OF = {a: (fmt, cw) for ids, fmt, cw in ROWS for a in ids}
BODY_FORMATS = {1: "HIIBIIII", 2: "IIIIIIBIIII"}
ADDRESS_LENGTHS = {1: 9, 2: 9, 3: 15, 4: 15, 5: 15, 6: 20, 7: 7, 8: 19, 9: 21, 10: 11}


class Short(Exception):
    """The data end before the fields do."""


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Short()
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def octets(self):
        return self.take(self.u8())

    def rest(self):
        return self.take(len(self.data) - self.at)


def enc_fields(fmt, values):
    out = b""
    values = list(values)
    for code in fmt:
        v = values.pop(0)
        if code == "B":
            out += struct.pack(">B", v)
        elif code == "H":
            out += struct.pack(">H", v)
        elif code == "I":
            out += struct.pack(">I", v)
        elif code == "4":
            out += bytes(v)
        elif code == "S":
            out += struct.pack(">B", len(v)) + bytes(v)
        elif code == "K":
            kind, body = v
            out += struct.pack(">B", kind) + enc_fields(BODY_FORMATS[kind], body)
        elif code == "N":
            kind, bodies = v
            out += struct.pack(">BB", kind, len(bodies))
            out += b"".join(enc_fields(BODY_FORMATS[kind], b) for b in bodies)
        elif code == "P":
            out += struct.pack(">B", len(v)) + b"".join(struct.pack(">HH", *p) for p in v)
        elif code == "R":
            out += v  # registration entries are kept as their wire bytes
    return out


def dec_fields(fmt, r):
    values = []
    for code in fmt:
        if code == "B":
            values.append(r.u8())
        elif code == "H":
            values.append(r.u16())
        elif code == "I":
            values.append(r.u32())
        elif code == "4":
            values.append(r.take(4))
        elif code == "S":
            values.append(r.octets())
        elif code == "K":
            kind = r.u8()
            if kind not in BODY_FORMATS:
                raise Short()
            values.append((kind, dec_fields(BODY_FORMATS[kind], r)))
        elif code == "N":
            kind, n = r.u8(), r.u8()
            if kind not in BODY_FORMATS:
                raise Short()
            values.append((kind, [dec_fields(BODY_FORMATS[kind], r) for _ in range(n)]))
        elif code == "P":
            values.append([(r.u16(), r.u16()) for _ in range(r.u8())])
        elif code == "R":
            values.append(read_registration(r))
    return values


def read_registration(r):
    """One registration entry as its wire bytes (checked as the library checks them)."""
    start = r.at
    n = r.u16()
    r.take(2 * n)
    kind = r.u32()
    length = r.u16()
    if kind == 7 and length:
        atype, count = r.u16(), r.u8()
        if ADDRESS_LENGTHS.get(atype) != length or count != length - 3:
            raise Short()
        r.take(count)
    else:
        r.take(length)
    r.u32()
    return r.data[start:r.at]


def registration_parts(entry):
    """(event ids, notify kind, address type, address bytes) of an entry's wire bytes."""
    r = Reader(entry)
    n = r.u16()
    ids = [r.u16() for _ in range(n)]
    kind, length = r.u32(), r.u16()
    atype, addr = 0, b""
    if kind == 7 and length:
        atype, count = r.u16(), r.u8()
        addr = r.take(count)
    return ids, kind, atype, addr


def enc_value(attribute, value, list_form):
    """value: one element (tuple) for single form, a list of elements for list form."""
    fmt, cw = ROW_OF[attribute]
    if not cw or not list_form:
        return enc_fields(fmt, value if not cw else value[0])
    count = struct.pack(">B" if cw == 1 else ">H", len(value))
    return count + b"".join(enc_fields(fmt, v) for v in value)


def dec_value(attribute, r, list_form):
    fmt, cw = ROW_OF[attribute]
    if not cw:
        return dec_fields(fmt, r)
    if not list_form:
        return [dec_fields(fmt, r)]
    n = r.u8() if cw == 1 else r.u16()
    return [dec_fields(fmt, r) for _ in range(n)]


def header(op, seq, length, status, message_class=4, target=(0, 0)):
    return struct.pack(">HBBHHHIIH", MAGIC, VERSION, message_class, op, seq, length, target[0], target[1], status)


def frame(buf):
    """Cuts whole packets off the front of buf; returns (packets, rest)."""
    packets = []
    while buf:
        if buf[0] != 0xCD or (len(buf) > 1 and buf[1] != 0xCA) or (len(buf) > 2 and buf[2] != VERSION):
            nxt = buf.find(b"\xcd", 1)
            buf = buf[nxt:] if nxt > 0 else b""
            continue
        if len(buf) < 20:
            break
        total = 20 + struct.unpack(">H", buf[8:10])[0]
        if len(buf) < total:
            break
        packets.append(buf[:total])
        buf = buf[total:]
    return packets, buf


# ---- the printer ------------------------------------------------------------------------------
class Printer:
    def __init__(self, address):
        self.address = address
        self.values = {
            (601, 124): [b"ZP-SIM 1000"],
            (601, 118): [b"SIM-PRINTER"],
            (601, 122): [b"Room 3"],
            (101, 1017): [0, b"Admin"],
            (101, 1018): [0, b"0000"],
            (101, 1019): [0, b""],
            (501, 2058): [[1, 0]],
            # trays: kind, name, body (its first field the paper size), volume state, media
            # kinds, feed, percentage (object-model.md)
            (601, 2085): [[10, b"MANUAL", (1, [2, 0, 0, 0, 0, 0, 0, 0]), 1, b"\x01", 1, 255],
                          [1, b"CASSETTE1", (1, [2, 0, 0, 0, 0, 0, 0, 0]), 1, b"\x01", 2, 40],
                          [1, b"CASSETTE2", (1, [7, 0, 0, 0, 0, 0, 0, 0]), 3, b"\x01\x06", 3, 255]],
            (601, 2086): [[10, 100, (1, [])], [1, 250, (1, [])], [1, 500, (1, [])]],
            (601, 2088): [[1, b"OUTTRAY1", 0, 250, 1, b"", 255], [2, b"FACEUP", 0, 100, 0, b"", 40]],
            (2003, 10402): [b"Mincho"],
            (2004, 10402): [b"Gothic"],
        }
        self.settable = {(601, 122), (101, 1017), (101, 1018), (101, 1019)}
        self.online, self.code, self.errors, self.lines = 1, 10001, [], [b"READY"]
        self.registrations = []  # (entry bytes, tcp connection or None)
        self.jobs = {}  # id -> dict
        self.next_job = 0x1001
        self.variables = {}
        # tables read by methods 8211 and 8212: table id -> entries {attribute: value}
        self.tables = {
            5017: [{5502: b"XR-201 2.10"}, {5502: b"FLASHROM", 5501: 2097152, 5506: 1048576},
                   {5502: b"RAM", 5501: 8388608}, {5502: b"FONT-MINCHO"}, {5502: b"FONT-GOTHIC"},
                   {5502: b"XR-ES 1.00"}, {5502: b"FONT-ROMAN"}, {5502: b"FONT-SANS"},
                   {5502: b"FONT-COURIER"}, {5502: b"FONT-OCR"}, {5502: b"EXPRAM", 5501: 16777216}],
            5007: [{603: b"ZEMS"}, {603: b""}, {603: b"N201"}, {603: b"ESCP"}],
        }
        self.continuation = 0
        self.log = []
        self.pending_events = []

    # status octets
    def status_octets(self):
        out = struct.pack(">BIB", self.online, self.code, len(self.errors))
        out += b"".join(struct.pack(">I", e) for e in self.errors)
        out += struct.pack(">B", len(self.lines)) + b"".join(struct.pack(">B", len(l)) + l for l in self.lines)
        return out

    def value(self, obj, attribute):
        if (obj, attribute) == (601, 126):
            return [0, 0, self.status_octets()]
        if (obj, attribute) == (601, 2):
            return [[e] for e, _ in self.registrations]
        if (obj, attribute) == (101, 1013):
            return [[i + 1, e, b""] for i, e in enumerate(self.errors)]
        if obj in self.jobs:
            job = self.jobs[obj]
            return {6: [0, job["user"]], 4: [0, job["name"]], 27: [job["state"], job.get("reason", 0), 0, b""],
                    2004: job["pages"], 2023: 0, 2006: job["bytes"], 9: [0x7CECC400, 0x0E1E4E2A],
                    8: job["name"]}.get(attribute)
        return self.values.get((obj, attribute))

    def encoded(self, obj, attribute, list_form=True):
        v = self.value(obj, attribute)
        if v is None or attribute not in ROW_OF:
            return None
        fmt, cw = ROW_OF[attribute]
        if cw and not isinstance(v, list):
            v = [v]
        if not cw and not isinstance(v, list):
            v = [v]
        return enc_value(attribute, v, list_form)

    # ---- requests ---------------------------------------------------------------------------
    def handle(self, op, data, connection):
        """Returns (status, reply data) for a request, or None for an unsupported op."""
        r = Reader(data)
        try:
            if op == 1:
                return 1, data
            if op in (3, 4):
                obj, attribute = r.u32(), r.u16()
                if op == 3:
                    if (obj, attribute) not in self.settable:
                        return 4, b""
                    v = dec_value(attribute, r, True)
                    self.values[(obj, attribute)] = v
                value = self.encoded(obj, attribute)
                if value is None:
                    return 4, b""
                return 1, struct.pack(">IH", obj, attribute) + value
            if op == 5:
                a, b, c, obj, attribute, d = r.u16(), r.u16(), r.u8(), r.u32(), r.u16(), r.u16()
                entries = [e for e, _ in self.registrations] if (obj, attribute) == (601, 2) else []
                body = struct.pack(">HBIHHHH", a, c, obj, attribute, 0, 0, len(entries)) + b"".join(entries)
                return (1 if entries else 4), body
            if op == 6:
                a, b, c, obj, n = r.u16(), r.u16(), r.u8(), r.u32(), r.u16()
                ids = [r.u16() for _ in range(n)]
                found = [(i, self.encoded(obj, i)) for i in ids]
                found = [(i, v) for i, v in found if v is not None]
                body = struct.pack(">HBIH", a, c, obj, len(found)) + b"".join(struct.pack(">H", i) + v for i, v in found)
                return (1 if found else 4), body
            if op == 7:
                a, b, c, cls, e = r.u16(), r.u16(), r.u8(), r.u16(), r.u16()
                jobs = list(self.jobs) if cls == 201 else []
                body = struct.pack(">HBHHHH", a, c, cls, 0, 0, len(jobs)) + b"".join(struct.pack(">I", j) for j in jobs)
                return (1 if jobs else 4), body
            if op in (8, 9):
                if op == 8:
                    a, obj, attribute, b = r.u8(), r.u32(), r.u16(), r.u16()
                    kind = 3
                else:
                    kind, obj, attribute = r.u8(), r.u32(), r.u16()
                if attribute != 2 or kind != 3:
                    return 7, b""
                entry = read_registration(r)
                ids, notify, atype, addr = registration_parts(entry)
                self.registrations = [(e, c) for e, c in self.registrations if registration_parts(e)[2:] != (atype, addr)]
                if op == 8:
                    self.registrations.append((entry, connection))
                return 1, struct.pack(">IHH", obj, attribute, 0)
            if op == 29:
                return self.method(r)
            if op == 31:
                job = r.u32()
                if job not in self.jobs:
                    return 4, struct.pack(">I", job)
                self.jobs[job]["state"] = 19
                self.pending_events.append(self.job_event(job))
                self.pending_events.append(self.removed_event(job))
                del self.jobs[job]
                return 1, struct.pack(">I", job)
            if op in (38, 39):
                word = r.u32()
                self.online = 1 if op == 38 else 0
                self.pending_events.append(self.status_event())
                return 1, struct.pack(">I", word)
            if op == 37:
                word, byte = r.u32(), r.u8()
                return 1, struct.pack(">II", word, byte)
            if op == 42:
                word, byte = r.u32(), r.u8()
                return 1, struct.pack(">IB", word, byte)
            if op == 53:
                a, b, c, cls, n = r.u16(), r.u16(), r.u8(), r.u16(), r.u16()
                ids = [r.u16() for _ in range(n)]
                objects = list(self.jobs) if cls == 201 else [o for (o, a2) in self.values if a2 == 10402] if cls == 1003 else []
                entries = []
                for o in objects:
                    for i in ids:
                        v = self.encoded(o, i)
                        if v is not None:
                            entries.append(struct.pack(">IH", o, i) + v)
                body = struct.pack(">HHH", a, b, len(entries)) + b"".join(entries)
                return (1 if entries else 4), body
        except Short:
            return 6, b""
        return None

    def method(self, r):
        obj, method = r.u32(), r.u16()
        params = r.rest()
        head = struct.pack(">IH", obj, method)
        if method == 102:
            return 1, head
        if method == 103:
            return (1, head) if params else (6, b"")
        p = Reader(params)
        if method == 8208:
            p.u8()
            prefix, name = p.octets(), p.octets()
            value = self.variables.get((prefix, name), b"")
            return 1, head + struct.pack(">BB", 1, len(prefix)) + prefix + struct.pack(">B", len(name)) + name + \
                b"\x00\x00" + struct.pack(">B", len(value)) + value
        if method == 8209:
            prefix, name, value = p.octets(), p.octets(), p.octets()
            self.variables[(prefix, name)] = value
            return 1, head
        if method == 8211:
            q = [p.u32() for _ in range(8)]
            a = q[4]
            if a in self.tables:
                return 1, head + bytes(12) + struct.pack(">IIII", 0, 2, 4, len(self.tables[a]))
            if a == 5101:
                data = b"1.00"
                return 1, head + bytes(12) + struct.pack(">III", 0, 1, len(data)) + data
            number = 8388608 if a == 16000 else 0
            return 1, head + bytes(12) + struct.pack(">III", 0, 2, 4) + struct.pack(">I", number)
        if method == 8212:
            p.u16()
            p.u16()
            p.u8()
            k = p.u8()
            queries = [[p.u32() for _ in range(8)] for _ in range(10)]
            self.continuation = (self.continuation + 1) & 0xFFFF
            out = struct.pack(">HH", self.continuation, min(k, 10))
            for q in queries[:k]:
                out += self.table_entry(q[4], q[5], q[6])
            return 1, head + out
        return 7, b""

    def table_entry(self, a, n, c):
        """One entry of a table block: {a, n, c, error, kind, length}, the data, padding."""
        table = next((t for t in self.tables.values() if any(a in e for e in t)), [])
        entry = table[n - 1] if 1 <= n <= len(table) else {}
        value = entry.get(a)
        if value is None:
            return struct.pack(">IIIIII", a, n, c, 1, 0, 0)
        if isinstance(value, bytes):
            data, kind = value, 1
        else:
            data, kind = struct.pack(">I", value), 2
        return struct.pack(">IIIIII", a, n, c, 0, kind, len(data)) + data + bytes(-len(data) % 4)

    # ---- events -------------------------------------------------------------------------------
    def status_event(self):
        return (3, struct.pack(">IB", 601, 0) + struct.pack(">B", len(self.status_octets())) + self.status_octets())

    def job_event(self, job):
        name = self.jobs[job]["name"]
        return (2, struct.pack(">IBB", job, self.jobs[job]["state"], len(name)) + name)

    def removed_event(self, job):
        return (11, struct.pack(">IBIB", job, 1, 0, 0))


class Simulator:
    def __init__(self, address, lifetime):
        self.printer = Printer(address)
        self.address = address
        self.deadline = time.monotonic() + lifetime
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp.bind((address, PORT))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((address, PORT))
        self.tcp.listen(8)
        self.control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.control.bind((address, CONTROL_PORT))
        self.control.listen(4)
        self.streams = {}  # connection -> received bytes
        self.controls = {}  # connection -> received bytes
        self.switches = {}
        self.later = []  # (due, send function)
        self.held = None
        self.running = True

    # misbehaviour counters: a switch with a count is used up one request at a time
    def take(self, name):
        n = self.switches.get(name, 0)
        if n:
            if n is not True:
                self.switches[name] = n - 1
            return True
        return False

    def other_socket(self):
        parts = self.address.split(".")
        other = ".".join(parts[:3] + [str(int(parts[3]) + 100 if int(parts[3]) < 150 else int(parts[3]) - 100)])
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((other, 0))
        return s

    def deliver(self, packet, to, connection):
        """Sends one reply, applying the switches."""
        sends = []
        if self.take("garbage"):
            sends.append(b"\x41\x42\xcd\x00")
        if connection is None and self.take("empty_datagram"):
            sends.append(b"")
        sends.append(packet)
        if self.take("duplicate"):
            sends.append(packet)
        other = self.take("other_address") if connection is None else False

        def send():
            if connection is not None:
                data = b"".join(sends)
                try:
                    if self.switches.get("split"):
                        connection.sendall(data[:7])
                        time.sleep(0.05)
                        connection.sendall(data[7:])
                    else:
                        connection.sendall(data)
                except OSError:
                    pass
            else:
                s = self.other_socket() if other else self.udp
                for d in sends:
                    s.sendto(d, to)
                if other:
                    s.close()

        if self.take("reorder"):
            self.held = send
            return
        delay = self.switches.get("delay_ms", 0)
        if delay:
            self.later.append((time.monotonic() + delay / 1000.0, send))
        else:
            send()
        if self.held:
            held, self.held = self.held, None
            held()

    def request(self, packet, to, connection):
        magic, version, mclass, op, seq, length, t0, t1, status = struct.unpack(">HBBHHHIIH", packet[:20])
        data = packet[20:20 + length]
        self.printer.log.append({"op": op, "sequence": seq, "data": data.hex()})
        if self.switches.get("silent") or self.take("drop"):
            return
        # A deregistration (DeleteFromList of attribute 2) lost on its way to the printer.
        if op == 9 and data[5:7] == b"\x00\x02" and self.take("drop_deregistrations"):
            return
        answer = self.printer.handle(op, data, connection)
        status, body = answer if answer else (7, b"")
        # A registration the printer took, whose answer is lost on the way back.
        if op == 8 and status == 1 and body[4:6] == b"\x00\x02" and self.take("lose_registration_answers"):
            self.flush_events()
            return
        self.printer.log[-1]["reply"] = body.hex()
        if self.take("old_sequence"):
            seq = (seq - 1) & 0xFFFF
        reply_op = op
        if self.take("wrong_op"):
            reply_op = 53 if op != 53 else 4
            body = bytes(64)
        self.deliver(header(reply_op, seq, len(body), status, 0, (t0, t1)) + body, to, connection)
        self.flush_events()

    # ---- events -----------------------------------------------------------------------------
    def send_report(self, entries):
        """Sends a report to every registration, with the entries it asked for."""
        for entry, connection in list(self.printer.registrations):
            ids, kind, atype, addr = registration_parts(entry)
            chosen = [(i, b) for i, b in entries if i in ids]
            if not chosen or kind != 7:
                continue
            data = struct.pack(">IB", 601, len(chosen)) + b"".join(struct.pack(">HB", i, 0) + b for i, b in chosen)
            packet = header(10, 0, len(data), 1, 0) + data
            if atype == 2 and len(addr) == 6:
                ip = socket.inet_ntoa(addr[:4])
                port = struct.unpack(">H", addr[4:6])[0]
                self.udp.sendto(packet, (ip, port))
            elif atype == 6 and connection is not None:
                try:
                    connection.sendall(packet)
                except OSError:
                    pass

    def flush_events(self):
        events, self.printer.pending_events = self.printer.pending_events, []
        for e in events:
            self.send_report([e])

    # ---- control channel ----------------------------------------------------------------
    def command(self, c):
        p = self.printer
        cmd = c.get("cmd")
        if cmd == "status":
            problem = status_problem(c)
            if problem:
                raise Refused(problem)
            p.code = c.get("code", p.code)
            p.online = c.get("online", p.online)
            p.errors = c.get("errors", p.errors)
            lines = c["lines"] if "lines" in c else [panel_text(p.code, p.online)]
            p.lines = [l.encode() for l in lines]
            p.pending_events.append(p.status_event())
        elif cmd == "add_job":
            job = p.next_job
            p.next_job += 1
            p.jobs[job] = {"name": c.get("name", "job").encode(), "user": c.get("user", "user").encode(), "state": c.get("state", 4),
                           "pages": 1, "bytes": 1000}
            p.pending_events.append(p.job_event(job))
            self.flush_events()
            return {"ok": True, "job": job}
        elif cmd == "job_state":
            job = self.job(c)
            state = field(c, "state")
            if p.jobs[job]["state"] == JOB_ENDED:
                raise Refused("job_state: job %d has ended (state %d); it takes no state after that"
                              % (job, JOB_ENDED))
            p.jobs[job]["state"] = state
            p.jobs[job]["reason"] = c.get("reason", 0)
            p.pending_events.append(p.job_event(job))
        elif cmd == "remove_job":
            job = self.job(c)
            p.pending_events.append(p.removed_event(job))
            del p.jobs[job]
        elif cmd == "set":
            key = (field(c, "object"), field(c, "attribute"))
            fmt = ROW_OF[c["attribute"]][0]
            p.values[key] = [field(c, "value").encode()] if fmt == "S" else [0, c["value"].encode()]
        elif cmd == "event":
            self.send_report_raw(field(c, "ids"))
        elif cmd == "switch":
            for k, v in c.items():
                if k != "cmd":
                    self.switches[k] = v
        elif cmd == "log":
            return {"ok": True, "log": p.log}
        elif cmd == "clear_log":
            p.log = []
        elif cmd == "registrations":
            return {"ok": True, "count": len(p.registrations),
                    "registrations": [e.hex() for e, _ in p.registrations]}
        elif cmd == "drop_streams":
            for conn in list(self.streams):
                self.drop_stream(conn)
        elif cmd == "quit":
            self.running = False
        else:
            raise unknown(c)
        self.flush_events()
        return {"ok": True}

    def job(self, c):
        """The printer's job the command names; Refused when the printer has no such job."""
        job = field(c, "job")
        if job not in self.printer.jobs:
            raise Refused("no job %s" % json.dumps(job))
        return job

    def send_report_raw(self, ids):
        """A report with these ids to every registration, unknown ids included."""
        entries = b"".join(struct.pack(">HBIBB", i, 0, 601, 0, 0) for i in ids)
        data = struct.pack(">IB", 601, len(ids)) + entries
        packet = header(10, 0, len(data), 1, 0) + data
        for entry, connection in self.printer.registrations:
            ids_, kind, atype, addr = registration_parts(entry)
            if atype == 2:
                self.udp.sendto(packet, (socket.inet_ntoa(addr[:4]), struct.unpack(">H", addr[4:6])[0]))
            elif connection is not None:
                connection.sendall(packet)

    # ---- loop -------------------------------------------------------------------------------
    def run(self):
        while self.running and time.monotonic() < self.deadline:
            now = time.monotonic()
            due = [f for t, f in self.later if t <= now]
            self.later = [(t, f) for t, f in self.later if t > now]
            for f in due:
                f()
            timeout = 0.05 if self.later else 0.5
            readable = [self.udp, self.tcp, self.control] + list(self.streams) + list(self.controls)
            ready, _, _ = select.select(readable, [], [], timeout)
            for s in ready:
                if s is self.udp:
                    data, sender = self.udp.recvfrom(65536)
                    packets, _ = frame(data)
                    for packet in packets:
                        self.request(packet, sender, None)
                elif s is self.tcp:
                    conn, _ = self.tcp.accept()
                    self.streams[conn] = b""
                elif s is self.control:
                    conn, _ = self.control.accept()
                    self.controls[conn] = b""
                elif s in self.streams:
                    chunk = self.recv(s)
                    if chunk is None:
                        self.drop_stream(s)
                        continue
                    packets, self.streams[s] = frame(self.streams[s] + chunk)
                    for packet in packets:
                        self.request(packet, None, s)
                elif s in self.controls:
                    chunk = self.recv(s)
                    if chunk is None:
                        del self.controls[s]
                        s.close()
                        continue
                    self.controls[s] += chunk
                    while b"\n" in self.controls[s]:
                        line, self.controls[s] = self.controls[s].split(b"\n", 1)
                        s.sendall((json.dumps(answer(line, self.command)) + "\n").encode())
        for s in [self.udp, self.tcp, self.control] + list(self.streams) + list(self.controls):
            s.close()

    @staticmethod
    def recv(s):
        try:
            chunk = s.recv(65536)
        except OSError:
            return None
        return chunk or None

    def drop_stream(self, s):
        del self.streams[s]
        self.printer.registrations = [(e, c) for e, c in self.printer.registrations if c is not s]
        s.close()


def is_number(v, limit):
    return isinstance(v, int) and not isinstance(v, bool) and 0 <= v < limit


def status_problem(c):
    """Why a status command cannot become status octets, or None when it can."""
    if "code" in c and not is_number(c["code"], 1 << 32):
        return "status: code must be a number from 0 to 4294967295"
    if "online" in c and not is_number(c["online"], 256):
        return "status: online must be a number from 0 to 255"
    errors = c.get("errors", [])
    if not isinstance(errors, list) or len(errors) > 255 or not all(is_number(e, 1 << 32) for e in errors):
        return "status: errors must be a list of at most 255 error codes (numbers from 0 to 4294967295)"
    lines = c.get("lines", [])
    if not isinstance(lines, list) or len(lines) > 255 or \
            not all(isinstance(l, str) and len(l.encode()) < 256 for l in lines):
        return "status: lines must be a list of at most 255 texts of at most 255 bytes"
    return None


def control(address, command):
    """Sends one control command and returns the answer (for scripts and the stop call)."""
    with socket.create_connection((address, CONTROL_PORT), timeout=2) as s:
        s.sendall((json.dumps(command) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    return json.loads(data) if data else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.46")
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--daemon", action="store_true", help="detach once listening")
    parser.add_argument("--pidfile")
    parser.add_argument("--stop", action="store_true",
                        help="stop the printer of --pidfile, or else the one at --address")
    args = parser.parse_args()
    if args.stop and args.pidfile:
        end_recorded(args.pidfile, os.path.basename(__file__))
        return 0
    if args.stop:
        try:
            control(args.address, {"cmd": "quit"})
        except OSError:
            pass
        return 0
    # A printer left over on this address from an earlier run is asked to stop first.
    try:
        control(args.address, {"cmd": "quit"})
    except OSError:
        pass
    sim = start_with_retries(lambda: Simulator(args.address, args.lifetime))
    if sim is None:
        print("dqtp_printer: cannot listen on %s" % args.address, file=sys.stderr)
        return 1
    if not detach(args.daemon, args.pidfile):
        return 0
    sim.run()
    return 0


if __name__ == "__main__":
    run_main(main)
