"""What the simulated printers' control channels share: one command is one JSON object with
its name in "cmd"; a command a printer cannot carry out is refused with its reason in
words, which the answer {"ok": false, "error": REASON} carries back to the sender. A status
command that gives no operator panel text gets the one panel_text gives its status code."""

import json


class Refused(Exception):
    """A control command the printer does not carry out; str() is the reason."""


def _shown(text, limit=80):
    """The received text as a reason quotes it: decoded, one line, at most limit characters."""
    if isinstance(text, bytes):
        text = text.decode("utf-8", errors="replace")
    text = text.strip()
    return text if len(text) <= limit else text[:limit] + "..."


def parse(text):
    """The command object of one control line (bytes or text); Refused when the line is not
    JSON or not a JSON object."""
    try:
        request = json.loads(text)
    except ValueError as e:
        raise Refused("not JSON: %s (%s)" % (_shown(text), e)) from None
    if not isinstance(request, dict):
        raise Refused("not a JSON object: %s" % _shown(text))
    return request


def unknown(request):
    """The refusal of a command whose name the printer does not know."""
    if "cmd" not in request:
        return Refused('no "cmd" in the command')
    return Refused("unknown command %s" % json.dumps(request["cmd"]))


def field(request, name):
    """The command's field name; Refused when the command lacks it."""
    if name not in request:
        raise Refused('%s: "%s" is missing' % (request.get("cmd"), name))
    return request[name]


def answer(line, carry_out):
    """The answer to one control line: carry_out(command object)'s answer, or the refusal. A
    field of the wrong kind that carry_out trips over refuses the command too, with what
    Python said about it."""
    try:
        request = parse(line)
        try:
            return carry_out(request)
        except (ValueError, TypeError, KeyError) as e:
            raise Refused("%s: %s" % (request.get("cmd"), repr(e) if not str(e) else e)) from None
    except Refused as e:
        return {"ok": False, "error": str(e)}


READY_CODES = (10000, 10001)


def panel_text(code, online):
    """What the operator panel shows for a status code the sender gave no panel text for:
    READY (OFFLINE when not online) for the ready codes, "STATUS <code>" for any other."""
    if code in READY_CODES:
        return "READY" if online else "OFFLINE"
    return "STATUS %d" % code
