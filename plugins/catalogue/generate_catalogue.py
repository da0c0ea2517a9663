#!/usr/bin/env python3
"""Builds the string tables and row tables of the printer plug-ins from the UTF-8 data
tables status_catalogue.table and names.table.

For each family it assigns the message ids (consecutive in code order inside each group,
from the group's first id), checks the id arithmetic against fixed check-points, checks the
places of every frame, rejects any text without a code page 932 mapping, and writes:
  <out>/<library>_strings.rc   STRINGTABLE (UTF-8, code page 65001) for the library
  <out>/<library>_strings.cpp  the same strings as code page 932 bytes (native tests)
  <out>/<library>_rows.cpp     the family's catalogue rows
"""
import argparse
import os
import re
import sys

FAMILIES = {
    # family: (library, {group: first message id})
    "ZEMS4": ("QNrZEMS4", {"busy": 10104, "warning": 10150, "data": 10300, "machine": 10400}),
    "VK": ("QNrVK", {"busy": 10104, "warning": 10150, "data": 10300, "machine": 10400}),
    "ZEMS3": ("QNrZEMS3", {"busy": 10104, "data": 10301, "machine": 10400}),
}
# Libraries with names but no catalogue (the model plug-in with texts of its own).
NAME_ONLY = {"T10": "QNrT10"}
GROUP_ICONS = {"busy": 501, "warning": 502, "data": 503, "machine": 503}
GROUP_LIMITS = {"busy": 10149, "warning": 10299, "data": 10399, "machine": 10899}
KINDS = {  # kind: (C++ enumerator, places in the frame)
    "text": ("kText", 0),
    "source_size": ("kSourceSize", 2),
    "jam": ("kJamLocation", 1),
    "source_media": ("kSourceMedia", 2),
    "media": ("kMedia", 1),
    "size": ("kSize", 1),
}
# (family, code, message id) the arithmetic must give.
CHECK_POINTS = [
    ("ZEMS4", 10002, 10104), ("ZEMS4", 10700, 10125), ("ZEMS4", 11034, 10126),
    ("VK", 10600, 10124), ("VK", 10700, 10125), ("VK", 11999, 10126),
    ("ZEMS4", 15000, 10150), ("ZEMS4", 15700, 10169), ("VK", 15600, 10168),
    ("ZEMS4", 30010, 10300), ("ZEMS4", 31050, 10341), ("ZEMS4", 31100, 10342),
    ("VK", 31050, 10340),
    ("ZEMS4", 40011, 10400), ("ZEMS4", 40853, 10477), ("ZEMS4", 40902, 10478),
    ("ZEMS4", 41234, 10479), ("ZEMS4", 42000, 10480), ("ZEMS4", 43999, 10481),
    ("ZEMS4", 44016, 10498), ("ZEMS4", 44150, 10499),
    ("VK", 40930, 10474), ("VK", 41000, 10475), ("VK", 42999, 10476), ("VK", 43100, 10477),
    ("VK", 44100, 10492), ("ZEMS4", 55555, 10900), ("VK", 50000, 10900),
    ("ZEMS3", 10020, 10104), ("ZEMS3", 10401, 10111), ("ZEMS3", 30020, 10301),
    ("ZEMS3", 30530, 10307), ("ZEMS3", 40000, 10400), ("ZEMS3", 40030, 10402),
    ("ZEMS3", 41099, 10403), ("ZEMS3", 42012, 10407), ("ZEMS3", 50000, 10900),
]
FIXED_TEXTS = {10102: 1, 10999: 1}  # fixed rows whose message has places


class DataError(Exception):
    pass


def unescape(text, where):
    out = text.replace("\\r\\n", "\r\n")
    if "\\" in out:
        raise DataError(f"{where}: only \\r\\n may be escaped: {text!r}")
    return out


def check_cp932(text, where):
    try:
        text.encode("cp932")
    except UnicodeEncodeError as e:
        raise DataError(f"{where}: {text[e.start:e.end]!r} has no code page 932 mapping")


def places(text):
    return len(re.findall(r"%s|%ld", text))


def read_table(path, columns):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            if len(fields) != columns:
                raise DataError(f"{path}:{number}: {len(fields)} columns, {columns} expected")
            rows.append((f"{os.path.basename(path)}:{number}", fields))
    return rows


def families_of(field, where, known):
    names = [k for k in known if k in FAMILIES] if field == "*" else field.split(",")
    for name in names:
        if name not in known:
            raise DataError(f"{where}: unknown library {name}")
    return names


def parse_codes(field, where):
    if field == "-":
        return None
    m = re.fullmatch(r"(\d+)(?:-(\d+))?", field)
    if not m:
        raise DataError(f"{where}: bad codes {field!r}")
    first = int(m.group(1))
    last = int(m.group(2)) if m.group(2) else first
    if last < first:
        raise DataError(f"{where}: empty range {field}")
    return first, last


def build(catalogue_path, names_path):
    strings = {lib: {} for lib, _ in FAMILIES.values()}
    strings.update({lib: {} for lib in NAME_ONLY.values()})
    rows = {family: [] for family in FAMILIES}
    all_libraries = list(FAMILIES) + list(NAME_ONLY)

    def add_string(library, sid, text, where):
        check_cp932(text, where)
        if len(text.encode("cp932")) > 4095:
            raise DataError(f"{where}: string {sid} is longer than 4095 bytes")
        if sid in strings[library] and strings[library][sid] != text:
            raise DataError(f"{where}: string {sid} of {library} given twice")
        strings[library][sid] = text

    for where, (fams, sid, text) in read_table(names_path, 3):
        for family in families_of(fams, where, all_libraries):
            library = FAMILIES[family][0] if family in FAMILIES else NAME_ONLY[family]
            add_string(library, int(sid), unescape(text, where), where)

    entries = {family: [] for family in FAMILIES}
    for where, f in read_table(catalogue_path, 8):
        fams, codes, group, picture, icon, kind, title, message = f
        title, message = unescape(title, where), unescape(message, where)
        if kind not in KINDS:
            raise DataError(f"{where}: unknown kind {kind}")
        expected = KINDS[kind][1]
        if group.startswith("id="):
            fixed = int(group[3:])
            expected = FIXED_TEXTS.get(fixed, 0) if kind == "text" else expected
        elif group not in GROUP_ICONS:
            raise DataError(f"{where}: unknown group {group}")
        if places(message) != expected or "%" in message.replace("%s", "").replace("%ld", ""):
            raise DataError(f"{where}: message must have {expected} places: {message!r}")
        if "%" in title:
            raise DataError(f"{where}: a title has no places: {title!r}")
        code_range = parse_codes(codes, where)
        pic = 0 if picture == "source" else int(picture or 401)
        if picture == "source" and kind not in ("source_size", "source_media"):
            raise DataError(f"{where}: only source builders take the source's picture")
        ico = int(icon) if icon else GROUP_ICONS.get(group, 0)
        for family in families_of(fams, where, FAMILIES):
            entries[family].append((where, code_range, group, pic, ico, kind, title, message))

    for family, (library, firsts) in FAMILIES.items():
        taken = {}
        by_group = {g: [] for g in firsts}
        for e in entries[family]:
            where, code_range, group, pic, ico, kind, title, message = e
            if group.startswith("id="):
                sid = int(group[3:])
                add_string(library, sid, message, where)
                add_string(library, sid + 1000, title, where)
                if code_range is not None and code_range[0] not in (0, 10000):
                    rows[family].append((code_range, pic, ico, sid, kind))
            elif group not in firsts:
                raise DataError(f"{where}: {family} has no {group} group")
            else:
                by_group[group].append(e)
        for group, members in by_group.items():
            members.sort(key=lambda e: e[1][0])
            for n, (where, code_range, _, pic, ico, kind, title, message) in enumerate(members):
                sid = firsts[group] + n
                if sid > GROUP_LIMITS[group]:
                    raise DataError(f"{where}: {family} {group} ids run past {GROUP_LIMITS[group]}")
                add_string(library, sid, message, where)
                add_string(library, sid + 1000, title, where)
                rows[family].append((code_range, pic, ico, sid, kind))
        rows[family].sort()
        for a, b in zip(rows[family], rows[family][1:]):
            if b[0][0] <= a[0][1]:
                raise DataError(f"{family}: codes {a[0]} and {b[0]} overlap")
        for taken_family, code, sid in CHECK_POINTS:
            if taken_family != family:
                continue
            found = [r for r in rows[family] if r[0][0] <= code <= r[0][1]]
            if not found or found[0][3] != sid:
                got = found[0][3] if found else None
                raise DataError(f"{family}: code {code} has message {got}, {sid} expected")
        for sid in (10001, 10100, 10101, 10102, 10103, 10999):
            if sid not in strings[library] or sid + 1000 not in strings[library]:
                raise DataError(f"{family}: fixed string {sid} missing")
    return strings, rows


def rc_text(text):
    return '"' + text.replace('"', '""').replace("\r", "\\r").replace("\n", "\\n") + '"'


def c_bytes(text):
    out = []
    for b in text.encode("cp932"):
        if 0x20 <= b < 0x7F and chr(b) not in '"\\?':
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)


def symbol(library):
    return "k" + library[3:].capitalize()  # QNrZEMS4 -> kZems4


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--names", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        strings, rows = build(args.catalogue, args.names)
    except DataError as e:
        print(f"generate_catalogue: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    header = "// Generated by plugins/catalogue/generate_catalogue.py; do not edit.\n"
    for library, table in strings.items():
        rc = [header.replace("//", "//"), "#pragma code_page(65001)\n",
              "LANGUAGE 0x11, 0x01  // Japanese, default sublanguage\n", "STRINGTABLE\nBEGIN\n"]
        rc += [f"  {sid} {rc_text(table[sid])}\n" for sid in sorted(table)]
        rc.append("END\n")
        write_if_changed(os.path.join(args.out, f"{library}_strings.rc"), "".join(rc))
        sym = symbol(library)
        cpp = [header, '#include "plugins/portable/family_catalogues.h"\n\n',
               "namespace zp::catalogues {\n\n",
               f"const TableString {sym}Strings[] = {{\n"]
        cpp += [f"    {{{sid}, {c_bytes(table[sid])}}},\n" for sid in sorted(table)]
        cpp.append(f"}};\nconst size_t {sym}StringCount = {len(table)};\n\n}}  // namespace zp::catalogues\n")
        write_if_changed(os.path.join(args.out, f"{library}_strings.cpp"), "".join(cpp))
    for family, table in rows.items():
        library = FAMILIES[family][0]
        sym = symbol(library)
        cpp = [header, '#include "plugins/portable/family_catalogues.h"\n\n',
               "namespace zp::catalogues {\n\nnamespace {\n",
               "constexpr CatalogueRow kRows[] = {\n"]
        for (first, last), pic, ico, sid, kind in table:
            pic_text = "kPictureOfSource" if pic == 0 else str(pic)
            cpp.append(f"    {{{first}, {last}, {pic_text}, {ico}, {sid}, RowKind::{KINDS[kind][0]}}},\n")
        cpp.append("};\n}  // namespace\n\n")
        cpp.append(f"const Catalogue {sym}Catalogue = {{kRows, sizeof(kRows) / sizeof(kRows[0])}};\n\n")
        cpp.append("}  // namespace zp::catalogues\n")
        write_if_changed(os.path.join(args.out, f"{library}_rows.cpp"), "".join(cpp))
    return 0


if __name__ == "__main__":
    sys.exit(main())
