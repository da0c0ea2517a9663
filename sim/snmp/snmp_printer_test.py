#!/usr/bin/env python3
"""snmp_printer.py's control commands (tools/run snmp) on a printer's state files, without
snmpd: a status command changes the status code and the online state that snmpd's script
serves, and a bad command changes nothing."""
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import printer_agent  # noqa: E402
import snmp_printer  # noqa: E402


class ControlTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "private.json")
        printer_agent.write_state(self.path, printer_agent.default_state(printer_agent.PRIVATE_MIB))

    def tearDown(self):
        self.dir.cleanup()

    def served(self):
        with open(self.path) as f:
            state = json.load(f)
        return state[snmp_printer.STATUS_CODE], state[snmp_printer.ONLINE_STATE]

    def test_status_sets_code_and_online_state(self):
        cases = [  # command, answer's code and online state
            ('{"cmd":"status","code":41202,"online":true}', 41202, 3),
            ('{"cmd":"status","online":false}', 41202, 4),
            ('{"cmd":"status","code":10000}', 10000, 4),
            ('{"cmd":"state"}', 10000, 4),
        ]
        for command, code, online in cases:
            answer = snmp_printer.control(self.dir.name, command)
            self.assertEqual(answer, {"ok": True, "code": code, "online_state": online}, command)
            self.assertEqual(self.served(), (["integer", code], ["integer", online]), command)

    def test_bad_commands_change_nothing(self):
        before = self.served()
        for command in ['{"cmd":"jam"}', '{"cmd":"status","code":"40021"}', '[1]',
                        '{"cmd":"status","online":1}', '{"cmd":"status","code":-1}', 'not json']:
            self.assertFalse(snmp_printer.control(self.dir.name, command)["ok"], command)
            self.assertEqual(self.served(), before, command)

    def test_a_printer_that_never_ran_is_refused(self):
        os.unlink(self.path)
        self.assertFalse(snmp_printer.control(self.dir.name, '{"cmd":"state"}')["ok"])


if __name__ == "__main__":
    unittest.main()
