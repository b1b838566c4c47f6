#!/usr/bin/env python3
"""The include check passes a tree that keeps the rule and fails one that breaks it."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def test_includes_of_the_same_and_lower_layers_pass(self):
        result = run_check({
            "dbengine/storage/os/os_files.h": '#include "dbengine/storage/errors/engine_error_codes.h"\n',
            "dbengine/storage/io/base_file.cpp": '#include "dbengine/storage/engine/data_engine.h"\n',
            "dbengine/cursor/data_cursor.h": '#include "dbengine/storage/data_table.h"\n',
            "tests/dbengine/storage/x_test.cpp": '#include "dbengine/components/engine_error.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_an_include_from_a_layer_above_fails(self):
        result = run_check({
            "dbengine/storage/tablefiles/data_file.cpp":
                '#include <vector>\n\n#include "dbengine/storage/data_table.h"\n',
            "dbengine/storage/data_engine.cpp": '#include "dbengine/components/engine_instance.h"\n',
            "platform/data/dataset.h": '#include "dbengine/cursor/data_cursor.h"\n',
        })
        self.assertEqual(result.returncode, 1)
        self.assertIn("dbengine/storage/tablefiles/data_file.cpp:3:", result.stdout)
        self.assertIn("dbengine/storage/data_engine.cpp:1:", result.stdout)
        self.assertIn("platform/data/dataset.h:1:", result.stdout)


if __name__ == "__main__":
    unittest.main()
