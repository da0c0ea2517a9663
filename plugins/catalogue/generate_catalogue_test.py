#!/usr/bin/env python3
"""The catalogue generator on the real data tables and on broken copies of them: it must
reject a text without a code page 932 mapping, a frame with the wrong places, a row that
shifts the message ids off the check-points, and overlapping codes."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import generate_catalogue as gen  # noqa: E402

CATALOGUE = os.path.join(HERE, "status_catalogue.table")
NAMES = os.path.join(HERE, "names.table")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class GenerateCatalogueTest(unittest.TestCase):
    def build_with(self, catalogue_text=None, names_text=None):
        with tempfile.TemporaryDirectory() as d:
            cat, names = os.path.join(d, "c.table"), os.path.join(d, "n.table")
            with open(cat, "w", encoding="utf-8") as f:
                f.write(catalogue_text if catalogue_text is not None else read(CATALOGUE))
            with open(names, "w", encoding="utf-8") as f:
                f.write(names_text if names_text is not None else read(NAMES))
            return gen.build(cat, names)

    def assert_rejected(self, message_part, **tables):
        with self.assertRaises(gen.DataError) as caught:
            self.build_with(**tables)
        self.assertIn(message_part, str(caught.exception))

    def test_real_tables_build_with_every_row_texted(self):
        strings, rows = self.build_with()
        # Rows per group: ids first..last of busy, warnings, data, machine, and the service row.
        self.assertEqual(len(rows["ZEMS4"]), 23 + 20 + 43 + 100 + 1)
        self.assertEqual(len(rows["VK"]), 23 + 19 + 42 + 93 + 1)
        self.assertEqual(len(rows["ZEMS3"]), 8 + 7 + 8 + 1)
        for family, (library, _) in gen.FAMILIES.items():
            for _, _, _, sid, _ in rows[family]:
                self.assertTrue(strings[library][sid] and strings[library][sid + 1000])
        self.assertEqual(strings["QNrT10"][1100], "濃度制御実行中です")

    def test_text_without_code_page_932_mapping_is_rejected(self):
        text = read(CATALOGUE).replace("ﾄﾅｰが少なくなりました |", "ﾄﾅｰが少なくなりました\u00f1 |")
        self.assert_rejected("no code page 932 mapping", catalogue_text=text)
        names = read(NAMES).replace("| A4用紙", "| A4用紙\u20ac")
        self.assert_rejected("no code page 932 mapping", names_text=names)

    def test_frame_with_wrong_places_is_rejected(self):
        text = read(CATALOGUE).replace("| %s紙詰まりを取り除き", "| %s%s紙詰まりを取り除き")
        self.assert_rejected("places", catalogue_text=text)
        text = read(CATALOGUE).replace("| ﾍﾟｰｼﾞを排紙中です |", "| ﾍﾟｰｼﾞを排紙中です%d |")
        self.assert_rejected("places", catalogue_text=text)

    def test_row_shifting_the_ids_is_rejected(self):
        lines = [l for l in read(CATALOGUE).splitlines() if not l.startswith("ZEMS4,VK | 30080 |")]
        self.assert_rejected("expected", catalogue_text="\n".join(lines) + "\n")

    def test_overlapping_codes_are_rejected(self):
        text = read(CATALOGUE).replace("ZEMS4,VK | 31000-31099 |", "ZEMS4,VK | 30560-31099 |")
        self.assert_rejected("overlap", catalogue_text=text)


if __name__ == "__main__":
    unittest.main()
