#!/usr/bin/env python3
"""The status codes that README.md and tools/run tell a person to give the demo's simulated
printers exist in the catalogue of the demo printers' family (QNrZEMS4: the model plug-ins
QNrT10 and QNrT80 that tools/run names ask it for their texts), so that the status monitor
shows a title, a message and a picture of their own and not the text for unlisted codes."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import generate_catalogue as gen  # noqa: E402

# The codes of the control commands and snmp_printer.py's --status: "code": N and
# "errors": [N, ...] in JSON, --status N.
CODE = re.compile(r'"code"\s*:\s*(\d+)|--status\s+(\d+)')
ERRORS = re.compile(r'"errors"\s*:\s*\[([0-9,\s]*)\]')
# 0 (no status read) and 10000 (ready) have rows of their own outside the code table.
FIXED = {0, 10000}


def demo_codes(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    codes = {int(a or b) for a, b in CODE.findall(text)}
    for listed in ERRORS.findall(text):
        codes.update(int(x) for x in listed.replace(",", " ").split())
    return codes


def uncatalogued(codes, rows):
    return sorted(c for c in codes if c not in FIXED
                  and not any(first <= c <= last for (first, last), *_ in rows))


class DemoCodesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        _, rows = gen.build(os.path.join(HERE, "status_catalogue.table"),
                            os.path.join(HERE, "names.table"))
        cls.rows = rows["ZEMS4"]

    def test_the_finder_sees_the_forms_the_texts_use(self):
        import tempfile
        with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
            f.write('tools/run dqtp \'{"cmd":"status","code":40010,"online":0,"errors":[40010, 40030]}\'\n'
                    'tools/run snmp \'{"cmd": "status", "code": 41202}\' and --status 12345\n')
        try:
            codes = demo_codes(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(codes, {40010, 40030, 41202, 12345})
        self.assertEqual(uncatalogued(codes, self.rows), [12345, 40010])

    def test_every_code_the_readme_and_tools_run_use_is_catalogued(self):
        for name in ("README.md", "tools/run"):
            codes = demo_codes(os.path.join(ROOT, name))
            self.assertTrue(codes, name)
            self.assertEqual(uncatalogued(codes, self.rows), [], name)


if __name__ == "__main__":
    unittest.main()
