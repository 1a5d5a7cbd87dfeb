#!/usr/bin/env python3
"""scripts/check-layers on small made-up trees: it passes a clean one and fails each kind of fault."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

# A tree that keeps every rule: the ground, a core folder and the backend.
CLEAN = {
    "src/base/result.h": "",
    "src/url/url.h": "",
    "src/platform/platform.h": '#include "base/result.h"\n#include "url/url.h"\n',
    "src/service/service.cpp": '#include "url/url.h"\n',
    "src/navigation/navigation.cpp": '#include "service/service.h"\n',
    "src/windows/main_window.cpp": '#include "windows/splash.h"\n#include "navigation/navigation.h"\n',
    "src/windows/splash.cpp": '#include "windows/shell_windows.h"\n',
    "src/windows/shell_windows.h": '#include "platform/platform.h"\n',
    "src/platform/gtk/web_window.cpp": '#include <gtk/gtk.h>\n#include "platform/platform.h"\n',
    "tests/behaviour/main_window_test.cpp": '#include "windows/main_window.h"\n',
}

FAULTS = [
    ("a folder cycle", {"src/service/service.cpp": '#include "windows/main_window.h"\n'},
     "cycle between folders"),
    ("an include the table forbids", {"src/url/url.h": '#include "base/result.h"\n'},
     "url may not include base"),
    ("a module cycle", {"src/windows/splash.cpp": '#include "windows/main_window.h"\n'},
     "cycle between modules: windows/main_window -> windows/splash -> windows/main_window"),
    ("a GUI header in the core", {"src/navigation/navigation.cpp": "#include <glib.h>\n"},
     "GUI header <glib.h> outside platform/gtk"),
    ("the backend from a behaviour test",
     {"tests/behaviour/main_window_test.cpp": '#include "platform/gtk/web_window.h"\n'},
     "from the GTK backend"),
    ("a folder missing from the table", {"src/gadgets/gadget.cpp": ""},
     "folder gadgets is not in the layer table"),
]


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True,
                              text=True)


class CheckLayers(unittest.TestCase):
    def test_a_clean_tree_passes_and_prints_its_graph(self):
        result = check(CLEAN)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("windows      -> navigation platform", result.stdout)
        self.assertIn("no cycle, every include allowed", result.stdout)

    def test_each_fault_fails_the_check(self):
        for what, change, message in FAULTS:
            with self.subTest(what):
                result = check({**CLEAN, **change})
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()
