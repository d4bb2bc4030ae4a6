#!/usr/bin/env python3
"""The collector of texts: what it finds in the sources and what it refuses
in a language file. Usage: test_collect_texts.py PATH-OF-collect-texts"""

import importlib.machinery
import importlib.util
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

TOOL = sys.argv.pop(1)
loader = importlib.machinery.SourceFileLoader("collect_texts", TOOL)
module_spec = importlib.util.spec_from_loader("collect_texts", loader)
tool = importlib.util.module_from_spec(module_spec)
loader.exec_module(tool)

SOURCE = r'''
// TranslateText(QStringLiteral("In a comment"))
const QString Kept = QStringLiteral(TR_NOOP("A constant"));
const QString Named =
    QStringLiteral("A constant used by its name");
const QString Other = QStringLiteral("A constant never translated");
void f() {
    label->setText(TranslateText(QStringLiteral("Simple")));
    ShowInfo(QStringLiteral("A box's own text"));
    ShowInfo(QStringLiteral("Built ") + name);       /* only the whole literal counts */
    ShowQuestion(TranslateText(QStringLiteral("%1 asked")).arg(n));
    SetTrText(btnRemove, "&Remove");
    SetTrItems(cbPeriod, {"All", "From / To"});
    TranslateText(
        QStringLiteral("Two literals "
                       "joined"));
    TranslateText(up ? QStringLiteral("Upper") : QStringLiteral("Lower"));
    TranslateText(QStringLiteral("A \"quoted\" text\r\nwith a break"));
    f.TimeAMString = TranslateText(QStringLiteral("AM"));
    other("Not a text");
    ShowInfo(Named);
    use(Other);
}
'''


class Collect(unittest.TestCase):
    def test_finds_every_marked_text_and_nothing_else(self):
        self.assertEqual(
            sorted(set(tool.texts_of_code(SOURCE))),
            sorted(["A constant", "A constant used by its name", "Simple", "A box's own text", "%1 asked", "&Remove", "All",
                    "From / To", "Two literals joined", "Upper", "Lower",
                    'A "quoted" text\r\nwith a break']))


def write(folder, relative, content):
    path = os.path.join(folder, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    return path


HEADER = (b"!LanguageID=1031\n!LanguageName=Deutsch\n!TranslationAuthor=A\n"
          b"!TranslationAuthorEmail=a@b.c\n!TranslationDefaultFont=Sans,-11\n")


class Check(unittest.TestCase):
    def run_check(self, language_file, code):
        with tempfile.TemporaryDirectory() as root:
            write(root, "src/a.cpp", code.encode())
            write(root, "translations/1031/telvo.txt", HEADER + language_file)
            out = io.StringIO()
            with redirect_stdout(out):
                status = tool.check(os.path.join(root, "translations"),
                                    tool.collect([os.path.join(root, "src")]))
            return status, out.getvalue()

    CODE = ('TranslateText(QStringLiteral("Page %1 of %2"));\n'
            'TranslateText(QStringLiteral("1 = 2\\nthree"));\n')

    def test_a_complete_file_passes_and_unused_texts_are_reported(self):
        status, out = self.run_check(
            b"Page %1 of %2=Seite %1 von %2\n1 \\= 2\\nthree=1 \\= 2\\ndrei\nGone=Weg\n", self.CODE)
        self.assertEqual(status, 0, out)
        self.assertIn("not used by the program any more: 'Gone'", out)

    def test_faults_of_a_file_fail(self):
        cases = [
            (b"1 \\= 2\\nthree=x\\ny\n", "no translation of 'Page %1 of %2'"),
            (b"Page %1 of %2=Seite %1\n1 \\= 2\\nthree=x\\ny\n", "placeholders [1]"),
            (b"Page %1 of %2=Seite %1 von %2\n1 \\= 2\\nthree=x y\n", "0 line breaks"),
            (b"Page %1 of %2=\n1 \\= 2\\nthree=x\\ny\n", "no translation of 'Page %1 of %2'"),
            (b"Page %1 of %2=Seite %1 von %2\n1 \\= 2\\nthree=\xe9\\n\n", "not UTF-8"),
            (b"Page %1 of %2=Seite %1 von %2\nno equals sign\n1 \\= 2\\nthree=x\\ny\n",
             "no \"=\" after a name"),
        ]
        for content, message in cases:
            status, out = self.run_check(content, self.CODE)
            self.assertEqual(status, 1, content)
            self.assertIn(message, out)

    def test_a_new_text_without_translations_fails(self):
        complete = b"Page %1 of %2=Seite %1 von %2\n1 \\= 2\\nthree=1 \\= 2\\ndrei\n"
        status, out = self.run_check(
            complete, self.CODE + 'SetTrText(label, "A new text");\n')
        self.assertEqual(status, 1)
        self.assertIn("no translation of 'A new text'", out)


if __name__ == "__main__":
    unittest.main()
