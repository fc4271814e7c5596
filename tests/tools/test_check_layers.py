import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_layers  # noqa: E402


def plant(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


class CheckLayers(unittest.TestCase):
    def tree(self, files):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        for path, text in files.items():
            plant(d.name, path, text)
        return check_layers.check(d.name)

    def test_downward_and_same_layer_includes_pass(self):
        self.assertEqual(self.tree({
            "net/A.cpp": '#include "core/B.h"\n#include "platform/C.h"\n#include "net/D.h"\n',
            "library/E.cpp": '#include "search/F.h"\n',
            "search/windows/G.cpp": '#include <QWidget>\n#include "mainwnd/roles/R.h"\n#include "ui/windows/W.h"\n',
            "tests/T.cpp": '#include "app/X.h"\n#include <QTest>\n',
        }), [])

    def test_planted_upward_includes_fail(self):
        cases = {
            "core/A.cpp": '#include "net/B.h"\n',
            "net/A.h": '#include "mainwnd/roles/WindowRole.h"\n',
            "library/A.cpp": '#include "ui/B.h"\n',
            "ui/A.cpp": '#include "ui/windows/B.h"\n',
            "mainwnd/A.cpp": '#include "mainwnd/windows/B.h"\n',
            "platform/A.cpp": '  #  include "core/B.h"\n',
        }
        for path, text in cases.items():
            with self.subTest(path=path):
                problems = self.tree({path: text})
                self.assertEqual(len(problems), 1, problems)
                self.assertIn("higher layer", problems[0])

    def test_qt_only_in_window_folders(self):
        problems = self.tree({"ui/A.h": "#include <QString>\n", "net/B.cpp": "#include <QtCore/QObject>\n"})
        self.assertEqual(len(problems), 2, problems)
        self.assertEqual(self.tree({"app/main.cpp": "#include <QApplication>\n"}), [])


if __name__ == "__main__":
    unittest.main()
