"""How scripts/untranslated reads the texts handed to the translator."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "untranslated")


def load_script():
    loader = importlib.machinery.SourceFileLoader("untranslated", SCRIPT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("untranslated", loader))
    loader.exec_module(module)
    return module


untranslated = load_script()

SOURCE = r'''
// Translated(QStringLiteral("In a comment"))
void Build() {
  a = Translated(QStringLiteral("Open Map"));
  b = Translated(QStringLiteral("Line one\r\n" "line two"));
  c = Translated(flag ? QStringLiteral("Show Notes") : QStringLiteral("Hide Notes"));
  d = Translated(QStringLiteral("Map %1")).arg(Translated(QStringLiteral("Nested")));
  e = Translated(QStringLiteral("Max Trim ") + zone);
  f = Translated(QString::fromLatin1("Joined ") + QLatin1String("text"));
  g = Translated(QString::fromUtf8("Über \"quoted\" \\ " "text"));
  h = Translator->Translate(QStringLiteral("Through the translator"));
  TellFailure(QStringLiteral("First argument"), QStringLiteral("not.a.text"), reason);
  const char* kCaptions[] = {QT_TR_NOOP("Marked"), "Not marked"};
  i = QStringLiteral("Not translated");
  j = Translated(QStringLiteral("Ends with a space "));
  k = TCoreText("Template of the core %1", {std::to_string(n), "not a template"});
  constexpr const char* kKinds[] = {CoreTemplate("Text of a core table"), "Not marked either"};
}
QString Translated(const QString& english) { return english; }
'''

TABLE = "\n".join([
    "# a table",
    "0\tOpen Map", "7500\tKennfeld öffnen", "12500\tOuvrir une cartographie", "15000\tAbrir mapa",
    "1\tShow Notes", "7501\tNotizen einblenden", "12501\tAfficher les notes",  # no Spanish
    "2\tMax Trim Low", "7502\tMax. Trimmung unten", "12502\tCorrection max. bas", "15002\tCorrección máx. baja",
    "3\tEnds with a space\\ ", "7503\tEndet mit Leerzeichen\\ ", "12503\tFinit par une espace\\ ",
    "15003\tTermina con espacio\\ ",
    ""])


class CollectTests(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(self.root.name, "src"))
        with open(os.path.join(self.root.name, "src", "sample.cpp"), "w", encoding="utf-8") as f:
            f.write(SOURCE)
        self.table = os.path.join(self.root.name, "strings.txt")
        with open(self.table, "w", encoding="utf-8") as f:
            f.write(TABLE)

    def tearDown(self):
        self.root.cleanup()

    def test_literals_are_read_as_the_compiler_reads_them(self):
        found = {text: (start, end) for text, start, end in untranslated.collect(self.root.name)}
        self.assertEqual(found, {
            "Open Map": (False, False),
            "Line one\r\nline two": (False, False),
            "Show Notes": (False, False),
            "Hide Notes": (False, False),
            "Map %1": (False, False),
            "Nested": (False, False),
            "Max Trim ": (False, True),
            "Joined text": (False, False),
            "Über \"quoted\" \\ text": (False, False),
            "Through the translator": (False, False),
            "First argument": (False, False),
            "Marked": (False, False),
            "Ends with a space ": (False, False),
            "Template of the core %1": (False, False),
            "Text of a core table": (False, False),
        })

    def test_listing_names_missing_texts_and_languages(self):
        run = subprocess.run([sys.executable, SCRIPT, "--root", self.root.name, "--table", self.table],
                             capture_output=True, text=True, encoding="utf-8")
        self.assertEqual(run.returncode, 1)
        listed = {line.split("  [")[0]: line.split("  [")[1].split("]")[0] for line in run.stdout.splitlines()}
        self.assertEqual(listed["'Show Notes'"], "Spanish")
        self.assertEqual(listed["'Hide Notes'"], "German, French, Spanish")
        for present in ("'Open Map'", "'Max Trim '", "'Ends with a space '"):
            self.assertNotIn(present, listed)
        self.assertNotIn("Not marked", run.stdout)
        self.assertNotIn("In a comment", run.stdout)

    def test_entries_continue_the_table(self):
        run = subprocess.run([sys.executable, SCRIPT, "--root", self.root.name, "--table", self.table, "--entries"],
                             capture_output=True, text=True, encoding="utf-8")
        self.assertIn("15001\t\n", run.stdout)
        self.assertIn("4\tFirst argument\n", run.stdout)

    def test_table_faults(self):
        cases = [
            ("0\tOpen\n1\tOpen\n", "base text 'Open' at 0 and 1"),
            ("7500\tÖffnen\n", "translation 7500 has no base text 0"),
            ("0\tOpen\n1\tClose\n7500\tÖffnen\n7501\tÖffnen\n", "'Öffnen' translates base texts 0 and 1"),
            ("0\tOpen\n0\tClose\n", "identifier 0 given twice"),
        ]
        for text, problem in cases:
            with self.subTest(problem=problem):
                with open(self.table, "w", encoding="utf-8") as f:
                    f.write(text)
                table, problems = untranslated.read_table(self.table)
                problems += untranslated.check_table(table)
                self.assertTrue(any(problem in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
