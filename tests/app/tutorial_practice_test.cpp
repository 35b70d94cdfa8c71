/*
 * Tests the state behind the tutorial's practice page as a plain value, with no widget and no file
 * on disk. The method and the project name are the input, from which proposedNames() gives three
 * names and problem() an optional message. The two are checked side by side in one table, because
 * names still come back when there is a problem. A practice rename is nothing more than storing
 * the proposed names in renamedNames, after which renamed() is true.
 */
#include <QTest>

#include "ui/tutorial_practice.h"

using velotrim::RenameMode;
using velotrim::TutorialPractice;

namespace {

QStringList toList(const std::vector<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list;
}

}  // namespace

class TutorialPracticeTest : public QObject {
  Q_OBJECT

 private slots:
  void sampleSpreadsheetIsTheFourLines() {
    // The size is in bytes with no line break at the end, so an edit to the sample text that
    // changes its length has to change this number too.
    QCOMPARE(TutorialPractice::sampleSpreadsheet.size(), std::size_t{115});
    QVERIFY(!TutorialPractice::sampleSpreadsheet.ends_with('\n'));
    QCOMPARE(TutorialPractice::originals.size(), std::size_t{3});
  }

  void initialValueMatchesTheTutorialsStart() {
    const TutorialPractice practice;
    QCOMPARE(practice.method, RenameMode::rules);
    QCOMPARE(practice.projectName, std::string("Studio North"));
    QVERIFY(!practice.renamed());
  }

  void namesAndProblem_data() {
    QTest::addColumn<bool>("spreadsheet");
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("problem");  // empty: none

    const QStringList studio{"studio-north-001.pdf", "studio-north-002.jpg", "studio-north-003.png"};
    const QStringList north{"north-deck.pdf", "north-photo.jpg", "north-logo.png"};
    const QStringList stems{"brand-deck-v7-001.pdf", "img-8492-002.jpg", "logo-final-final-003.png"};
    const QString blank = "Enter a project name to try this recipe.";

    QTest::newRow("rules/initial") << false << "Studio North" << studio << "";
    QTest::newRow("spreadsheet/initial name") << true << "Studio North" << north << "";
    // The spreadsheet method takes its names from the sheet, so an empty or blank project name
    // changes nothing and is no problem.
    QTest::newRow("spreadsheet/empty name") << true << "" << north << "";
    QTest::newRow("spreadsheet/blank name") << true << " \t\n" << north << "";
    // Empty and blank names give the same message but different names: "" falls back to the
    // original stems, while three spaces are trimmed to nothing and leave just the number, as in
    // "-001.pdf".
    QTest::newRow("rules/empty name keeps stems") << false << "" << stems << blank;
    QTest::newRow("rules/blanks") << false << "   " << QStringList{"-001.pdf", "-002.jpg", "-003.png"}
                                  << blank;
    // An empty list in the names column means that the names are not compared, just their count
    // and the message.
    QTest::newRow("rules/tabs and line breaks") << false << "\t\r\n\u2028\u00a0" << QStringList{} << blank;
    QTest::newRow("rules/padded name") << false << "  Studio  "
                                       << QStringList{"studio-001.pdf", "studio-002.jpg", "studio-003.png"}
                                       << "";
    QTest::newRow("rules/slash") << false << "a/b"
                                 << QStringList{"a/b-001.pdf", "a/b-002.jpg", "a/b-003.png"}
                                 << "Remove slashes, colons, or control characters.";
    QTest::newRow("rules/dot") << false << "."
                               << QStringList{".-001.pdf", ".-002.jpg", ".-003.png"}
                               << "Hidden filenames and dot names are not supported.";
    // The 252 letters alone would fit, but "-001.pdf" adds 8 bytes, and 260 is over the limit of
    // 255.
    QTest::newRow("rules/over-long") << false << QString(252, u'a') << QStringList{}
                                     << "The filename exceeds 255 UTF-8 bytes.";
  }

  void namesAndProblem() {
    QFETCH(bool, spreadsheet);
    QFETCH(QString, projectName);
    QFETCH(QStringList, names);
    QFETCH(QString, problem);

    TutorialPractice practice;
    practice.method = spreadsheet ? RenameMode::spreadsheet : RenameMode::rules;
    practice.projectName = projectName.toStdString();

    const std::vector<std::string> proposed = practice.proposedNames();
    QCOMPARE(proposed.size(), std::size_t{3});
    if (!names.isEmpty()) QCOMPARE(toList(proposed), names);
    QCOMPARE(QString::fromStdString(practice.problem().value_or("")), problem);
  }

  // The stored names must not follow later edits of the project name, or the undo page would show
  // names that were never applied.
  void renamedNamesAreACopy() {
    TutorialPractice practice;
    practice.renamedNames = practice.proposedNames();
    practice.projectName = "Other";
    QCOMPARE(toList(*practice.renamedNames),
             (QStringList{"studio-north-001.pdf", "studio-north-002.jpg", "studio-north-003.png"}));
    QVERIFY(practice.renamed());
  }
};

QTEST_GUILESS_MAIN(TutorialPracticeTest)
#include "tutorial_practice_test.moc"
