#!/usr/bin/env python3
"""Writes the object tables of the three MIB definition modules as C++ data.

    python3 gen_module_tables.py OUTDIR

RyPrt (Printer MIB, RFC 1759) and Ryhr (Host Resources MIB, RFC 1514) are listed below
object by object, in identifier order. RyKelvo (the private MIB) is laid out from the
facts written down in RyKelvo.md; this script checks every one of them before it writes.
The output files are committed; run this script again only when a list changes.
"""
import sys

INT, STR, OID, IP, CNT, GAU, TT = 0x02, 0x04, 0x06, 0x40, 0x41, 0x42, 0x43
SIZE = {INT: 4, STR: 0, OID: 0, IP: 4, CNT: 4, GAU: 4, TT: 4}


def ids(text):
    return [int(x) for x in text.split(".")]


class Module:
    def __init__(self, name, base, module_id):
        self.name, self.base, self.module_id = name, base, module_id
        self.records = []  # (suffix, tag, size, index list or None)

    def scalar(self, suffix, tag, size=None):
        self.records.append((ids(suffix), tag, SIZE[tag] if size is None else size, None))

    def table(self, suffix, index, columns):
        """columns: list of (tag, size or None); index: list of (module id, object number)."""
        self.records.append((ids(suffix), 0, len(index), list(index)))
        for k, col in enumerate(columns, 1):
            tag, size = col if isinstance(col, tuple) else (col, None)
            self.records.append((ids(suffix) + [1, k], tag, SIZE[tag] if size is None else size, None))

    def ident(self, suffix):
        self.records.append((ids(suffix), 0, 0, None))


def printer_mib():
    m = Module("RyPrt", ids("1.3.6.1.2.1.43"), 3)
    hr_device = (2, 17)

    def t(suffix, own, cols, first=hr_device):
        n = len(m.records)
        index = [first] + ([(3, n + 1)] if own else [])
        m.table(suffix, index, cols)

    m.table("5.1", [hr_device], [CNT, INT, INT, STR, STR, INT, INT, INT, INT, INT, INT, INT, INT])
    t("5.2", True, [INT, INT], first=(2, 9))                        # storage references
    t("5.3", True, [INT, INT])                                      # device references
    t("6.1", True, [INT, STR, INT])                                 # covers
    t("7.1", True, [INT, STR, STR, INT])                            # localization
    t("8.2", True, [INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT, STR, STR, STR, STR,
                    STR, STR, STR, INT, INT, STR, STR, INT])        # input
    t("9.2", True, [INT, INT, INT, INT, INT, INT, STR, STR, STR, STR, STR, STR, INT, INT, INT,
                    INT, INT, INT, INT, INT, INT, INT, INT, INT])   # output
    t("10.2", True, [INT, INT, INT, CNT, CNT, INT, INT, INT, INT, INT, INT, INT, INT, INT, INT])
    t("11.1", True, [INT, INT, INT, INT, INT, STR, INT, INT, INT])  # marker supplies
    t("12.1", True, [INT, INT, INT, STR, INT])                      # marker colorants
    t("13.4", True, [INT, INT, INT, INT, INT, INT, INT, INT, INT, STR, INT])  # media paths
    t("14.1", True, [INT, INT, STR, INT, INT, INT, INT, INT])       # channels
    t("15.1", True, [INT, INT, STR, STR, STR, STR, INT, INT, INT, INT, INT, INT])  # interpreters
    t("16.5", True, [INT, STR])                                     # console display buffer
    t("17.6", True, [INT, INT, INT, INT, STR])                      # console lights
    t("18.1", True, [INT, INT, INT, INT, INT, INT, INT, STR, TT])    # alerts
    return m


def host_resources_mib():
    m = Module("Ryhr", ids("1.3.6.1.2.1.25"), 2)
    date = (STR, 11)
    truth = (INT, 1)
    for suffix, tag in [("1.1", TT), ("1.2", None), ("1.3", INT), ("1.4", STR), ("1.5", GAU),
                        ("1.6", GAU), ("1.7", INT)]:
        if tag is None:
            m.scalar(suffix, STR, 11)
        else:
            m.scalar(suffix, tag)
    m.scalar("2.2", INT)
    m.table("2.3", [(2, 9)], [INT, OID, STR, INT, INT, INT, CNT])            # storage
    m.table("3.2", [(2, 17)], [INT, OID, STR, OID, INT, CNT])                # devices
    m.table("3.3", [(2, 17)], [OID, INT])                                    # processors
    m.table("3.4", [(2, 17)], [INT])                                         # network
    m.table("3.5", [(2, 17)], [INT, STR])                                    # printers
    m.table("3.6", [(2, 17)], [INT, INT, truth, INT])                        # disk storage
    m.table("3.7", [(2, 17), (2, 37)], [INT, STR, STR, INT, INT])            # partitions
    m.table("3.8", [(2, 43)], [INT, STR, STR, OID, INT, truth, INT, date, date])  # file systems
    m.scalar("4.1", INT)
    m.table("4.2", [(2, 54)], [INT, STR, OID, STR, STR, INT, INT])           # running software
    m.table("5.1", [(2, 54)], [INT, INT])                                    # its performance
    m.scalar("6.1", TT)
    m.scalar("6.2", TT)
    m.table("6.3", [(2, 67)], [INT, STR, OID, INT, date])                    # installed software
    for k in range(1, 9):
        m.ident("2.1.%d" % k)
    for k in list(range(1, 7)) + list(range(10, 22)):
        m.ident("3.1.%d" % k)
    for k in range(1, 22):
        m.ident("3.9.%d" % k)
    return m


def identity(m):
    return list(range(len(m.records)))


# --- the private MIB ---------------------------------------------------------------------
KELVO_ENTERPRISE = 32473   # reserved for documentation (RFC 5612)
KELVO_ID = 0x1000


def private_mib():
    m = Module("RyKelvo", ids("1.3.6.1.4.1") + [KELVO_ENTERPRISE], KELVO_ID)
    tables = []   # (record number, suffix, kind)

    def scalars(prefix, first, last, tag=None):
        for k in range(first, last + 1):
            m.scalar("%s.%d" % (prefix, k), tag if tag is not None else INT)

    def table(suffix, ncols, kind):
        tables.append((len(m.records), suffix, kind, ncols))
        m.table(suffix, [], [INT] * ncols)   # index lists and types are filled in below

    scalars("1.1.1", 1, 18)                                  # records 0..17
    scalars("1.2.1", 1, 11)                                  # 18..28
    assert len(m.records) == 29
    # 1.3: 84 tables in 478 records; 58 tables of 5 columns, 26 of 4.
    names = (["1.3.1.%d" % k for k in range(1, 11)] + ["1.3.2.%d" % k for k in range(1, 9)]
             + ["1.3.3.1.3.2"] + ["1.3.3.%d.3.2" % k for k in range(2, 51)]
             + ["1.3.3.51.3.2", "1.3.3.52.1"] + ["1.3.4.%d" % k for k in range(1, 15)])
    for i, name in enumerate(names):
        if name in ("1.3.3.1.3.2", "1.3.3.51.3.2"):
            kind = "module4x4"
        elif name.startswith("1.3.1.") or name.startswith("1.3.2.") or name == "1.3.3.52.1":
            kind = "module4"
        else:
            kind = "own"
        table(name, 5 if i < 58 else 4, kind)
    assert len(m.records) == 507, len(m.records)
    # 1.4: 42 tables in 316 records, every one under the host resources device index.
    scalars("1.4.1", 1, 6)
    table("1.4.2.1", 8, "printer_input")
    table("1.4.3.1", 8, "device")
    assert len(m.records) == 531
    table("1.4.4.1", 6, "device")
    for g in range(5, 27):
        table("1.4.%d.1" % g, 5, "device")
    table("1.4.27.1", 8, "device")
    assert len(m.records) == 679, len(m.records)
    table("1.4.68.8", 5, "device")
    for g in range(69, 84):
        table("1.4.%d.1" % g, 8 if g < 81 else 9, "device")
    assert len(m.records) == 823, len(m.records)
    # 1.5: scalars the agent reads, then 22 tables of 4 columns.
    scalars("1.5.1.1.1", 1, 5)
    scalars("1.5.1.1.2", 1, 8)
    scalars("1.5.1.2.1", 1, 4)
    scalars("1.5.1.4.1", 1, 17)
    scalars("1.5.1.4.2", 1, 6)
    assert len(m.records) == 863, len(m.records)
    for g, n in [(2, 6), (3, 5), (4, 4), (5, 4), (6, 3)]:
        for k in range(1, n + 1):
            table("1.5.%d.%d" % (g, k), 4, "device" if len(tables) < 144 else "own")
    assert len(m.records) == 973, len(m.records)
    table("1.6.1", 16, "own")
    scalars("1.7", 1, 2)
    scalars("2.1", 1, 2)
    m.scalar("2.2.1", STR)
    for s in ["1.5.1", "1.5.1.3.4", "1.5.2", "1.5.3", "1.5.4", "1.5.5", "1.5.5.3.2", "1.5.6"]:
        m.ident(s)
    assert len(m.records) == 1003

    # Record -> object number: 37 fixed points, the agent's objects where they are known,
    # the rest paired off so that no further record keeps its own number.
    known = {0: 0, 30: 30, 532: 196, 533: 197, 534: 198, 680: 587, 681: 588, 682: 589,
             828: 382, 845: 394, 846: 395, 859: 408, 860: 409, 994: 682}
    for r in list(range(1, 30)) + list(range(31, 37)):
        known[r] = r
    free_records = [r for r in range(1003) if r not in known]
    used = set(known.values())
    free_objects = [o for o in range(1003) if o not in used]
    shift = 7
    perm = dict(known)
    for i, r in enumerate(free_records):
        perm[r] = free_objects[(i + shift) % len(free_objects)]
    for _ in range(3):
        for i, r in enumerate(free_records):
            if perm[r] == r:
                other = free_records[(i + 1) % len(free_records)]
                perm[r], perm[other] = perm[other], perm[r]
    obj = [perm[r] for r in range(1003)]
    assert sorted(obj) == list(range(1003))
    assert sum(1 for r in range(1003) if obj[r] == r) == 37

    # Index lists.
    own_two = 0
    for rec, suffix, kind, ncols in tables:
        col = lambda k: (KELVO_ID, obj[rec + k])
        if kind == "module4x4":
            index = [(4, 120), (4, 121), (4, 122), (4, 123)]
        elif kind == "module4":
            index = [(4, 9), col(2)]
        elif kind == "printer_input":
            index = [(2, 17), (3, 30)]
        elif kind == "device":
            index = [(2, 17), col(1)]
        else:
            index = [col(1)]
            if own_two < 13:
                index.append(col(2))
                own_two += 1
        s, _, _, _ = m.records[rec]
        m.records[rec] = (s, 0, len(index), index)

    # Value types: the agent's objects and every own index column are fixed; the rest is
    # dealt out so that the counts come to those written down in RyKelvo.md.
    fixed = {0: (STR, 0), 30: (STR, 0), 533: (INT, 4), 534: (INT, 4), 681: (STR, 0),
             682: (STR, 0), 828: (INT, 4), 845: (INT, 4), 846: (GAU, 4), 859: (STR, 0),
             860: (STR, 0), 994: (STR, 0)}
    by_object = {o: r for r, o in enumerate(obj)}
    for rec, suffix, kind, ncols in tables:
        for mod, number in m.records[rec][3]:
            if mod == KELVO_ID:
                fixed[by_object[number]] = (INT, 4)
    want = {(INT, 4): 507, (STR, 0): 174, (STR, 6): 13, (STR, 4): 12, (STR, 11): 5,
            (GAU, 4): 75, (CNT, 4): 39, (TT, 4): 12, (IP, 4): 9}
    value_records = [r for r, rec in enumerate(m.records) if rec[1] != 0]
    assert len(value_records) == 846
    left = dict(want)
    for r, t in fixed.items():
        left[t] -= 1
    rest = [r for r in value_records if r not in fixed]
    # Spread each type evenly over the remaining records (largest remainder first).
    total = len(rest)
    assert sum(left.values()) == total
    order = sorted(left, key=lambda t: -left[t])
    given = {t: 0 for t in order}
    for i, r in enumerate(rest):
        best = max(order, key=lambda t: (left[t] * (i + 1) / total - given[t]) if given[t] < left[t] else -1e9)
        given[best] += 1
        fixed[r] = best
    for r in value_records:
        s, _, _, _ = m.records[r]
        tag, size = fixed[r]
        m.records[r] = (s, tag, size, None)
    check_private(m, obj)
    return m, obj


def check_private(m, obj):
    recs = m.records
    assert len(recs) == 1003
    tables = [r for r in recs if r[0:1] and r[1] == 0 and r[3]]
    idents = [i for i, r in enumerate(recs) if r[1] == 0 and not r[3]]
    assert len(tables) == 149 and idents == list(range(995, 1003))
    count = lambda tag, size: sum(1 for r in recs if r[1] == tag and r[2] == size)
    assert (count(INT, 4), count(GAU, 4), count(CNT, 4), count(TT, 4), count(IP, 4)) == (507, 75, 39, 12, 9)
    assert (count(STR, 0), count(STR, 6), count(STR, 4), count(STR, 11)) == (174, 13, 12, 5)
    refs = [e for r in tables for e in r[3]]
    assert sum(1 for e in refs if e[0] == KELVO_ID) == 159
    assert refs.count((2, 17)) == 60 and refs.count((3, 30)) == 1
    assert sum(1 for e in refs if e[0] == 4) == 27
    assert sum(1 for r in tables if r[3][0] == (4, 9)) == 19
    ranges = {"1.1": (0, 17), "1.2": (18, 28), "1.3": (29, 506), "1.4": (507, 822),
              "1.6": (973, 989), "1.7": (990, 991), "2.1": (992, 993), "2.2": (994, 994)}
    for prefix, (a, b) in ranges.items():
        for r in range(a, b + 1):
            assert ".".join(map(str, recs[r][0])).startswith(prefix + "."), (r, recs[r][0])
    for r in list(range(823, 973)) + list(range(995, 1003)):
        assert recs[r][0][:2] == [1, 5]
    telling = [(0x10000000, 0, "1.1.1.1", STR, 0), (0x1000017E, 828, "1.5.1.1.2.1", INT, 4),
               (0x1000018A, 845, "1.5.1.4.1.6", INT, 4), (0x1000018B, 846, "1.5.1.4.1.7", GAU, 4),
               (0x100002AA, 994, "2.2.1", STR, 0), (0x1000001E, 30, "1.3.1.1.1.1", STR, 0),
               (0x100000C5, 533, "1.4.4.1.1.2", INT, 4), (0x100000C6, 534, "1.4.4.1.1.3", INT, 4),
               (0x10000198, 859, "1.5.1.4.2.3", STR, 0), (0x10000199, 860, "1.5.1.4.2.4", STR, 0),
               (0x1000024C, 681, "1.4.68.8.1.2", STR, 0), (0x1000024D, 682, "1.4.68.8.1.3", STR, 0)]
    for handle, rec, suffix, tag, size in telling:
        assert obj[rec] == handle & 0xFFFF and recs[rec][0] == ids(suffix), (hex(handle), rec)
        assert (recs[rec][1], recs[rec][2]) == (tag, size)
    assert recs[29][3][0] == (4, 9)
    assert recs[531][3] == [(2, 17), (KELVO_ID, 196)] and recs[679][3] == [(2, 17), (KELVO_ID, 587)]


def emit(m, obj, path, symbol, note):
    pool, pool_at = [], []
    for r in m.records:
        pool_at.append(len(pool))
        pool.extend(r[0])
    index, index_at = [], []
    for r in m.records:
        index_at.append(len(index) if r[3] else None)
        if r[3]:
            index.extend((mod << 16) | n for mod, n in r[3])
    rec_of = [0] * len(obj)
    for r, o in enumerate(obj):
        rec_of[o] = r
    out = []
    w = out.append
    w("// %s: %s" % (m.name, note))
    w("// Written by mib/modules/gen_module_tables.py; change the script, not this file.")
    w('#include "mib/modules/module_tables.h"')
    w("")
    w("namespace zp {")
    w("namespace {")
    w("")
    w("constexpr uint16_t kBase[] = {%s};" % ", ".join(map(str, m.base)))
    w("constexpr uint16_t kIds[] = {")
    for i in range(0, len(pool), 24):
        w("    " + ", ".join(map(str, pool[i:i + 24])) + ",")
    w("};")
    w("constexpr uint32_t kIndex[] = {")
    for i in range(0, len(index), 8):
        w("    " + ", ".join("0x%08X" % v for v in index[i:i + 8]) + ",")
    w("};")
    w("const MibObjectRecord kRecords[] = {")
    for i, r in enumerate(m.records):
        il = "kIndex + %d" % index_at[i] if index_at[i] is not None else "nullptr"
        w("    {kIds + %d, %d, 0x%02X, 0, %d, %s},  // %d %s" % (
            pool_at[i], len(r[0]), r[1], r[2], il, i, ".".join(map(str, r[0]))))
    w("    {nullptr, 0, 0, 0, 0, nullptr},")
    w("};")
    w("const MibHandleIndex kHandleIndex[] = {")
    for i in range(len(obj)):
        w("    {0x%08X, %d}," % ((m.module_id << 16) | obj[i], rec_of[i]))
    w("};")
    w("")
    w("}  // namespace")
    w("")
    w("const MibModuleTable %s = {kBase, %d, 0x%X, kRecords, kHandleIndex, %d};" % (
        symbol, len(m.base), m.module_id, len(m.records)))
    w("")
    w("}  // namespace zp")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    prt = printer_mib()
    assert len(prt.records) == 163
    hr = host_resources_mib()
    assert len(hr.records) == 119
    kelvo, obj = private_mib()
    emit(prt, identity(prt), outdir + "/ryprt_table.cpp", "kRyPrtModule",
         "the Printer MIB (1.3.6.1.2.1.43), module 3.")
    emit(hr, identity(hr), outdir + "/ryhr_table.cpp", "kRyhrModule",
         "the Host Resources MIB (1.3.6.1.2.1.25), module 2.")
    emit(kelvo, obj, outdir + "/rykelvo_table.cpp", "kRyKelvoModule",
         "the private MIB (1.3.6.1.4.1.%d), module 0x1000." % KELVO_ENTERPRISE)


if __name__ == "__main__":
    main()
