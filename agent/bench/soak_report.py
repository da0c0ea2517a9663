"""The report of the agent's soak (agent/bench/run-soak): reads the run's records (the
driver's driver.jsonl, the clients' clients/*.jsonl, the printers' printers.jsonl; every
line a JSON object with "t", the wall clock in milliseconds), prints the samples as a table,
judges the run, and draws the samples into soak.png (gnuplot).

    soak_report.py FOLDER      the report of a finished run again

The judgements, each printed with its figure:
  1. every status change made at a printer that was on (and stayed on for the 20 s after it)
     reached every client subscribed to it from before the change until 20 s after it
     (made / delivered per kind), and at the end every watcher holds each printer's latest
     status;
  2. a printer that came back had its status then delivered (within 75 s: the agent polls
     a printer whose status it does not know every 60 s);
  3. every request answered exactly once: none without an answer (outside the service's
     restart), no reply for a request nobody waited for;
  4. after the first ten minutes of each run of the service (less in a short run: 40 % of
     it), working set and private bytes grow by no more than would make 16 MB a day (least
     squares over the quiet samples; one 128 KB step of the heap allowed). This needs 4
     minutes after the warm-up: the 5-minute form's runs of 2.5 minutes show it unjudged;
  5. handles and threads come back to their level after each wave of clients: the level is
     the lowest count among the quiet samples of a stretch (work in flight does not raise
     it), and that of the last third of each run of the service lies not above that of the
     first third after the warm-up. A quiet sample is one taken with no client running and
     none gone in the 6 s before (the agent drops a killed client's subscriptions at its
     next timer tick, every 3 s). The unnamed auto-reset events are judged on their own: among them
     are the wait events the threading library makes for a lock the first time a thread
     waits for it, one per lock for the lock's life, so they rise by steps until each of
     the agent's long-lived locks has met a waiter (at most 8 after the warm-up). A run of
     the service shorter than 4 minutes after its warm-up has too few quiet samples: its
     handles without those events are judged over all its samples after the warm-up (the
     floor of the last third at most 2 above that of the first), its threads and those
     events shown unjudged;
  6. nothing of a gone client stays: at the quiet samples the agent counts the two watchers
     as its only clients, their subscriptions and device references only, at most one
     request waiting (the probe's) and no device queue longer than 1 (a poll);
  7. the agent window never stalls more than 100 ms: the longest it was busy with one
     message or one batch of its tasks, as the agent publishes it (a request it answers at
     once, sent every 20 ms from another process, is shown beside it: its slowest answer
     adds the transport and the scheduling of a shared machine);
  8. the service stops within the stop time it reports, at the end.
"""
import glob
import json
import os
import subprocess
import sys

DELIVERY_S = 20          # a change's notice comes within this
CAME_BACK_S = 75         # the agent polls a printer whose status it lost every 60 s
STALL_LIMIT_MS = 100
GROWTH_MB_PER_DAY = 16
HEAP_STEP_KB = 128
WARM_UP_MIN = 10


def read_lines(path):
    out = []
    if not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            try:
                out.append(json.loads(line))
            except ValueError:
                pass  # a line a killed process left half written
    return out


class Run:
    def __init__(self, folder):
        self.folder = folder
        self.driver = read_lines(os.path.join(folder, "driver.jsonl"))
        self.printers = read_lines(os.path.join(folder, "printers.jsonl"))
        self.clients = {}
        for path in glob.glob(os.path.join(folder, "clients", "*.jsonl")):
            self.clients[os.path.basename(path)[:-6]] = read_lines(path)
        self.start = next((e["t"] for e in self.driver if e["ev"] == "run" and e["state"] == "start"),
                          self.driver[0]["t"] if self.driver else 0)
        self.ending = next((e["t"] for e in self.driver if e["ev"] == "run" and e["state"] == "ending"),
                           self.driver[-1]["t"] if self.driver else 0)
        # When the service did not serve: from the restart's begin to its end.
        self.down = []
        begin = None
        for e in self.driver:
            if e["ev"] == "restart" and e["state"] == "begin":
                begin = e["t"]
            elif e["ev"] == "restart" and e["state"] == "end" and begin is not None:
                self.down.append((begin, e["t"]))
                begin = None
        if begin is not None:
            self.down.append((begin, float("inf")))
        # The service's lives: from each start to the next stop.
        self.lives = []
        life = None
        for e in self.driver:
            if e["ev"] == "service" and e["state"] == "running":
                life = e["t"]
            elif e["ev"] == "service" and e["state"] in ("stopped", "still running") and life:
                self.lives.append((life, e["t"]))
                life = None
        if life:
            self.lives.append((life, self.driver[-1]["t"]))
        self.samples = [e for e in self.driver if e["ev"] == "sample"]
        self.kind_of = {}
        for e in self.printers:
            if "kind" in e:
                self.kind_of[e["printer"]] = e["kind"]

    def minutes(self, t):
        return (t - self.start) / 60000.0

    def agent_down(self, t0, t1=None):
        t1 = t0 if t1 is None else t1
        return any(a - 2000 <= t1 and t0 <= b + 10000 for a, b in self.down)


# ---- who was subscribed to what, and what they heard --------------------------------------
class Receiver:
    """A watcher or a client: its subscriptions (printer -> [(from, to)]) and its notices
    ((t, printer, code) in time order)."""

    def __init__(self, name):
        self.name = name
        self.windows = {}
        self.notices = []

    def subscribed(self, printer, t0, t1):
        return any(a <= t0 and t1 <= b for a, b in self.windows.get(printer, []))

    def heard(self, printer, code, t0, t1):
        return any(t0 <= t <= t1 and p == printer and c == code for t, p, c in self.notices)

    def state(self, printer, t):
        """The code of its last notice of the printer at or before t (None: none)."""
        last = None
        for when, p, c in self.notices:
            if when > t:
                break
            if p == printer:
                last = c
        return last


def receivers(run):
    out = {}
    # Watchers: subscribed from their "sub" to their "watch off".
    open_subs = {}
    handles = {}
    for e in run.driver:
        who = e.get("who")
        if e["ev"] == "sub" and e.get("status") == 0:
            r = out.setdefault(who, Receiver(who))
            open_subs.setdefault(who, {})[e["printer"]] = e["t"]
            handles.setdefault(who, {})[e["handle"]] = e["printer"]
        elif e["ev"] == "watch" and e["state"] == "off":
            r = out.setdefault(who, Receiver(who))
            for printer, since in open_subs.pop(who, {}).items():
                r.windows.setdefault(printer, []).append((since, e["t"]))
        elif e["ev"] == "notice":
            printer = handles.get(who, {}).get(e["handle"])
            if printer:
                out.setdefault(who, Receiver(who)).notices.append((e["t"], printer, e["code"]))
    end = run.driver[-1]["t"] if run.driver else 0
    for who, subs in open_subs.items():
        for printer, since in subs.items():
            out[who].windows.setdefault(printer, []).append((since, end))
    # Clients: from "sub" to their unsubscribe, their end, or their being killed.
    killed = {e["who"]: e["t"] for e in run.driver if e["ev"] == "killed"}
    for who, lines in run.clients.items():
        r = Receiver(who)
        since, handle_of = {}, {}
        last = lines[-1]["t"] if lines else 0
        for e in lines:
            if e["ev"] == "sub" and e.get("status") == 0:
                since[e["printer"]] = e["t"]
                handle_of[e["handle"]] = e["printer"]
            elif e["ev"] == "req" and e.get("what") == "unsubscribe" and e["printer"] in since:
                r.windows.setdefault(e["printer"], []).append((since.pop(e["printer"]), e["t"]))
            elif e["ev"] == "notice" and e["handle"] in handle_of:
                r.notices.append((e["t"], handle_of[e["handle"]], e["code"]))
        stop = min(killed.get(who, last), last)
        for printer, t in since.items():
            r.windows.setdefault(printer, []).append((t, stop))
        out[who] = r
    for r in out.values():
        r.notices.sort()
    return out


# ---- the judgements -----------------------------------------------------------------------
def judge_delivery(run, heard_by, out):
    changes = [e for e in run.printers if e["ev"] == "change" and e.get("ok")]
    by_printer = {}
    for e in changes:
        by_printer.setdefault(e["printer"], []).append(e)
    made, delivered, misses = {}, {}, []
    for printer, list_ in by_printer.items():
        for i, e in enumerate(list_):
            t = e["t"]
            if t < run.start or t > run.ending or run.agent_down(t, t + DELIVERY_S * 1000):
                continue
            # A change the printer could not be asked about: it went off before the agent's
            # poll came (it counts for the status it comes back with).
            if any(x["ev"] == "off" and x["printer"] == printer and t <= x["t"] <= t + DELIVERY_S * 1000
                   for x in run.printers):
                continue
            until = min(list_[i + 1]["t"] if i + 1 < len(list_) else float("inf"), t + 60000) + \
                DELIVERY_S * 1000
            due = [r for r in heard_by.values() if r.subscribed(printer, t, t + DELIVERY_S * 1000)]
            if not due:
                continue
            kind = e["kind"]
            made[kind] = made.get(kind, 0) + 1
            missed = [r.name for r in due if not r.heard(printer, e["code"], t - 50, until)]
            if missed:
                misses.append("%s %s at %.1f min (%s) not heard by %s" % (
                    printer, e["code"], run.minutes(t), e["how"], ", ".join(missed)))
            else:
                delivered[kind] = delivered.get(kind, 0) + 1
    figures = ", ".join("%s %d / %d" % (k, delivered.get(k, 0), made[k]) for k in sorted(made))
    ok = not misses and bool(made)
    out.append(("every change of a printer that was on reached every client subscribed to it "
                "(delivered / made)", ok, figures or "no changes"))
    for m in misses[:10]:
        out.append(("  missed", False, m))
    # The latest of each: at the watchers' last "off" (the end), each printer's last status.
    last_off = max((e["t"] for e in run.driver if e["ev"] == "watch" and e["state"] == "off"),
                   default=None)
    latest_ok, latest = True, []
    if last_off is not None:
        current = {}
        for e in run.printers:
            if e["ev"] in ("initial", "change", "on") and e.get("ok", True) and e.get("code") is not None \
                    and e["t"] <= last_off - DELIVERY_S * 1000:
                current[e["printer"]] = e["code"]
        for r in heard_by.values():
            if not r.name.startswith("w"):
                continue
            for printer, code in sorted(current.items()):
                if not r.subscribed(printer, last_off - 1000, last_off):
                    continue
                held = r.state(printer, last_off)
                if held != code:
                    latest_ok = False
                    latest.append("%s holds %s for %s, the printer has %s" % (r.name, held, printer, code))
        out.append(("at the end every watcher holds each printer's latest status", latest_ok,
                    "; ".join(latest) or "%d printers, %d watchers" % (
                        len(current), len([r for r in heard_by.values() if r.name.startswith("w")]))))


def judge_came_back(run, heard_by, out):
    total = good = 0
    misses = []
    for e in run.printers:
        if e["ev"] != "on" or e.get("code") is None:
            continue
        t = e["t"]
        if t < run.start or t > run.ending or run.agent_down(t, t + CAME_BACK_S * 1000):
            continue
        for r in heard_by.values():
            if not r.name.startswith("w") or not r.subscribed(e["printer"], t, t + CAME_BACK_S * 1000):
                continue
            total += 1
            if r.state(e["printer"], t) == e["code"] or \
                    r.heard(e["printer"], e["code"], t, t + CAME_BACK_S * 1000):
                good += 1
            else:
                misses.append("%s at %.1f min: %s held %s" % (
                    e["printer"], run.minutes(t), r.name, r.state(e["printer"], t + CAME_BACK_S * 1000)))
    out.append(("a printer that came back had its status then delivered", good == total and total > 0,
                "%d / %d" % (good, total) + ("; " + "; ".join(misses[:5]) if misses else "")))


def judge_requests(run, out):
    asked = answered = lost = 0
    by_what, statuses, lost_lines = {}, {}, []
    unmatched = 0
    for who, lines in run.clients.items():
        for e in lines:
            if e["ev"] == "client" and e.get("state") == "end":
                unmatched += int(e.get("unmatched", 0))
            if e["ev"] != "req":
                continue
            t0 = e["t"] - e.get("ms", 0)
            if run.agent_down(t0, e["t"]):
                continue
            asked += 1
            key = e["what"]
            by_what[key] = by_what.get(key, 0) + 1
            if e["answered"]:
                answered += 1
                statuses[e["status"]] = statuses.get(e["status"], 0) + 1
            else:
                lost += 1
                lost_lines.append("%s %s %s at %.1f min (%s)" % (who, e["what"], e["printer"],
                                                                run.minutes(e["t"]), e["status"]))
    figures = "%d asked, %d answered, %d without an answer, %d replies for no waiting request" % (
        asked, answered, lost, unmatched)
    figures += "; answers by status: " + ", ".join("%d: %d" % kv for kv in sorted(statuses.items()))
    out.append(("every request answered exactly once", lost == 0 and unmatched == 0 and asked > 0,
                figures))
    for line in lost_lines[:10]:
        out.append(("  without an answer", False, line))


def least_squares(points):
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0


def life_samples(run, life, warm=True):
    a, b = life
    warm_up = min(WARM_UP_MIN * 60000, 0.4 * (b - a)) if warm else 0
    return [s for s in run.samples if s.get("ok") and a + warm_up <= s["t"] <= b]


def judge_memory(run, out):
    allowed_per_min = GROWTH_MB_PER_DAY * 1024.0 / 1440.0  # KB a minute
    for n, life in enumerate(run.lives, 1):
        samples = quiet_samples(run, life)
        if judged_minutes(run, life) < MIN_JUDGED_MINUTES:
            out.append(("memory growth, run %d of the service" % n, True,
                        "not judged: %.1f min after the warm-up (at least %d needed); working set "
                        "%s KB, private bytes %s KB at its quiet samples" % (
                            judged_minutes(run, life), MIN_JUDGED_MINUTES,
                            "/".join("%.0f" % x["ws_kb"] for x in samples) or "-",
                            "/".join("%.0f" % x["private_kb"] for x in samples) or "-")))
            continue
        if len(samples) < 3:
            out.append(("memory growth, run %d of the service" % n, False, "fewer than 3 quiet samples"))
            continue
        window = (samples[-1]["t"] - samples[0]["t"]) / 60000.0
        for field, name in (("ws_kb", "working set"), ("private_kb", "private bytes")):
            slope = least_squares([(run.minutes(s["t"]), s[field]) for s in samples])
            growth = slope * window
            allowed = allowed_per_min * window + HEAP_STEP_KB
            out.append(("%s growth, run %d of the service (from %.1f to %.1f min)" % (
                name, n, run.minutes(samples[0]["t"]), run.minutes(samples[-1]["t"])),
                growth <= allowed,
                "%.1f MB a day (least squares: %+.0f KB over %.1f min; allowed %.0f KB); "
                "%.0f KB at the first of these samples, %.0f KB at the last" % (
                    slope * 1440 / 1024, growth, window, allowed, samples[0][field], samples[-1][field])))


QUIET_AFTER_CLIENT_MS = 6000  # two of the agent's timer ticks
# Growth and levels need a stretch of this many minutes after a run of the service's warm-up;
# a shorter one (the 5-minute form's runs of 2.5 minutes) shows its figures unjudged.
MIN_JUDGED_MINUTES = 4


def judged_minutes(run, life):
    """The minutes of a run of the service after its warm-up."""
    a, b = life
    return (b - a - min(WARM_UP_MIN * 60000, 0.4 * (b - a))) / 60000.0


def quiet_samples(run, life):
    """The samples with no client running and none gone in the 6 s before."""
    gone = [e["t"] for e in run.driver if e["ev"] in ("exit", "killed")]
    return [s for s in life_samples(run, life) if s.get("clients_running") == 0 and
            not any(s["t"] - QUIET_AFTER_CLIENT_MS <= t <= s["t"] for t in gone)]


LOCK_EVENTS_ALLOWED = 8  # per run of the service, after the warm-up


SHORT_RUN_HANDLES_ALLOWED = 2


def other_handles(s):
    """The handles without the unnamed auto-reset events (all of them when the sample does not
    tell those apart)."""
    return s["handles"] - s.get("unnamed_auto_events", 0)


def judge_short_levels(run, life, n, quiet, out):
    """A run of the service too short for levels (the 5-minute form's 2.5 minutes) has too
    few quiet samples for a floor. Its handles without the unnamed auto-reset events are
    judged over all its samples after the warm-up instead: work in flight only raises a
    count, so the floor of the last third may lie above that of the first third by no more
    than SHORT_RUN_HANDLES_ALLOWED (a worker thread's handle and its start event, busy in
    every sample of a third), which a leak of a handle per client or per request soon
    passes. Threads and the auto-reset events are shown unjudged."""
    samples = [s for s in life_samples(run, life) if s.get("handles", -1) >= 0]
    third = len(samples) // 3
    figures = "%.1f min after the warm-up; threads %s, unnamed auto-reset events %s at its quiet samples" % (
        judged_minutes(run, life), "/".join(str(x["threads"]) for x in quiet) or "-",
        "/".join(str(x.get("unnamed_auto_events", "-")) for x in quiet) or "-")
    if third < 2:
        out.append(("handles back to their level (short run), run %d" % n, True,
                    "not judged: %d samples after the warm-up; %s" % (len(samples), figures)))
        return
    first = min(other_handles(s) for s in samples[:third])
    last = min(other_handles(s) for s in samples[-third:])
    out.append(("handles (without unnamed auto-reset events) back to their level (short run: "
                "over all samples, at most %d above), run %d" % (SHORT_RUN_HANDLES_ALLOWED, n),
                last <= first + SHORT_RUN_HANDLES_ALLOWED,
                "level %d (%.1f to %.1f min), %d at the end (%.1f to %.1f min); %d samples, %d..%d; %s" % (
                    first, run.minutes(samples[0]["t"]), run.minutes(samples[third - 1]["t"]),
                    last, run.minutes(samples[-third]["t"]), run.minutes(samples[-1]["t"]),
                    len(samples), min(other_handles(s) for s in samples),
                    max(other_handles(s) for s in samples), figures)))


def judge_levels(run, out):
    """A count's level is its floor: the lowest value among the quiet samples of a stretch,
    which work in flight (a poll, a callback thread, a client's last reply) does not raise.
    The floor of the last third of the run of the service, after the warm-up, may not lie
    above that of the first third. Handles are judged without the unnamed auto-reset events:
    the threading library makes such an event for a lock the first time a thread has to
    wait for it, and it lasts as long as the lock, so their count rises a step whenever one
    of the agent's long-lived locks is first contended, and stops once each has been; they
    may rise by at most LOCK_EVENTS_ALLOWED in a run of the service after its warm-up."""
    for n, life in enumerate(run.lives, 1):
        quiet = quiet_samples(run, life)
        if judged_minutes(run, life) < MIN_JUDGED_MINUTES:
            judge_short_levels(run, life, n, quiet, out)
            continue
        if len(quiet) < 2:
            out.append(("handles and threads back to their level, run %d" % n, False,
                        "fewer than 2 quiet samples"))
            continue
        third = max(1, len(quiet) // 3)
        first, last = quiet[:third], quiet[-third:]
        with_auto = "unnamed_auto_events" in quiet[0]

        def value(s, field):
            if field == "other_handles":
                return s["handles"] - s.get("unnamed_auto_events", 0)
            return s.get(field, -1)

        fields = [("other_handles" if with_auto else "handles",
                   "handles (without unnamed auto-reset events)" if with_auto else "handles"),
                  ("threads", "threads"), ("fds", "file descriptors (Linux)")]
        for field, name in fields:
            a = [value(s, field) for s in first if value(s, field) >= 0]
            b = [value(s, field) for s in last if value(s, field) >= 0]
            if not a or not b:
                continue
            every = [value(s, field) for s in quiet]
            out.append(("%s back to their level after each wave, run %d" % (name, n), min(b) <= min(a),
                        "level %d (%.1f to %.1f min), %d at the end (%.1f to %.1f min); %d quiet "
                        "samples, %d..%d" % (min(a), run.minutes(first[0]["t"]), run.minutes(first[-1]["t"]),
                                            min(b), run.minutes(last[0]["t"]), run.minutes(last[-1]["t"]),
                                            len(quiet), min(every), max(every))))
        if with_auto:
            events = [s["unnamed_auto_events"] for s in quiet]
            rise = min(s["unnamed_auto_events"] for s in last) - min(s["unnamed_auto_events"] for s in first)
            out.append(("unnamed auto-reset events (locks' wait events) rise by at most %d, run %d" % (
                LOCK_EVENTS_ALLOWED, n), rise <= LOCK_EVENTS_ALLOWED,
                "%+d from the first third to the last; %d..%d over the quiet samples" % (
                    rise, min(events), max(events))))
        stayed = handles_that_stayed(run, life)
        if stayed:
            out.append(("  handles that came after the warm-up and stayed to the end of run %d" % n,
                        True, "; ".join(stayed)))


def handles_that_stayed(run, life):
    """The handles of the agent's process that came after the warm-up and were still there
    at the life's last sample: (minute it was first seen, "Type:value"), and what happened
    at the printers in the 30 s before."""
    samples = [s for s in run.samples if life[0] <= s["t"] <= life[1] and s.get("ok")]
    warm = life_samples(run, life)
    if not samples or not warm:
        return []
    present = {}
    for s in samples:
        for h in s.get("handles_gone", "").split():
            present.pop(h, None)
        for h in s.get("handles_new", "").split():
            present[h] = s["t"]
    stayed = []
    for h, t in sorted(present.items(), key=lambda kv: kv[1]):
        if t <= warm[0]["t"]:
            continue
        near = sorted(set("%s %s" % (e["ev"], e["printer"]) for e in run.printers
                          if e["ev"] in ("off", "on") and t - 30000 <= e["t"] <= t))
        stayed.append("%s at %.1f min%s" % (h, run.minutes(t), " (" + ", ".join(near) + ")" if near else ""))
    return stayed


def judge_nothing_stays(run, out):
    bad = []
    checked = 0
    for life in run.lives:
        for s in quiet_samples(run, life):
            if "agent_clients" not in s:
                continue
            checked += 1
            queues = [int(q.split("=")[1]) for q in s.get("device_queues", "").split() if "=" in q]
            wrong = []
            if s["agent_clients"] != 2:
                wrong.append("%d clients" % s["agent_clients"])
            if s["agent_subscriptions"] != WATCHED_SUBSCRIPTIONS:
                wrong.append("%d subscriptions" % s["agent_subscriptions"])
            if s["agent_port_references"] != WATCHED_PORT_REFERENCES:
                wrong.append("%d device references" % s["agent_port_references"])
            # The probe's request, sent every 20 ms, may be waiting when the agent counts.
            if s["agent_requests_waiting"] > 1:
                wrong.append("%d requests waiting" % s["agent_requests_waiting"])
            if queues and max(queues) > 1:
                wrong.append("a device queue of %d" % max(queues))
            if wrong:
                bad.append("%.1f min: %s" % (run.minutes(s["t"]), ", ".join(wrong)))
    out.append(("nothing of a gone client stays (at the quiet samples: the two watchers' "
                "%d subscriptions and %d device references only, at most the probe's request and a poll waiting)"
                % (WATCHED_SUBSCRIPTIONS, WATCHED_PORT_REFERENCES),
                checked > 0 and not bad, "%d samples checked" % checked + ("; " + "; ".join(bad[:6]) if bad else "")))


def judge_stall(run, out):
    """The window's own figure (the longest it was busy with one message or batch of tasks,
    since the service started) is judged; the probe's slowest answer, which adds the
    transport and both processes' scheduling on a shared machine, is shown beside it."""
    window = []
    for n, life in enumerate(run.lives, 1):
        inside = [s for s in run.samples if life[0] <= s["t"] <= life[1] and "window_longest_ms" in s]
        if inside:
            window.append((n, inside[-1]["window_longest_ms"]))
    worst, at = -1, None
    answered = lost = 0
    for s in run.samples:
        answered += s.get("probe_answered", 0)
        lost += s.get("probe_lost", 0)
        if s.get("probe_max", -1) > worst:
            worst, at = s["probe_max"], run.minutes(s["t"])
    p99 = max((s.get("probe_p99", -1) for s in run.samples), default=-1)
    slow = [e for e in run.driver if e["ev"] == "slow-probe" and not run.agent_down(e["t"])]
    for e in sorted(slow, key=lambda e: -e["ms"])[:5]:
        t = e["t"] - e["ms"]  # when the slow probe was sent
        near = [x for x in run.driver + run.printers
                if t - 3000 <= x["t"] <= e["t"] and x["ev"] not in ("notice", "job", "slow-probe", "sample")]
        print("soak report: a probe answered after %.0f ms at %.2f min; meanwhile: %s" % (
            e["ms"], run.minutes(e["t"]), "; ".join(
                "%s %s" % (x["ev"], x.get("printer", x.get("who", x.get("state", "")))) for x in near) or "nothing"))
    out.append(("the agent window never stalls more than %d ms" % STALL_LIMIT_MS,
                bool(window) and all(ms <= STALL_LIMIT_MS for _, ms in window),
                "its longest message or batch of tasks: %s" % ", ".join(
                    "%d ms in run %d of the service" % (ms, n) for n, ms in window)))
    out.append(("  a request it answers at once, every 20 ms from another process", lost == 0,
                "slowest answer %.0f ms (in the sampling period before %.1f min), worst 99th percentile "
                "of a period %.0f ms; %d probes answered, %d without an answer" % (
                    worst, at or 0, p99, answered, lost)))


def judge_stop(run, out):
    stops = [e for e in run.driver if e["ev"] == "service" and e.get("why") == "end"]
    if not stops:
        out.append(("the service stops within its stop time at the end", False, "not stopped"))
        return
    e = stops[-1]
    out.append(("the service stops within its stop time at the end",
                e["state"] == "stopped" and e["ms"] <= max(e.get("hint", 0), 1),
                "%d ms (stop time it reports: %d ms)" % (e["ms"], e.get("hint", 0))))
    for e in run.driver:
        if e["ev"] == "service" and e.get("why") == "restart":
            out.append(("  (its stop at the middle)", e["state"] == "stopped",
                        "%d ms (stop time it reports: %d ms)" % (e["ms"], e.get("hint", 0))))


# Two watchers, each subscribed to the seven printers; each holds a device reference of the
# two printers it connects by address.
WATCHED_SUBSCRIPTIONS = 14
WATCHED_PORT_REFERENCES = 4


# ---- the table and the picture ------------------------------------------------------------
COLUMNS = [
    ("min", None, "%.1f"), ("WS MB", "ws_kb", "%.2f"), ("private MB", "private_kb", "%.2f"),
    ("handles", "handles", "%d"), ("threads", "threads", "%d"), ("clients", "agent_clients", "%d"),
    ("subscriptions", "agent_subscriptions", "%d"), ("device refs", "agent_port_references", "%d"),
    ("device queues", "queue_total", "%d"), ("RSS MB", "rss_kb", "%.2f"),
    ("Linux threads", "linux_threads", "%d"), ("fds", "fds", "%d"),
    ("clients running", "clients_running", "%d"), ("window's longest ms", "window_longest_ms", "%d"),
    ("probe p99 / max ms", "probe", "%s"),
]


def value_of(run, s, field):
    if field is None:
        return run.minutes(s["t"])
    if field == "queue_total":
        return sum(int(q.split("=")[1]) for q in s.get("device_queues", "").split() if "=" in q)
    if field == "probe":
        return "%.0f / %.0f" % (s.get("probe_p99", -1), s.get("probe_max", -1))
    v = s.get(field, -1)
    return v / 1024.0 if field.endswith("_kb") and v >= 0 else v


def table(run):
    lines = ["| " + " | ".join(c[0] for c in COLUMNS) + " |",
             "|" + "|".join("---:" for _ in COLUMNS) + "|"]
    for s in run.samples:
        cells = []
        for _, field, fmt in COLUMNS:
            v = value_of(run, s, field)
            cells.append("-" if isinstance(v, (int, float)) and v < 0 else fmt % v)
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


PANELS = [("working set (MB)", "ws_kb"), ("private bytes (MB)", "private_kb"),
          ("handles", "handles"), ("threads", "threads"), ("the agent's clients", "agent_clients"),
          ("subscriptions", "agent_subscriptions"), ("device queues (items waiting)", "queue_total"),
          ("Wine process RSS (MB)", "rss_kb"), ("Wine process threads (Linux)", "linux_threads"),
          ("file descriptors (Linux)", "fds"), ("soak clients running", "clients_running"),
          ("agent window: longest busy (ms, since start)", "window_longest_ms"),
          ("slowest probe answer between samples (ms)", "probe_max")]


def picture(run, path):
    """soak.png: one panel per figure, one curve each, minutes across. False when gnuplot
    is missing or failed."""
    data = os.path.splitext(path)[0] + ".dat"
    with open(data, "w") as f:
        for s in run.samples:
            row = [run.minutes(s["t"])]
            for _, field in PANELS:
                v = value_of(run, s, field)
                row.append("NaN" if v is None or v < 0 else v)
            f.write(" ".join(str(x) for x in row) + "\n")
    restarts = [run.minutes(a) for a, _ in run.down]
    script = ["set terminal pngcairo size 1500,1400 font 'sans,9'",
              "set output \"%s\"" % path,
              "set multiplot layout 5,3 title \"agent soak: %s\" font 'sans,11'" % os.path.basename(run.folder),
              "set xlabel 'minutes'", "set grid", "unset key"]
    for a in restarts:
        script.append("set arrow from %.2f, graph 0 to %.2f, graph 1 nohead dt 2 lc rgb 'gray'" % (a, a))
    for i, (title, field) in enumerate(PANELS):
        script.append("set title \"%s\"" % title)
        values = [value_of(run, s, field) for s in run.samples]
        if all(v is None or v < 0 for v in values):
            # None of the samples has it: an empty panel that says so.
            script += ["set label 1 \"no samples\" at graph 0.5, graph 0.5 center",
                       "plot [][0:1] -1 notitle", "unset label 1"]
        else:
            script.append("plot \"%s\" using 1:%d with linespoints pt 7 ps 0.4 lw 1.5" % (data, i + 2))
    script.append("unset multiplot")
    try:
        run_ = subprocess.run(["gnuplot"], input="\n".join(script) + "\n", capture_output=True,
                              text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        print("soak report: no picture (%s)" % e)
        return False
    if run_.returncode != 0:
        print("soak report: no picture: %s" % run_.stderr.strip())
        return False
    return True


def report(folder):
    """Prints the table and the judgements; True when every judgement holds."""
    run = Run(folder)
    if not run.samples:
        print("soak report: no samples in %s" % folder)
        return False
    period = next((e.get("sample_ms", 30000) for e in run.driver if e["ev"] == "run"), 30000) / 1000
    print("\nSamples every %.0f s (minutes from the start; the agent's own figures, read through "
          "Win32 calls and its published counts; RSS, threads and file descriptors of its Wine "
          "process as Linux counts them):\n" % period)
    print(table(run))
    heard_by = receivers(run)
    out = []
    judge_delivery(run, heard_by, out)
    judge_came_back(run, heard_by, out)
    judge_requests(run, out)
    judge_memory(run, out)
    judge_levels(run, out)
    judge_nothing_stays(run, out)
    judge_stall(run, out)
    judge_stop(run, out)
    last = run.samples[-1]
    print("\nHandles of the agent's process by type at the last sample: %s" % last.get("handle_types", "?"))
    print("\nJudged:")
    ok = True
    for what, good, figure in out:
        ok = ok and good
        print("  %s %s: %s" % ("ok  " if good else "FAIL", what, figure))
    png = os.path.join(folder, "soak.png")
    if picture(run, png):
        print("\nThe picture: %s" % png)
    print("\nsoak: %s" % ("every judgement holds" if ok else "FAILED"))
    return ok


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(0 if report(sys.argv[1]) else 1)
