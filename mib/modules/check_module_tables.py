#!/usr/bin/env python3
"""Runs gen_module_tables.py into a scratch folder and compares what it writes with the
committed tables beside it, so that an edit to the script without the tables (or to a
table by hand) fails. Exit code 0 when all three are the same, 1 with a diff otherwise.

    python3 check_module_tables.py
"""
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = ["ryprt_table.cpp", "ryhr_table.cpp", "rykelvo_table.cpp"]


def main():
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([sys.executable, os.path.join(HERE, "gen_module_tables.py"), scratch],
                       check=True)
        stale = []
        for name in TABLES:
            with open(os.path.join(scratch, name)) as f:
                written = f.read().splitlines(keepends=True)
            with open(os.path.join(HERE, name)) as f:
                committed = f.read().splitlines(keepends=True)
            if written != committed:
                stale.append(name)
                sys.stdout.writelines(difflib.unified_diff(
                    committed, written, "committed/" + name, "generated/" + name, n=1))
    if stale:
        print("\nThe committed tables differ from what gen_module_tables.py writes: %s.\n"
              "Run it again (python3 mib/modules/gen_module_tables.py mib/modules) and commit "
              "its output, or undo the edit." % ", ".join(stale))
        return 1
    print("The committed tables are the generator's output.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
