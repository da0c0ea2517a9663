#!/usr/bin/env python3
"""A simulated printer that speaks the job language of a local-port printer.

It takes the command text a host writes to the port (universal exit sequences around
"@PJL ..." command lines, leading 0x00 bytes allowed) and answers as the printer: one reply
per inquiry, each ending with a form feed. Settings ("@PJL DEFAULT NAME=VALUE", the
status-notification switches) change the printer's state. Written from the job language's
reply formats, not from the converter's code.

Two ways to run it:

    xkd_printer.py [options] < commands > answer
        a filter: the command text on standard input, the answer on standard output.

    xkd_printer.py --pty LINK --control HOST:PORT [--lifetime S] [--daemon --pidfile F]
        a printer on a pseudo-terminal in raw mode; LINK becomes a symbolic link to it (Wine
        maps a parallel port onto it through HKLM\\Software\\Wine\\Ports, value LPT1 = LINK).
        It sends unsolicited status reports (USTATUS DEVICE when the status changes,
        USTATUS TIMED every N seconds) while they are switched on, and stops by itself after
        --lifetime seconds (default 600).
    xkd_printer.py --stop --pidfile F
        ends the printer whose PID the file holds (while that PID is still such a printer).

The control channel takes one JSON object per line on TCP HOST:PORT and answers one JSON
line, {"ok": false, "error": REASON} for a command it refuses: {"cmd": ...}
    "status"    code, online (bool), display: set the panel state (reported at once when
                DEVICE reports are on); without display the panel shows what the code
                shows (control_command.panel_text)
    "variable"  name, value: set a variable          "state": the whole state
    "silent"    on: answer nothing and send no reports
    "split"     size: deliver every answer in pieces of this many bytes, 50 ms apart
    "drop_ff"   on: leave the form feed off every answer
    "garbage"   bytes (count), ff (bool): send that many random bytes now
    "log"       the command lines received so far (and forget them)
    "quit"      stop
"""

import argparse
import json
import os
import random
import select
import signal
import socket
import sys
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from control_command import Refused, answer, field, panel_text, unknown  # noqa: E402
from sim_process import detach, end_recorded, run_main, start_with_retries  # noqa: E402

UEL = b"\x1b%-12345X"
FF = "\f"
CRLF = "\r\n"


class XkdPrinter:
    def __init__(self, model="VLP-T42", status_code=10001, display="READY", online=True):
        self.model = model
        self.status_code = status_code
        self.display = display
        self.online = online
        self.in_trays = ["TRAY", "CASSETTE1", "CASSETTE2"]
        self.out_trays = ["FACE-DOWN", "BIN1", "STAPLER"]
        self.languages = ["ZEMS", "N201", "ESCP"]
        self.memory = 8 * 1024 * 1024
        self.flash_rom = 2 * 1024 * 1024
        self.fonts = ["Mincho", "Gothic"]
        self.toner = {"YELLOW": "80", "MAGENTA": "70", "CYAN": "60", "BLACK": "50"}
        # Variable name -> (value, allowed values). The names are the printer's own.
        self.variables = {
            "COPIES": ("1", ["1", "999"]),
            "RESOLUTION": ("600", ["300", "600"]),
            "TRAY-NAME": ("MANUAL FEED", []),
            "CASSETTE1-NAME": ("UPPER", []),
            "TRAY-PAPER-SIZE": ("A4R", ["A4", "A4R", "B5"]),
            "CASSETTE1-SIZE": ("B5", ["A4", "B5"]),
            "CASSETTE1-VOLUME": ("250", []),
            "DUPKEY": ("ON", ["ON", "OFF"]),
            "DEFAULT-SIZE": ("A4", ["A4", "B5"]),
        }
        self.notifications = {}
        self.received = []  # every command line, for the tests' checks

    # --- replies ------------------------------------------------------------------------
    def status_lines(self):
        return [f"XKD CODE={self.status_code}", f'DISPLAY="{self.display}"',
                "ONLINE=" + ("TRUE" if self.online else "FALSE")]

    def info(self, what):
        if what == "STATUS":
            body = self.status_lines()
        elif what == "ID":
            body = [f'"{self.model}"']
        elif what == "CONFIG":
            body = [f"IN TRAYS [{len(self.in_trays)} ENUMERATED]"] + ["\t" + t for t in self.in_trays]
            body += [f"OUT TRAYS [{len(self.out_trays)} ENUMERATED]"] + ["\t" + t for t in self.out_trays]
            body += [f"LANGUAGES [{len(self.languages)} ENUMERATED]"] + ["\t" + t for t in self.languages]
            body += [f"MEMORY={self.memory}", f"FLASHROM={self.flash_rom}"]
        elif what == "MEMORY":
            body = [f"TOTAL={self.memory}", f"FLASHROM={self.flash_rom}"]
        elif what == "FONT":
            body = [f'FONTNAME="{f}"' for f in self.fonts]
        elif what == "CALIBRATION":
            body = [f"{colour} DATA={data}" for colour, data in self.toner.items()]
        elif what == "VARIABLES":
            body = []
            for name, (value, allowed) in self.variables.items():
                body.append(f"{name}={value} [{len(allowed)} ENUMERATED]")
                body += ["\t" + a for a in allowed]
        else:
            return "?" + CRLF + FF
        return f"@PJL INFO {what}" + CRLF + "".join(line + CRLF for line in body) + FF

    def dinquire(self, name):
        value = self.variables.get(name, ("?", []))[0]
        return f"@PJL DINQUIRE {name}" + CRLF + value + CRLF + FF

    def report(self, kind="DEVICE"):
        """An unsolicited status report."""
        return f"@PJL USTATUS {kind}" + CRLF + "".join(l + CRLF for l in self.status_lines()) + FF

    # --- commands -----------------------------------------------------------------------
    def command(self, line):
        line = line.lstrip("\0")
        if not line.startswith("@PJL"):
            return ""
        self.received.append(line)
        words = line[4:].strip()
        if words.startswith("ECHO"):
            return "@PJL " + words + CRLF + FF
        if words.startswith("INFO "):
            return self.info(words[5:].strip())
        if words.startswith("DINQUIRE "):
            return self.dinquire(words[len("DINQUIRE "):].strip())
        if words.startswith("DEFAULT ") and "=" in words:
            name, value = words[len("DEFAULT "):].split("=", 1)
            name = name.strip()
            allowed = self.variables.get(name, ("", []))[1]
            self.variables[name] = (value.strip().strip('"'), allowed)
            return ""
        if words.startswith("USTATUS ") and "=" in words:
            kind, value = words[8:].split("=", 1)
            self.notifications[kind.strip()] = value.strip()
            return ""
        if words.startswith("USTATUSOFF"):
            self.notifications.clear()
        return ""

    def respond(self, data):
        """The printer's answer to the command bytes a host wrote (whole lines)."""
        text = data.replace(UEL, b"\r\n").decode("latin-1")
        return "".join(self.command(line) for line in text.split(CRLF)).encode("latin-1")


class PtyPrinter:
    """The printer on a pseudo-terminal, with its control channel."""

    def __init__(self, printer, link, control, lifetime):
        self.printer = printer
        self.deadline = time.monotonic() + lifetime
        self.master, slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(slave)
        os.set_blocking(self.master, False)
        self.slave = slave  # kept open, so the pty lives while nobody has it open
        path = os.ttyname(slave)
        tmp = link + ".new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(path, tmp)
        os.replace(tmp, link)
        self.link = link
        host, port = control.rsplit(":", 1)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, int(port)))
        self.listener.listen(8)
        self.clients = {}
        self.pending = b""    # command bytes without their line end yet
        self.outgoing = []    # (due time, bytes)
        self.silent = False
        self.split = 0
        self.drop_ff = False
        self.last_timed = time.monotonic()
        self.running = True

    # --- output ------------------------------------------------------------------------
    def send(self, text):
        if self.silent or not text:
            return
        data = text.encode("latin-1") if isinstance(text, str) else text
        if self.drop_ff:
            data = data.replace(b"\f", b"")
        now = time.monotonic()
        if self.outgoing:
            now = max(now, self.outgoing[-1][0])
        if self.split > 0:
            for i in range(0, len(data), self.split):
                self.outgoing.append((now, data[i:i + self.split]))
                now += 0.05
        else:
            self.outgoing.append((now, data))

    def flush(self):
        # The master does not block: what the pty cannot take now waits for the next turn,
        # so that the control channel answers while nobody reads the port.
        now = time.monotonic()
        while self.outgoing and self.outgoing[0][0] <= now:
            due, data = self.outgoing[0]
            try:
                n = os.write(self.master, data)
            except BlockingIOError:
                return
            except OSError:
                n = len(data)
            if n < len(data):
                self.outgoing[0] = (due, data[n:])
                return
            self.outgoing.pop(0)

    # --- input -------------------------------------------------------------------------
    def take(self, data):
        self.pending += data.replace(UEL, b"\r\n")
        if len(self.pending) > 1 << 20:  # a host that never ends a line
            self.pending = b""
        *lines, self.pending = self.pending.split(b"\r\n")
        for line in lines:
            self.send(self.printer.command(line.decode("latin-1")))

    def reports_on(self, kind):
        return self.printer.notifications.get(kind, "OFF").upper() not in ("OFF", "0")

    # --- control -----------------------------------------------------------------------
    def control(self, request):
        cmd = request.get("cmd")
        p = self.printer
        if cmd == "status":
            code = request.get("code", p.status_code)
            if type(code) is not int or code < 0:
                raise Refused("status: code must be a number")
            p.status_code = code
            p.online = bool(request.get("online", p.online))
            p.display = str(request.get("display", panel_text(p.status_code, p.online)))
            if self.reports_on("DEVICE"):
                self.send(p.report("DEVICE"))
        elif cmd == "variable":
            name = str(field(request, "name"))
            p.variables[name] = (str(field(request, "value")), p.variables.get(name, ("", []))[1])
        elif cmd == "silent":
            self.silent = bool(request.get("on", True))
            if self.silent:
                self.outgoing.clear()
        elif cmd == "split":
            self.split = int(request.get("size", 0))
        elif cmd == "drop_ff":
            self.drop_ff = bool(request.get("on", True))
        elif cmd == "garbage":
            data = bytes(random.randrange(256) for _ in range(int(request.get("bytes", 100))))
            data = data.replace(b"\f", b"") + (b"\f" if request.get("ff") else b"")
            self.send(data)
        elif cmd == "log":
            lines, p.received = p.received, []
            return {"ok": True, "lines": lines}
        elif cmd == "quit":
            self.running = False
        elif cmd != "state":
            raise unknown(request)
        return {"ok": True, "code": p.status_code, "online": p.online, "display": p.display,
                "variables": {k: v[0] for k, v in p.variables.items()},
                "notifications": p.notifications, "silent": self.silent}

    def serve_client(self, s):
        try:
            data = s.recv(65536)
        except OSError:
            data = b""
        if not data:
            del self.clients[s]
            s.close()
            return
        buffer = self.clients[s] + data
        *lines, self.clients[s] = buffer.split(b"\n")
        for line in lines:
            try:
                s.sendall((json.dumps(answer(line, self.control)) + "\n").encode())
            except OSError:
                pass

    def run(self):
        while self.running and time.monotonic() < self.deadline:
            timeout = 0.05 if self.outgoing else 0.2
            ready, _, _ = select.select([self.master, self.listener, *self.clients], [], [], timeout)
            for r in ready:
                if r is self.master:
                    try:
                        self.take(os.read(self.master, 65536))
                    except OSError:
                        pass
                elif r is self.listener:
                    s, _ = self.listener.accept()
                    self.clients[s] = b""
                else:
                    self.serve_client(r)
            timed = self.printer.notifications.get("TIMED", "0")
            if timed.isdigit() and int(timed) > 0 and time.monotonic() - self.last_timed >= int(timed):
                self.last_timed = time.monotonic()
                self.send(self.printer.report("TIMED"))
            self.flush()
        try:
            if os.path.islink(self.link) and os.readlink(self.link) == os.ttyname(self.slave):
                os.unlink(self.link)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--model", default="VLP-T42")
    parser.add_argument("--status-code", type=int, default=10001)
    parser.add_argument("--display", default="READY")
    parser.add_argument("--offline", action="store_true")
    parser.add_argument("--variable", action="append", default=[],
                        help="NAME=VALUE: a variable the printer knows (repeatable)")
    parser.add_argument("--pty", help="run on a pseudo-terminal; LINK names it")
    parser.add_argument("--control", default="127.0.0.1:47560", help="HOST:PORT of the control channel")
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--daemon", action="store_true", help="detach once ready")
    parser.add_argument("--pidfile")
    parser.add_argument("--stop", action="store_true", help="end the printer of --pidfile")
    args = parser.parse_args()
    if args.stop:
        # Only while the PID is still a printer of this script.
        end_recorded(args.pidfile, os.path.basename(__file__))
        return 0
    printer = XkdPrinter(args.model, args.status_code, args.display, not args.offline)
    for v in args.variable:
        name, value = v.split("=", 1)
        printer.variables[name] = (value, [])
    if not args.pty:
        sys.stdout.buffer.write(printer.respond(sys.stdin.buffer.read()))
        return 0
    # A printer left over from an earlier run with the same PID file is ended first (only
    # while the PID is still a printer of this script).
    if args.pidfile:
        end_recorded(args.pidfile, os.path.basename(__file__))
    sim = start_with_retries(lambda: PtyPrinter(printer, args.pty, args.control, args.lifetime))
    if sim is None:
        print("xkd_printer: cannot listen on %s" % args.control, file=sys.stderr)
        return 1
    if not detach(args.daemon, args.pidfile):
        return 0
    signal.signal(signal.SIGTERM, lambda *_: setattr(sim, "running", False))
    sim.run()
    return 0


if __name__ == "__main__":
    run_main(main)
