#!/usr/bin/env python3
"""A simulated printer that speaks the job language of a local-port printer.

It takes the command text a host writes to the port (universal exit sequences around
"@PJL ..." command lines) and gives back what the printer answers: one reply per inquiry,
each ending with a form feed. Settings ("@PJL DEFAULT NAME=VALUE", status-notification
switches) change the printer's state. Written from the job language's reply formats, not
from the converter's code.

Used as a filter: the command text on standard input, the answer on standard output.
Options set the printer's model and panel state (see --help).
"""

import argparse
import sys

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

    # --- replies ------------------------------------------------------------------------
    def info(self, what):
        if what == "STATUS":
            body = [f"XKD CODE={self.status_code}", f'DISPLAY="{self.display}"',
                    "ONLINE=" + ("TRUE" if self.online else "FALSE")]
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

    # --- commands -----------------------------------------------------------------------
    def command(self, line):
        if not line.startswith("@PJL"):
            return ""
        words = line[4:].strip()
        if words.startswith("ECHO"):
            return "@PJL " + words + CRLF + FF
        if words.startswith("INFO "):
            return self.info(words[5:].strip())
        if line.startswith("@PJL DINQUIRE "):
            return self.dinquire(line[len("@PJL DINQUIRE "):])
        if line.startswith("@PJL DEFAULT ") and "=" in line:
            name, value = line[len("@PJL DEFAULT "):].split("=", 1)
            if name in self.variables:
                self.variables[name] = (value.strip('"'), self.variables[name][1])
            return ""
        if words.startswith("USTATUS ") and "=" in words:
            kind, value = words[8:].split("=", 1)
            self.notifications[kind] = value
            return ""
        if words.startswith("USTATUSOFF"):
            self.notifications.clear()
        return ""

    def respond(self, data):
        """The printer's answer to the command bytes a host wrote."""
        text = data.replace(UEL, b"\r\n").decode("latin-1")
        return "".join(self.command(line) for line in text.split(CRLF)).encode("latin-1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--model", default="VLP-T42")
    parser.add_argument("--status-code", type=int, default=10001)
    parser.add_argument("--display", default="READY")
    parser.add_argument("--offline", action="store_true")
    parser.add_argument("--variable", action="append", default=[],
                        help="NAME=VALUE: a variable the printer knows (repeatable)")
    args = parser.parse_args()
    printer = XkdPrinter(args.model, args.status_code, args.display, not args.offline)
    for v in args.variable:
        name, value = v.split("=", 1)
        printer.variables[name] = (value, [])
    sys.stdout.buffer.write(printer.respond(sys.stdin.buffer.read()))


if __name__ == "__main__":
    main()
