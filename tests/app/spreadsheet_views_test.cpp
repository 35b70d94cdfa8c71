#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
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

const QString kTooLong(4'194'305, u'a');

// Puts the model into one of the named states the spreadsheet views distinguish.
void enter(ModelFixture& fixture, AppModel& model, const QString& state) {
  auto addFiles = [&](std::initializer_list<const char*> names) {
    std::vector<FileRecord> files;
    for (const char* name : names)
      files.emplace_back(Url::file(fixture.dir.write(std::string("batch/") + name)));
    AppModelTesting::setFiles(model, std::move(files));
  };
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
    model.updateMappingText(kTooLong);
  } else if (state == "one issue") {
    addFiles({"a.pdf", "b.pdf"});
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "three issues") {
    addFiles({"a.pdf", "b.pdf"});
    model.updateMappingText("c.pdf,x.pdf");
  } else if (state == "no files") {
    model.setMode(RenameMode::rules);
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "one file matched") {
    addFiles({"a.pdf"});
    model.updateMappingText("a.pdf,x.pdf");
  } else if (state == "every file matched") {
    addFiles({"a.pdf", "b.pdf"});
    model.updateMappingText("old_name,new_name\nb.pdf,y.pdf\na.pdf,x.pdf");
  } else {
    QFAIL(qPrintable("unknown state " + state));
  }
  VELOTRIM_WAIT_IDLE(model);
}

template <typename T>
T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no widget %s", name);
  return found;
}

}  // namespace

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
    QTest::newRow("previewing") << "previewing" << "Edit spreadsheet" << "Checking the list…"
                                << "Paste two columns or open CSV / TSV.";
    QTest::newRow("whitespace text") << "whitespace text" << "Edit spreadsheet"
                                     << "0 mappings · 0 files" << "Review 1 spreadsheet issue";
    QTest::newRow("input error on empty text") << "input error on empty text" << "Add spreadsheet"
                                               << "0 mappings · 0 files"
                                               << "Review 1 spreadsheet issue";
    QTest::newRow("one issue") << "one issue" << "Edit spreadsheet" << "1 mappings · 2 files"
                               << "Review 1 spreadsheet issue";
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
    inspector.resize(300, 600);
    inspector.show();
    enter(fixture, *model, state);

    QCOMPARE(child<QPushButton>(inspector, "spreadsheetMainButton")->text(), button);
    QCOMPARE(child<QLabel>(inspector, "spreadsheetStatusLine")->text(), status);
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
    QTest::newRow("one issue") << "one issue" << "exclamationmark.circle"
                               << "1 spreadsheet issues to resolve" << "" << QStringList{"b.pdf"};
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
    auto* list = editor.findChild<MappingIssueList*>("mappingIssueList");
    if (body.isEmpty()) {
      QVERIFY(!text->isVisible());
      QVERIFY(list && list->isVisible());
      QStringList shown;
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
    if (row) diagnostic.row = row;
    if (name != "-") diagnostic.name = name.toStdString();
    diagnostic.message = "m";
    QCOMPARE(MappingIssueModel::heading(diagnostic), heading);
  }

  void manyIssuesStayInOneLazyList() {
    ModelFixture fixture;
    auto model = fixture.make();
    SpreadsheetEditor editor(*model);
    editor.show();
    model->setMode(RenameMode::spreadsheet);
    QString text;
    for (int index = 0; index < 5000; ++index) text += QString("missing-%1.pdf,new-%1.pdf\n").arg(index);
    model->updateMappingText(text);
    VELOTRIM_WAIT_IDLE(*model);
    auto* list = child<MappingIssueList>(editor, "mappingIssueList");
    QCOMPARE(list->model()->rowCount(), 5000);
    QCOMPARE(child<QLabel>(editor, "diagnosticsSummary")->text(), "5000 spreadsheet issues to resolve");
    QCOMPARE(child<QWidget>(editor, "diagnosticsPanel")->height(), 160);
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
    fixture.fakes.pasteboard->contents = kTooLong;
    QTest::mouseClick(child<QPushButton>(editor, "pasteColumnsButton"), Qt::LeftButton);
    QVERIFY(model->mappingInputError());
    QCOMPARE(model->mappingText(), QString());

    auto* format = child<QComboBox>(editor, "formatPicker");
    format->setCurrentIndex(2);
    emit format->activated(2);
    QCOMPARE(model->mappingFormat(), MappingFormat::tsv);

    auto* clear = child<QPushButton>(editor, "clearButton");
    QVERIFY(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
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
    model->setMappingFormat(MappingFormat::csv);
    QCOMPARE(format->currentText(), "CSV (commas)");

    VELOTRIM_WAIT_IDLE(*model);
    emit format->activated(1);  // the option already chosen
    QVERIFY(!model->previewing());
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
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    MappingTextEditor* text = editor.textEditor();
    QTRY_VERIFY(text->hasFocus());  // the caret is in the editor without a click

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
    QCOMPARE(text->text(), "a.pdf\tb.pdf");

    // Typed or pasted past the limit, in lines as a spreadsheet has them or in one long line.
    QString lines;
    while (lines.size() <= 4'194'304) lines += QString(79, u'x') + u'\n';
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(lines);
    QTRY_COMPARE(text->text(), "a.pdf\tb.pdf");
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");
    QVERIFY(model->mappingInputError());

    QApplication::clipboard()->setText(kTooLong);
    text->paste();
    QTRY_COMPARE(text->text(), "a.pdf\tb.pdf");
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");

    QTest::mouseClick(child<QPushButton>(editor, "clearButton"), Qt::LeftButton);
    QCOMPARE(text->text(), QString());
  }

  void longLinesWrapInsteadOfScrollingSideways() {
    MappingTextEditor text;
    text.resize(300, 200);
    text.show();
    text.insertPlainText(QString(2000, u'x') + "\t" + QString(2000, u'y'));
    QCoreApplication::processEvents();
    QCOMPARE(text.horizontalScrollBar()->maximum(), 0);
    QVERIFY(text.document()->firstBlock().layout()->lineCount() > 10);
  }

  void pastedTextKeepsNoBreakSpacesAndTabs() {
    MappingTextEditor text;
    QSignalSpy edits(&text, &MappingTextEditor::textEdited);
    text.insertPlainText(QString::fromUtf8("a\u00a0b.pdf\tc.pdf\nd.pdf\te.pdf"));
    QCOMPARE(edits.last().first().toString(), QString::fromUtf8("a\u00a0b.pdf\tc.pdf\nd.pdf\te.pdf"));
    text.showText("x");
    QCOMPARE(text.text(), "x");
    QCOMPARE(edits.size(), 1);  // showing the owner's text is no edit
  }
};

QTEST_MAIN(SpreadsheetViewsTest)
#include "spreadsheet_views_test.moc"
