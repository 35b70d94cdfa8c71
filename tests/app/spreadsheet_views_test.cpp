/*
 * Drives the spreadsheet inspector, the mapping editor sheet and its text editor as real widgets,
 * and compares what they show and hand back with the text and state the model holds. The state
 * tests build the widget first and then call enter(), so they check that the widget follows the
 * model's changes, not just that it starts out right. The text tests load a mapping through the
 * model or straight into a MappingTextEditor, place the caret by document position, edit or copy,
 * and compare the result character by character. Long lines are shown as several paragraphs, and
 * those extra breaks must not reach the text.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QSignalSpy>
#include <QTest>

#include "model_fixture.h"
#include "ui/mapping_issue_list.h"
#include "ui/mapping_text_editor.h"
#include "ui/sheet_parts.h"
#include "ui/spreadsheet_editor.h"
#include "ui/spreadsheet_inspector.h"
#include "ui/symbols.h"
#include "ui/popover.h"
#include "ui/windows_check_control.h"

using namespace velotrim;
using velotrim::testing::ModelFixture;

namespace {

// One character above the 4,194,304 that the model accepts. It is plain ASCII, so it is over the
// limit whether UTF-16 units or UTF-8 bytes are counted.
const QString kTooLong(4'194'305, u'a');

// Puts the model into one of the named states the spreadsheet views distinguish.
void enter(ModelFixture& fixture, AppModel& model, const QString& state) {
  // Writes each file below batch/ in the fixture's directory and sets the records on the model
  // directly. The files go in before the text, so the preview that is waited for already knows
  // them.
  auto addFiles = [&](std::initializer_list<const char*> names) {
    std::vector<FileRecord> files;
    for (const char* name : names)
      files.emplace_back(Url::file(fixture.dir.write(std::string("batch/") + name)));
    AppModelTesting::setFiles(model, std::move(files));
  };
  // Leaves even the mode as the model was built with it, and returns before the wait at the end.
  if (state == "fresh") return;
  model.setMode(RenameMode::spreadsheet);
  if (state == "empty text") {
  } else if (state == "previewing") {
    addFiles({"a.pdf"});
    model.updateMappingText("a.pdf,x.pdf");
    return;  // no waiting: the preview is still pending
  } else if (state == "whitespace text") {
    model.updateMappingText(" ");
  } else if (state == "input error on empty text") {
    // The text is refused as a whole: the mapping text stays empty and only the input error is
    // set.
    model.updateMappingText(kTooLong);
  } else if (state == "one issue") {
    // b.pdf has no row in the list, which is the one issue.
    addFiles({"a.pdf", "b.pdf"});
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "three issues") {
    // Row 1 names c.pdf, which is not among the files, and neither a.pdf nor b.pdf has a row: one
    // issue for the row and two for the files.
    addFiles({"a.pdf", "b.pdf"});
    model.updateMappingText("c.pdf,x.pdf");
  } else if (state == "no files") {
    // Back to rules mode before the text arrives. The text holds a row, yet the inspector is
    // expected to report 0 mappings.
    model.setMode(RenameMode::rules);
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "one file matched") {
    addFiles({"a.pdf"});
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "every file matched") {
    addFiles({"a.pdf", "b.pdf"});
    // The first line is a header and is not counted, so the inspector shows 2 mappings. The rows
    // stand in the opposite order to the files, so matching has to go by name.
    model.updateMappingText("old_name,new_name\nb.pdf,y.pdf\na.pdf,x.pdf");
  } else {
    // QFAIL returns from this helper only. The calling test is marked as failed but runs on with
    // the model in spreadsheet mode and no text.
    QFAIL(qPrintable("unknown state " + state));
  }
  // Lets the preview finish, so that the callers can compare texts without polling.
  VELOTRIM_WAIT_IDLE(model);
}

// Stops the whole run when the widget is missing, so callers use the result without a null check.
// Where a widget may rightly be absent, as with the issue list, the tests call findChild
// themselves.
template <typename T>
T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no widget %s", name);
  return found;
}

// A line of digits without a blank, so the editor cuts its pieces at exactly pieceLength.
QString digits(int length) {
  QString line;
  while (line.size() < length) line += QStringLiteral("0123456789");
  // Whole tens are appended first and the surplus is cut off: 25 grows to 30 characters and is
  // shortened to 25. The character at index i is the digit i % 10, so a lost or moved character
  // shows up in a comparison.
  line.truncate(length);
  return line;
}

// The document position of `offset` in the editor's text; at a cut between two pieces of a line,
// the end of the earlier piece, or with `afterCut` the start of the later one. (A cut lies inside a
// line, so a paragraph break that is no line feed in the text is a cut.)
int documentPosition(const MappingTextEditor& editor, int offset, bool afterCut) {
  const QString text = editor.text();
  int start = 0;  // the offset of the paragraph's first character
  for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
    // QTextBlock::length() counts the paragraph separator as well, hence the minus 1.
    const int end = start + block.length() - 1;
    // A following paragraph without a line feed at this place in the text means a cut. The size is
    // tested first so that text[end] is not read past the end.
    const bool cut = block.next().isValid() && (end >= text.size() || text[end] != u'\n');
    // Take "abcdef" cut after "abc". Offset 3 gives position 3, the end of the first piece; with
    // afterCut the loop goes on to the second paragraph, which begins at position 4, and gives 4 +
    // 3 - 3 = 4. At the line feed of "ab\ncd", offset 2 gives position 2 either way, since that is
    // no cut.
    if (offset < end || (offset == end && !(cut && afterCut))) return block.position() + offset - start;
    // A cut takes up one document position but no character of the text, so the next piece starts
    // at the same offset. A line feed takes up one of each.
    start = cut ? end : end + 1;
  }
  qFatal("offset %d is beyond the text", offset);
}

// The longest paragraph of the editor's document, in characters.
int longestParagraph(const MappingTextEditor& editor) {
  // Stays 0 for an empty document, whose single paragraph has a length of 1.
  int longest = 0;
  for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
    longest = std::max(longest, block.length() - 1);
  return longest;
}

}  // namespace

// Qt Test runs a slot named with "_data" first and then calls the slot of the same name once per
// row, with QFETCH reading the columns. Each test body builds its own widgets, and its own model
// where it needs one, so the rows don't depend on their order.
class SpreadsheetViewsTest : public QObject {
  Q_OBJECT

 private slots:
  void inspectorTexts_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("line2");  // the visible second line

    QTest::newRow("fresh") << "fresh" << "Add spreadsheet" << "0 mappings · 0 files"
                           << "Paste two columns or open CSV / TSV.";
    // Empty text yields the parser's diagnostic, but the issues link waits for text.
    QTest::newRow("empty text") << "empty text" << "Add spreadsheet" << "0 mappings · 0 files"
                                << "Paste two columns or open CSV / TSV.";
    // While the preview is pending, the status line gives no counts and neither issues nor a match
    // are claimed; the hint stays.
    QTest::newRow("previewing") << "previewing" << "Edit spreadsheet" << "Checking the list…"
                                << "Paste two columns or open CSV / TSV.";
    QTest::newRow("whitespace text") << "whitespace text" << "Edit spreadsheet"
                                     << "0 mappings · 0 files" << "Review 1 spreadsheet issue";
    QTest::newRow("input error on empty text") << "input error on empty text" << "Add spreadsheet"
                                               << "0 mappings · 0 files"
                                               << "Review 1 spreadsheet issue";
    // The link distinguishes "issue" from "issues", but the status line keeps the plural for 1.
    QTest::newRow("one issue") << "one issue" << "Edit spreadsheet" << "1 mappings · 2 files"
                               << "Review 1 spreadsheet issue";
    // The row counts as a mapping even though its file is not there.
    QTest::newRow("three issues") << "three issues" << "Edit spreadsheet" << "1 mappings · 2 files"
                                  << "Review 3 spreadsheet issues";
    QTest::newRow("no files") << "no files" << "Edit spreadsheet" << "0 mappings · 0 files"
                              << "Paste two columns or open CSV / TSV.";
    QTest::newRow("one file matched") << "one file matched" << "Edit spreadsheet"
                                      << "1 mappings · 1 files" << "Every file has a match";
    QTest::newRow("every file matched") << "every file matched" << "Edit spreadsheet"
                                        << "2 mappings · 2 files" << "Every file has a match";
  }

  void inspectorTexts() {
    QFETCH(QString, state);
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(QString, line2);

    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetInspector inspector(*model);
    // isVisible() is true only if the parents are shown too, so the inspector has to be on screen
    // before the second line is read.
    inspector.resize(300, 600);
    inspector.show();
    enter(fixture, *model, state);

    QCOMPARE(child<QPushButton>(inspector, "spreadsheetMainButton")->text(), button);
    QCOMPARE(child<QLabel>(inspector, "spreadsheetStatusLine")->text(), status);
    // The issues link, the match label and the hint share the second line. Collecting the visible
    // ones and comparing with a list of one catches two showing together as well as none.
    QStringList visible;
    auto* issues = child<QAbstractButton>(inspector, "spreadsheetIssuesButton");
    if (issues->isVisible()) visible << issues->text();
    auto* match = child<SymbolLabel>(inspector, "spreadsheetMatchLabel");
    if (match->isVisible()) visible << match->text();
    auto* hint = child<QLabel>(inspector, "spreadsheetHint");
    if (hint->isVisible()) visible << hint->text();
    QCOMPARE(visible, QStringList{line2});
  }

  void inspectorButtonsOpenTheEditorAndLockWhileBusy() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetInspector inspector(*model);
    inspector.show();
    enter(fixture, *model, "one issue");

    QTest::mouseClick(child<QAbstractButton>(inspector, "spreadsheetIssuesButton"), Qt::LeftButton);
    QVERIFY(model->showMappingEditor());
    QCOMPARE(model->mode(), RenameMode::spreadsheet);

    // There is no editor sheet in this test to reset the flag, so it is put back by hand before
    // the lock is tested.
    model->setShowMappingEditor(false);
    AppModelTesting::setBusy(*model, true);
    QVERIFY(!inspector.isEnabled());
    AppModelTesting::setBusy(*model, false);
    QVERIFY(inspector.isEnabled());
  }

  void howItWorksStartsClosed() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetInspector inspector(*model);
    inspector.show();
    auto* content = child<QWidget>(inspector, "howItWorksContent");
    QVERIFY(!content->isVisible());
    QTest::mouseClick(child<QAbstractButton>(inspector, "howItWorksToggle"), Qt::LeftButton);
    QVERIFY(content->isVisible());
    QVERIFY(inspector.showInstructions());
    // Still open while the mode stays; closed again once spreadsheet mode is left and re-entered.
    model->setMode(RenameMode::spreadsheet);
    QVERIFY(content->isVisible());
    model->setMode(RenameMode::rules);
    model->setMode(RenameMode::spreadsheet);
    QVERIFY(!content->isVisible());
    QVERIFY(!inspector.showInstructions());
    // The toggle has to fall back along with the content; if it stayed checked, the next click
    // would uncheck it and leave the content closed.
    QVERIFY(!child<QAbstractButton>(inspector, "howItWorksToggle")->isChecked());
    // The Windows check is the card's footer, switching the model's setting.
    auto* windows = inspector.findChild<WindowsCheckControl*>();
    QVERIFY(windows && windows->isVisible());
    windows->checkBox()->click();
    QVERIFY(model->checkWindows());
  }

  void editorDiagnostics_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");  // empty: the issue list is shown
    QTest::addColumn<QStringList>("headings");

    const QString pending = "Rename is disabled until the preview is current.";
    QTest::newRow("fresh") << "fresh" << "checkmark.circle" << "0 mappings checked"
                           << "Add your original files to match this list." << QStringList{};
    QTest::newRow("previewing") << "previewing" << "hourglass" << "Checking the newest text…"
                                << pending << QStringList{};
    // One issue still reads as a plural.
    QTest::newRow("input error on empty text")
        << "input error on empty text" << "exclamationmark.circle"
        << "1 spreadsheet issues to resolve" << "" << QStringList{""};
    // The issue belongs to a file that has no row, so its heading is the bare name.
    QTest::newRow("one issue") << "one issue" << "exclamationmark.circle"
                               << "1 spreadsheet issues to resolve" << "" << QStringList{"b.pdf"};
    // The heading of the unmatched row comes first, with its number; the files without a row
    // follow by name.
    QTest::newRow("three issues") << "three issues" << "exclamationmark.circle"
                                  << "3 spreadsheet issues to resolve" << ""
                                  << QStringList{"Row 1 · c.pdf", "a.pdf", "b.pdf"};
    QTest::newRow("one file matched") << "one file matched" << "checkmark.circle"
                                      << "1 mappings checked"
                                      << "Return to the live preview to review proposed names and "
                                         "any filesystem conflicts. Nothing changes until you "
                                         "confirm Rename."
                                      << QStringList{};
  }

  void editorDiagnostics() {
    QFETCH(QString, state);
    QFETCH(QString, symbol);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, headings);

    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    enter(fixture, *model, state);

    QCOMPARE(child<SymbolView>(editor, "diagnosticsSymbol")->symbol(), symbol);
    QCOMPARE(child<QLabel>(editor, "diagnosticsSummary")->text(), summary);
    auto* text = child<QLabel>(editor, "diagnosticsBody");
    // findChild instead of child(), because the list need not exist in the states that show the
    // body text.
    auto* list = editor.findChild<MappingIssueList*>("mappingIssueList");
    if (body.isEmpty()) {
      QVERIFY(!text->isVisible());
      QVERIFY(list && list->isVisible());
      QStringList shown;
      // Reads the display text of each row in list order, so the order of the issues is compared
      // too.
      for (int row = 0; row < list->model()->rowCount(); ++row)
        shown << list->model()->index(row, 0).data().toString();
      QCOMPARE(shown, headings);
    } else {
      QVERIFY(text->isVisible());
      QCOMPARE(text->text(), body);
      QVERIFY(!list || !list->isVisible());
    }
  }

  void issueHeadingsJoinWhatIsPresent_data() {
    QTest::addColumn<int>("row");  // 0: none
    QTest::addColumn<QString>("name");  // "-": none
    QTest::addColumn<QString>("heading");
    QTest::newRow("both") << 12 << "a.pdf" << "Row 12 · a.pdf";
    QTest::newRow("row only") << 3 << "-" << "Row 3";
    QTest::newRow("name only") << 0 << "a.pdf" << "a.pdf";
    QTest::newRow("neither") << 0 << "-" << "";
  }

  void issueHeadingsJoinWhatIsPresent() {
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, heading);
    MappingDiagnostic diagnostic;
    // The table has no way to hold an unset value, so 0 and "-" leave the field as the diagnostic
    // was constructed.
    if (row) diagnostic.row = row;
    if (name != "-") diagnostic.name = name.toStdString();
    diagnostic.message = "m";
    // The separator may appear only between two parts: 3 without a name gives "Row 3", without a
    // trailing dot. With neither part the heading is empty, as it is for the input error in the
    // table above.
    QCOMPARE(MappingIssueModel::heading(diagnostic), heading);
  }

  void manyIssuesStayInOneLazyList() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    model->setMode(RenameMode::spreadsheet);
    QString text;
    // No files are added, so each of the 5,000 rows yields an issue. The line feed after the last
    // row must not add another one.
    for (int index = 0; index < 5000; ++index) text += QString("missing-%1.pdf,new-%1.pdf\n").arg(index);
    model->updateMappingText(text);
    VELOTRIM_WAIT_IDLE(*model);
    auto* list = child<MappingIssueList>(editor, "mappingIssueList");
    QCOMPARE(list->model()->rowCount(), 5000);
    QCOMPARE(child<QLabel>(editor, "diagnosticsSummary")->text(), "5000 spreadsheet issues to resolve");
    // The panel keeps its height however many issues there are; the list scrolls inside it.
    QCOMPARE(child<QWidget>(editor, "diagnosticsPanel")->height(), 160);
    // The comma expression scrolls down again on each retry and then asks for the row just above
    // the lower edge. While nothing is laid out there, indexAt() returns an invalid index whose
    // row is -1, so the wait goes on.
    QTRY_VERIFY((list->scrollToBottom(), list->indexAt(QPoint(4, list->viewport()->height() - 4)).row() > 4900));
  }

  void clearIsDisabledForEmptyTextWithoutAnInputError() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    auto* clear = child<QPushButton>(editor, "clearButton");
    QVERIFY(!clear->isEnabled());
    model->updateMappingText("a.pdf,b.pdf");
    QVERIFY(clear->isEnabled());
  }

  void clearAfterARefusedPasteRemovesTheErrorAndResetsTheFormat() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    model->setMode(RenameMode::spreadsheet);
    // The button reads the fake pasteboard, not the system clipboard. The refused paste leaves the
    // text empty with an error set, so Clear has to be enabled by the error alone.
    fixture.fakes.pasteboard->contents = kTooLong;
    QTest::mouseClick(child<QPushButton>(editor, "pasteColumnsButton"), Qt::LeftButton);
    QVERIFY(model->mappingInputError());
    QCOMPARE(model->mappingText(), QString());

    auto* format = child<QComboBox>(editor, "formatPicker");
    format->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice by the user,
    // so the signal is sent by hand.
    emit format->activated(2);
    QCOMPARE(model->mappingFormat(), MappingFormat::tsv);

    auto* clear = child<QPushButton>(editor, "clearButton");
    QVERIFY(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    // Clear undoes three things here: the error, the format in the model and the picker's display.
    // With no text and no error left, it then disables itself.
    QVERIFY(!model->mappingInputError());
    QCOMPARE(model->mappingFormat(), MappingFormat::automatic);
    QCOMPARE(format->currentText(), "Detect format");
    QVERIFY(!clear->isEnabled());
  }

  void formatPickerFollowsTheModelAndOffersThreeFormats() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    auto* format = child<QComboBox>(editor, "formatPicker");
    QStringList options;
    for (int index = 0; index < format->count(); ++index) options << format->itemText(index);
    QCOMPARE(options, (QStringList{"Detect format", "CSV (commas)", "TSV (tabs)"}));
    QCOMPARE(format->accessibleName(), "Spreadsheet format");
    // This direction runs from the model to the picker; the activated() signals below go the other
    // way.
    model->setMappingFormat(MappingFormat::csv);
    QCOMPARE(format->currentText(), "CSV (commas)");

    // A change of format starts a preview. It has to finish first, or the check that choosing the
    // same option starts none would see this one.
    VELOTRIM_WAIT_IDLE(*model);
    emit format->activated(1);  // the option already chosen
    QVERIFY(!model->previewing());
    // Positions in the picker stand for formats, and index 2 is the tabs entry. Reordering the
    // options would break this as well as the list compared above.
    emit format->activated(2);
    QCOMPARE(model->mappingFormat(), MappingFormat::tsv);
    QVERIFY(model->previewing());
  }

  void doneAndEscapeCloseTheSheet_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Done") << false;
    QTest::newRow("Escape") << true;
  }

  void doneAndEscapeCloseTheSheet() {
    QFETCH(bool, escape);
    ModelFixture fixture;
    auto model = fixture.make();
    model->editSpreadsheet();
    SpreadsheetEditor editor(*model);
    editor.show();
    model->updateMappingText("a.pdf,b.pdf");
    if (escape)
      QTest::keyClick(&editor, Qt::Key_Escape);
    else
      QTest::mouseClick(child<QPushButton>(editor, "doneButton"), Qt::LeftButton);
    // Either way out must hide the widget and drop the model's flag, while the text entered so far
    // stays in the model.
    QVERIFY(!editor.isVisible());
    QVERIFY(!model->showMappingEditor());
    QCOMPARE(model->mappingText(), "a.pdf,b.pdf");
  }

  void sheetIsDisabledWhileBusy() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    AppModelTesting::setAuthorizingFolders(*model, true);
    QVERIFY(!child<QPushButton>(editor, "doneButton")->isEnabled());
    // The key goes to the sheet and not to the Done button, so disabling the button would not be
    // enough to keep the sheet open.
    QTest::keyClick(&editor, Qt::Key_Escape);
    QVERIFY(editor.isVisible());
    AppModelTesting::setAuthorizingFolders(*model, false);
    QVERIFY(child<QPushButton>(editor, "doneButton")->isEnabled());
  }

  void typingReachesTheModelExactly() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    // A widget has keyboard focus only in the active window, so the focus check below would time
    // out without this.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    MappingTextEditor* text = editor.textEditor();
    QTRY_VERIFY(text->hasFocus());  // the caret is in the editor without a click

    // Straight quotes, a double hyphen and a web address are what automatic text substitution
    // would alter. The comma inside the quotes and the real tab have to come through as well.
    QTest::keyClicks(text, "\"draft,1.pdf\"\tfinal--v2.pdf");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "http://example.com/a.pdf\tb.pdf");
    const QString typed = "\"draft,1.pdf\"\tfinal--v2.pdf\nhttp://example.com/a.pdf\tb.pdf";
    QCOMPARE(model->mappingText(), typed);
    QCOMPARE(text->toPlainText(), typed);
    VELOTRIM_WAIT_IDLE(*model);
    // The preview's publishing did not replace the text: the undo history is still there.
    QVERIFY(text->document()->isUndoAvailable());
  }

  void aRefusedEditDisappearsAndOutsideChangesShow() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    MappingTextEditor* text = editor.textEditor();
    model->updateMappingText("a.pdf\tb.pdf");
    // A change made on the model shows in the editor before the call returns, whereas the refused
    // edits below are taken back later and need a wait.
    QCOMPARE(text->text(), "a.pdf\tb.pdf");

    // Typed or pasted past the limit, in lines as a spreadsheet has them or in one long line.
    QString lines;
    while (lines.size() <= 4'194'304) lines += QString(79, u'x') + u'\n';
    // `lines` now holds 52,429 lines of 80 characters, 4,194,320 in all, the first multiple of 80
    // above the limit.
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(lines);
    QTRY_COMPARE(text->text(), "a.pdf\tb.pdf");
    // The whole insertion is refused; nothing of it is kept up to the limit.
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");
    QVERIFY(model->mappingInputError());

    // The single long line arrives by the editor's own paste from the system clipboard, another
    // route than insertPlainText() above.
    QApplication::clipboard()->setText(kTooLong);
    text->paste();
    QTRY_COMPARE(text->text(), "a.pdf\tb.pdf");
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");

    // Here Clear also removes accepted text, unlike after a refused paste into an empty editor.
    QTest::mouseClick(child<QPushButton>(editor, "clearButton"), Qt::LeftButton);
    QCOMPARE(text->text(), QString());
  }

  void longLinesWrapInsteadOfScrollingSideways() {
    MappingTextEditor text;
    text.resize(300, 200);
    text.show();
    // Neither run has a blank to wrap at, so the lines have to break between any two characters.
    text.insertPlainText(QString(2000, u'x') + "\t" + QString(2000, u'y'));
    QCoreApplication::processEvents();
    QCOMPARE(text.horizontalScrollBar()->maximum(), 0);
    QVERIFY(text.document()->firstBlock().layout()->lineCount() > 10);
  }

  void aLongLineIsShownInPieces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("firstPiece");  // characters in the first paragraph the editor shows

    const int piece = MappingTextEditor::pieceLength;
    // The first line is 5 + 1 + 5 = 11 characters, and a line this short is a paragraph of its
    // own.
    QTest::newRow("short lines/one paragraph each") << "a.pdf\tb.pdf\nc.pdf\td.pdf" << 11;
    QTest::newRow("long line/without blanks") << digits(10'000) << piece;
    // Cut after the last blank before the full length, where a wrap would fall.
    QString words = QString(piece - 10, u'x') + " yyyy" + QString(piece, u'z');
    // The blank is at index piece - 10 and stays with the earlier piece, which makes piece - 9
    // characters. A cut at the full length would fall among the z's.
    QTest::newRow("long line/after a blank") << words << piece - 9;
    QString tabbed = digits(piece - 3) + "\t" + digits(piece);
    // The tab at index piece - 3 counts as a blank and also stays in front of the cut, giving
    // piece - 2 characters.
    QTest::newRow("long line/after a tab") << tabbed << piece - 2;
    // A letter keeps its mark: no cut between them.
    QString marked = digits(piece - 1) + QString::fromUtf8("e\u0301") + digits(100);
    // The "e" is at index piece - 1 and its mark at index piece, so a cut at the full length would
    // part them. It moves back by one and the letter starts the next piece with its mark.
    QTest::newRow("long line/not inside a character") << marked << piece - 1;
    // Just under the limit, so the model accepts it.
    QTest::newRow("long line/4,000,000 characters") << digits(4'000'000) << piece;
  }

  void aLongLineIsShownInPieces() {
    QFETCH(QString, text);
    QFETCH(int, firstPiece);
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    model->updateMappingText(text);
    MappingTextEditor* view = editor.textEditor();
    // The separator is left out of the count, as in longestParagraph().
    QCOMPARE(view->document()->firstBlock().length() - 1, firstPiece);
    QVERIFY(longestParagraph(*view) <= MappingTextEditor::pieceLength);
    // The extra paragraph breaks must not appear in the text, neither as line feeds nor as
    // anything else.
    QCOMPARE(view->text(), text);
    QCOMPARE(model->mappingText(), text);
  }

  void editsReachTheModelExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");  // where the caret goes in the text
    QTest::addColumn<bool>("afterCut");  // at a cut: at the start of the later piece
    QTest::addColumn<int>("selected");  // characters selected from there
    QTest::addColumn<QStringList>("steps");  // "type:…", "key:…", "paste:…" or "undo"
    QTest::addColumn<QString>("expected");

    const QString line = digits(10'000);
    const int cut = MappingTextEditor::pieceLength;  // the first cut in `line`
    // The leading and trailing line feeds end the line before the insertion and begin a new one
    // after it, so a paste into the long line splits it and brings in another long one.
    const QString pasted = "\n" + digits(9'000) + "\nabc";
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("long line/type in a piece") << line << 6000 << false << 0 << QStringList{"type:ab"}
                                     << line.left(6000) + "ab" + line.mid(6000);
    row("long line/type before a cut") << line << cut << false << 0 << QStringList{"type:a"}
                                       << line.left(cut) + "a" + line.mid(cut);
    // Same result as typing before the cut: the two caret positions are one offset in the text.
    row("long line/type after a cut") << line << cut << true << 0 << QStringList{"type:a"}
                                      << line.left(cut) + "a" + line.mid(cut);
    row("long line/backspace before a cut") << line << cut << false << 0
                                            << QStringList{"key:Backspace"}
                                            << line.left(cut - 1) + line.mid(cut);
    // In a plain document this would only join the two paragraphs. Here it must remove the
    // character at cut - 1, as in the row above.
    row("long line/backspace after a cut") << line << cut << true << 0
                                           << QStringList{"key:Backspace"}
                                           << line.left(cut - 1) + line.mid(cut);
    // The counterpart of Backspace: the character removed is the first one of the next piece.
    row("long line/delete before a cut") << line << cut << false << 0 << QStringList{"key:Delete"}
                                         << line.left(cut) + line.mid(cut + 1);
    row("long line/delete after a cut") << line << cut << true << 0 << QStringList{"key:Delete"}
                                        << line.left(cut) + line.mid(cut + 1);
    row("long line/return before a cut") << line << cut << false << 0 << QStringList{"key:Return"}
                                         << line.left(cut) + "\n" + line.mid(cut);
    row("long line/return after a cut") << line << cut << true << 0 << QStringList{"key:Return"}
                                        << line.left(cut) + "\n" + line.mid(cut);
    // The "b" typed after Return shows that the caret moved to the start of the new line.
    row("long line/return in a later piece") << line << 5000 << false << 0
                                             << QStringList{"key:Return", "type:b"}
                                             << line.left(5000) + "\nb" + line.mid(5000);
    // From cut - 1, two presses must pass two characters and reach cut + 1. If the paragraph break
    // counted as a step of its own, the "a" would land at cut.
    row("long line/right across a cut") << line << cut - 1 << false << 0
                                        << QStringList{"key:Right", "key:Right", "type:a"}
                                        << line.left(cut + 1) + "a" + line.mid(cut + 1);
    row("long line/left across a cut") << line << cut + 1 << false << 0
                                       << QStringList{"key:Left", "key:Left", "type:a"}
                                       << line.left(cut - 1) + "a" + line.mid(cut - 1);
    // The selection covers the characters at cut - 1 and cut, and typing replaces both.
    row("long line/shift+right across a cut") << line << cut - 1 << false << 0
                                              << QStringList{"key:Shift+Right", "key:Shift+Right", "type:a"}
                                              << line.left(cut - 1) + "a" + line.mid(cut + 1);
    row("long line/selection across a cut deleted") << line << cut - 100 << false << 200
                                                    << QStringList{"key:Backspace"}
                                                    << line.left(cut - 100) + line.mid(cut + 100);
    row("long line/paste into a piece") << line << 5000 << false << 0
                                        << QStringList{"paste:" + pasted}
                                        << line.left(5000) + pasted + line.mid(5000);
    row("long line/paste over a cut") << line << cut - 10 << false << 20
                                      << QStringList{"paste:" + pasted}
                                      << line.left(cut - 10) + pasted + line.mid(cut + 10);
    // One undo has to bring back the whole line, including what the editor did to split the pasted
    // text into pieces.
    row("long line/paste undone") << line << 5000 << false << 0
                                  << QStringList{"paste:" + pasted, "undo"} << line;
    // Typing on in one piece until it is twice as long as a piece.
    row("long line/a piece typed long") << line << 6000 << false << 0
                                        << QStringList{"type:" + QString(cut + 1, u'k')}
                                        << line.left(6000) + QString(cut + 1, u'k') + line.mid(6000);
    row("lines/type") << "a.pdf\tb.pdf\nc.pdf\td.pdf" << 5 << false << 0 << QStringList{"type:x"}
                      << "a.pdfx\tb.pdf\nc.pdf\td.pdf";
    // 11 is the end of the text, so the pasted line feed starts a second line that is itself shown
    // in pieces.
    row("lines/paste a long line") << "a.pdf\tb.pdf" << 11 << false << 0
                                   << QStringList{"paste:\n" + line} << "a.pdf\tb.pdf\n" + line;
    row("lines/paste a long line undone") << "a.pdf\tb.pdf" << 11 << false << 0
                                          << QStringList{"paste:\n" + line, "undo"} << "a.pdf\tb.pdf";
    // As before: an edit hands every line break on as a line feed.
    row("lines/line endings become line feeds") << "a.pdf,b.pdf\r\nc.pdf,d.pdf\re.pdf,f.pdf" << 35
                                                << false << 0 << QStringList{"type:x"}
                                                << "a.pdf,b.pdf\nc.pdf,d.pdf\ne.pdf,f.pdfx";
    // The caret goes to the end, 7 + 1 + 5 = 13 characters. QTextDocument::toPlainText() turns
    // no-break spaces into ordinary ones, so the editor's text must not be taken from there
    // unchanged.
    row("lines/no-break space kept") << QString::fromUtf8("a\u00a0b.pdf\tc.pdf") << 13 << false << 0
                                     << QStringList{"type:x"} << QString::fromUtf8("a\u00a0b.pdf\tc.pdfx");
  }

  void editsReachTheModelExactly() {
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(bool, afterCut);
    QFETCH(int, selected);
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    model->updateMappingText(text);
    MappingTextEditor* view = editor.textEditor();
    view->setFocus();
    QTextCursor cursor = view->textCursor();
    // `at` counts in the editor's text, where "\r\n" is a single line feed. In the row on line
    // endings the end is therefore at 12 + 12 + 11 = 35, not 36.
    cursor.setPosition(documentPosition(*view, at, afterCut));
    if (selected)
      cursor.setPosition(documentPosition(*view, at + selected, false), QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the position and selection take effect only here.
    view->setTextCursor(cursor);

    for (const QString& step : steps) {
      // Takes everything after the first colon, so later colons stay in the argument. For "undo"
      // it is empty.
      const QString argument = step.section(u':', 1);
      if (step.startsWith("type:")) {
        QTest::keyClicks(view, argument);
      } else if (step.startsWith("key:")) {
        // Parses names such as "Shift+Right" into the key and its modifiers, which keyClick takes
        // separately.
        const QKeySequence key(argument);
        QTest::keyClick(view, key[0].key(), key[0].keyboardModifiers());
      } else if (step.startsWith("paste:")) {
        QApplication::clipboard()->setText(argument);
        view->paste();
      } else if (step == "undo") {
        view->undo();
      } else {
        QFAIL(qPrintable("unknown step " + step));
      }
    }
    // Compared first so that a wrong length fails with two short numbers before texts of 10,000
    // characters are compared.
    QCOMPARE(model->mappingText().size(), expected.size());
    QCOMPARE(model->mappingText(), expected);
    QCOMPARE(view->text(), expected);
    // However the text came in, no paragraph grows far past a piece.
    QVERIFY(longestParagraph(*view) <= 2 * MappingTextEditor::pieceLength);
  }

  void copyTakesTheSelectedTextExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("selected");
    const QString line = digits(10'000);
    const int cut = MappingTextEditor::pieceLength;
    // Starts 100 characters before the cut and ends 100 after it, so the paragraph break lies in
    // the middle of the selection.
    QTest::newRow("long line/across a cut") << line << cut - 100 << 200;
    QTest::newRow("long line/whole") << line << 0 << int(line.size());
    // Characters 3 to 14 are "df", the tab, "b.pdf", the line break and "c.p": 2 + 1 + 5 + 1 + 3 =
    // 12, with "\r\n" counted once.
    QTest::newRow("lines/across a line break") << "a.pdf\tb.pdf\r\nc.pdf\td.pdf" << 3 << 12;
    QTest::newRow("lines/no-break space") << QString::fromUtf8("a\u00a0b.pdf\tc.pdf") << 0 << 13;
  }

  void copyTakesTheSelectedTextExactly() {
    QFETCH(QString, text);
    QFETCH(int, at);
    QFETCH(int, selected);
    MappingTextEditor view;
    view.showText(text);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(documentPosition(view, at, false));
    cursor.setPosition(documentPosition(view, at + selected, false), QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    // Line breaks are copied as the editor hands them on: as line feeds.
    QCOMPARE(QApplication::clipboard()->text(), view.text().mid(at, selected));
    // Checks the length on its own: a cut copied as a line feed would give 201 characters instead
    // of 200.
    QCOMPARE(QApplication::clipboard()->text().size(), selected);
  }

  void tabsKeepCellsTwoCharactersApart_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tab");  // the tab measured
    QTest::addColumn<int>("before");  // code units of the character in front of it, 0 for none
    QTest::addColumn<bool>("typed");

    // Tab stops lie every 4 characters: these cells end 1, 2, 3 and 0 characters short of one.
    QTest::newRow("stop/1 character short") << "missing.pdf\tfound.pdf" << 11 << 1 << false;
    QTest::newRow("stop/1 character short, typed") << "missing.pdf\tfound.pdf" << 11 << 1 << true;
    // "ab.pdf" ends at 6 and the next stop is 8, which is just the two characters required.
    // "missing.pdf" above ends at 11, where the stop at 12 is too near.
    QTest::newRow("stop/2 characters short") << "ab.pdf\tx.pdf" << 6 << 1 << false;
    QTest::newRow("stop/3 characters short") << "a.pdf\tx.pdf" << 5 << 1 << false;
    QTest::newRow("stop/on a stop") << "b.pdf\t\tx.pdf" << 5 << 1 << false;
    // The second cell starts on the stop at 4 and ends at 10, so the stop at 12 is far enough. The
    // measurement must start from where the first tab led.
    QTest::newRow("stop/second cell") << "a\tbb.pdf\tc.pdf" << 8 << 1 << false;
    // Characters of another width leave the cell's end anywhere between two stops.
    QTest::newRow("width/emoji") << QString::fromUtf8("📄📄📄\tx.pdf") << 6 << 2 << false;
    // The letter and its mark are two code units but one character on screen, so `before` is 2 and
    // the measurement does not start between them. Each emoji also takes two units, a surrogate
    // pair.
    QTest::newRow("width/letter with a mark") << QString::fromUtf8("cafe\u0301\tx.pdf") << 5 << 2 << false;
    // Two tabs in a row leave an empty cell between them. There is no character to measure, so its
    // end is where the second tab starts.
    QTest::newRow("no text/after a tab") << "b.pdf\t\tx.pdf" << 6 << 0 << false;
    QTest::newRow("no text/line start") << "\tx.pdf" << 0 << 0 << false;
  }

  void tabsKeepCellsTwoCharactersApart() {
    QFETCH(QString, line);
    QFETCH(int, tab);
    QFETCH(int, before);
    QFETCH(bool, typed);
    MappingTextEditor view;
    view.resize(700, 200);
    view.show();
    // Typing and showing a text reach the layout by different calls, and the tab must come out
    // equally wide after both.
    if (typed) {
      QTest::keyClicks(&view, line);
      QCOMPARE(view.text(), line);
    } else {
      view.showText(line);
    }
    QCoreApplication::processEvents();
    // Where the caret stands before the character at `position`, from the editor's own layout.
    const QTextBlock block = view.document()->firstBlock();
    auto x = [&](int position) {
      const QTextLine line = block.layout()->lineForTextPosition(position);
      return line.cursorToX(position);
    };
    const QFontMetricsF metrics(view.font());
    const qreal character = metrics.horizontalAdvance(u' ');
    // Adds the last character's own width to where it starts instead of taking x(tab), so that any
    // space the layout puts behind that character counts as part of the gap.
    const qreal cellEnd = before ? x(tab - before) + metrics.horizontalAdvance(line.mid(tab - before, before))
                                 : x(tab);
    const qreal nextCell = x(tab + 1);
    // For "missing.pdf" the cell ends at 11 characters: a next cell at 12 would leave one
    // character and fail, at 16 it leaves five. The 0.01 allows for rounding in the pixel
    // positions.
    QVERIFY2(nextCell - cellEnd >= 2 * character - 0.01,
             qPrintable(QString("the tab leaves %1 px, a character is %2 px").arg(nextCell - cellEnd).arg(character)));
    // The next cell still begins on a tab stop.
    const qreal stops = (nextCell - x(0)) / (MappingTextEditor::tabStopCharacters * character);
    // Keeps the gap from being met by just adding space: a next cell at 16 characters is 4 stops,
    // while one at 13 would be 3.25 and fail.
    QVERIFY2(qAbs(stops - qRound(stops)) < 0.01, qPrintable(QString("%1 stops").arg(stops)));
  }

  void pastedTextKeepsNoBreakSpacesAndTabs() {
    MappingTextEditor text;
    QSignalSpy edits(&text, &MappingTextEditor::textEdited);
    text.insertPlainText(QString::fromUtf8("a\u00a0b.pdf\tc.pdf\nd.pdf\te.pdf"));
    // The signal carries the whole text, not just the part inserted, with the no-break space and
    // tabs unchanged.
    QCOMPARE(edits.last().first().toString(), QString::fromUtf8("a\u00a0b.pdf\tc.pdf\nd.pdf\te.pdf"));
    text.showText("x");
    QCOMPARE(text.text(), "x");
    QCOMPARE(edits.size(), 1);  // showing the owner's text is no edit
  }
};

QTEST_MAIN(SpreadsheetViewsTest)
#include "spreadsheet_views_test.moc"
