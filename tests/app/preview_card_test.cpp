// The preview card over real files: each row's status symbol and its help text, the proposed
// name in red with a problem, the file glyphs, the selection binding, the batch menu, the
// summary's messages and the conflicts popover.

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTextDocument>
#include <QToolTip>

#include "ui/conflict_details.h"
#include "ui/file_glyph.h"
#include "ui/lumo.h"
#include "ui/preview_card.h"
#include "ui/preview_table.h"
#include "ui/rules_inspector.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Drives the card through a window fixture over temporary folders, then reads the outcome back
// from the table's model, the widgets and the application model. Each test that needs a window
// builds its own, so no batch, rules or selection carry over. The usual path is to add a folder,
// set rules and read the row roles straight away, which relies on the fixture having published the
// preview by the time setRules returns. Other tests go in through the selection, the busy flag,
// typed keys or a help event. A slot ending in _data fills the table for which the slot of the
// same name runs once per row.
class PreviewCardTest : public QObject {
  Q_OBJECT

 private slots:
  void statusSymbolsAndTooltips();
  void selectionIsBoundBothWays();
  void batchMenuEnabling();
  void conflictsPopoverListsProblemRows();
  void fileGlyphs_data();
  void fileGlyphs();
  void startNumberIsClamped_data();
  void startNumberIsClamped();
  void startFieldKeepsAnEmptyEntry();
  void toolTipsShowNamesVerbatim();
  void emojiInNamesComeFromTheEmojiFont_data();
  void emojiInNamesComeFromTheEmojiFont();
};

namespace {
// Goes through index() and data() as a view does, so the checks see what would be displayed.
QVariant cell(PreviewTableModel* m, int row, int column, int role) { return m->index(row, column).data(role); }
}  // namespace

void PreviewCardTest::statusSymbolsAndTooltips() {
  WindowFixture w;
  // "x.txt" becomes "y.txt"; "b.txt" and "taken.txt" keep their names.
  w.addFolder("photos", {"b.txt", "taken.txt", "x.txt"});
  RenameRules rules;
  // Every name here has an x in its "txt", yet b.txt is expected to stay unchanged: the search
  // leaves the extension alone.
  rules.find = "x";
  rules.replacement = "y";
  w.setRules(rules);
  auto* table = w.find<PreviewTable>("previewTable");
  PreviewTableModel* m = table->previewModel();
  QCOMPARE(m->rowCount(), 3);

  // What one file's row must show. The name also builds the full path expected in the tooltip of
  // the original name.
  struct Expect {
    const char* name;
    const char* symbol;
    const char* tooltip;  // nullptr: the proposed name
  };
  const Expect ready{"x.txt", "checkmark.circle.fill", "Ready to rename"};
  const Expect unchanged{"b.txt", "minus.circle", "Unchanged"};
  for (int row = 0; row < m->rowCount(); ++row) {
    const QString name = cell(m, row, PreviewTableModel::originalName, Qt::DisplayRole).toString();
    // Rows are matched by name, so the test does not depend on the table's order. taken.txt
    // matches neither entry and is skipped.
    const Expect* e = name == u"x.txt" ? &ready : name == u"b.txt" ? &unchanged : nullptr;
    if (!e) continue;
    QCOMPARE(cell(m, row, PreviewTableModel::status, PreviewTableModel::symbolRole).toString(), QString::fromLatin1(e->symbol));
    QCOMPARE(cell(m, row, PreviewTableModel::status, Qt::ToolTipRole).toString(), QString::fromLatin1(e->tooltip));
    QCOMPARE(cell(m, row, PreviewTableModel::status, Qt::AccessibleTextRole).toString(), QString::fromLatin1(e->tooltip));
    // Violet holds for the ready row and the unchanged row alike; only the symbol and its text
    // tell these two apart.
    QCOMPARE(cell(m, row, PreviewTableModel::newName, Qt::ForegroundRole).value<QColor>(), Lumo::violet());
    QCOMPARE(cell(m, row, PreviewTableModel::originalName, Qt::ToolTipRole).toString(),
             QString::fromStdString(w.f.dir.path("photos/" + std::string(e->name))));
  }

  // A refused name: red, with the problem as the help text of the name and of the symbol.
  w.setRules(baseNamed("bad/name", false));
  // The slash in the base name spoils the proposal for each file, so all three rows are checked
  // here, including the one skipped above.
  for (int row = 0; row < m->rowCount(); ++row) {
    const QVariant problem = cell(m, row, PreviewTableModel::status, PreviewTableModel::problemRole);
    // The problem must exist and have text before it serves as the expected value below; otherwise
    // two invalid variants would compare equal and prove nothing.
    QVERIFY(problem.isValid());
    QVERIFY(!problem.toString().isEmpty());
    QCOMPARE(cell(m, row, PreviewTableModel::status, PreviewTableModel::symbolRole).toString(),
             QStringLiteral("exclamationmark.circle.fill"));
    QCOMPARE(cell(m, row, PreviewTableModel::status, Qt::ToolTipRole), problem);
    QCOMPARE(cell(m, row, PreviewTableModel::newName, Qt::ToolTipRole), problem);
    QCOMPARE(cell(m, row, PreviewTableModel::newName, Qt::ForegroundRole).value<QColor>(), Lumo::red());
    QCOMPARE(cell(m, row, PreviewTableModel::status, Qt::ForegroundRole).value<QColor>(), Lumo::red());
  }

  // The table is reset once per published preview, not once per row.
  QSignalSpy resets(m, &QAbstractItemModel::modelReset);
  // Both spies start after the earlier rule changes, so they count only what the next setRules
  // causes.
  QSignalSpy inserts(m, &QAbstractItemModel::rowsInserted);
  w.setRules(baseNamed("fine"));
  QCOMPARE(resets.size(), 1);
  QCOMPARE(inserts.size(), 0);
}

// The application model holds the selection as a set of ids, the table as selected rows. Each
// direction is checked in turn, then a rebuilt preview, then the Delete key.
void PreviewCardTest::selectionIsBoundBothWays() {
  WindowFixture w;
  w.addFolder("docs", {"a.txt", "b.txt", "c.txt"});
  auto* table = w.find<PreviewTable>("previewTable");
  table->selectRow(1);
  // Looking up the id by the same number works because table rows and model rows share one order.
  const QString second = QString::fromStdString(w.model->rows()[1].id());
  QCOMPARE(w.model->selection(), QSet<QString>{second});

  // From the model into the table, also after a new preview.
  const QString first = QString::fromStdString(w.model->rows()[0].id());
  // The new set replaces the old one: row 1 has to be deselected as well as row 0 selected, hence
  // the count of one.
  w.model->setSelection({first});
  QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
  QCOMPARE(table->selectionModel()->selectedRows().first().row(), 0);
  w.setRules(baseNamed("kept"));
  // A model reset empties Qt's selection model, so the row can only be selected again if the table
  // restores it from the ids.
  QCOMPARE(table->selectionModel()->selectedRows().size(), 1);

  // The Delete key removes the selected files from the batch.
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Delete);
  QTRY_COMPARE(w.model->files().size(), size_t(2));
  // The ids of removed files must leave the selection too, or it would point at files that are no
  // longer in the batch.
  QVERIFY(w.model->selection().isEmpty());
}

void PreviewCardTest::batchMenuEnabling() {
  WindowFixture w;
  QMenu* menu = w.window->findChild<PreviewCard*>()->batchMenu();
  // Finds an action by its visible text, decoded as UTF-8 because of the ellipsis in "Add files…".
  // An unknown title gives null and the callers dereference the result at once, so the titles must
  // follow the menu's exact wording.
  auto action = [&](const char* title) {
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8(title)) return a;
    return static_cast<QAction*>(nullptr);
  };
  QVERIFY(!action("Clear batch")->isEnabled());
  QVERIFY(!action("Remove selected from batch")->isEnabled());
  QVERIFY(action("Add files…")->isEnabled());
  w.addFolder("docs", {"a.txt"});
  QVERIFY(action("Clear batch")->isEnabled());
  // Removing needs a selection on top of a batch that is not empty, whereas clearing needed only
  // the file.
  w.model->setSelection({QString::fromStdString(w.model->files()[0].id())});
  QVERIFY(action("Remove selected from batch")->isEnabled());
  auto* button = w.find<QWidget>("batchMenuButton");
  QVERIFY(button->isEnabled());
  // Sets the flag directly, so the busy state can be examined without running a real rename.
  AppModelTesting::setBusy(*w.model, true);
  QVERIFY(!button->isEnabled());
  QVERIFY(!w.find<QWidget>("previewTable")->isEnabled());
  QVERIFY(!w.find<QWidget>("removeSelectedButton")->isEnabled());
  // Being busy disables the button but must not hide it.
  QVERIFY(w.find<QWidget>("removeSelectedButton")->isVisible());
  AppModelTesting::setBusy(*w.model, false);

  action("Clear batch")->trigger();
  QVERIFY(w.model->files().empty());
  // The placeholder and the summary bar change places as soon as the batch is empty; neither check
  // waits.
  QVERIFY(w.find<QWidget>("emptyPreview")->isVisible());
  QVERIFY(!w.find<QWidget>("summaryBar")->isVisible());
}

void PreviewCardTest::conflictsPopoverListsProblemRows() {
  WindowFixture w;
  w.addFolder("docs", {"a.txt", "b.txt", "keep.txt"});
  RenameRules rules;
  rules.find = "a";
  rules.replacement = "b";  // a.txt → b.txt collides with b.txt; keep.txt is untouched
  w.setRules(rules);
  // At least one conflict is enough here. The exact number is left to the model and compared with
  // the length of the list below.
  QVERIFY(w.model->conflicts() >= 1);
  auto* card = w.window->findChild<PreviewCard*>();
  w.find<QAbstractButton>("conflictsButton")->click();
  // The flag is set by the click itself, while the popover may appear a little later and is
  // therefore waited for.
  QVERIFY(card->showConflicts());
  QTRY_VERIFY(card->conflictsPopover() && card->conflictsPopover()->isVisible());
  auto* details = card->conflictsPopover()->findChild<ConflictDetails*>();
  QCOMPARE(details->listModel()->rowCount(), int(w.model->conflicts()));
  for (int row = 0; row < details->listModel()->rowCount(); ++row) {
    const QModelIndex index = details->listModel()->index(row);
    QVERIFY(index.data(ConflictListModel::proposedRole).toString().startsWith(QStringLiteral("Proposed: ")));
    QCOMPARE(index.data(ConflictListModel::folderRole).toString(), QString::fromStdString(w.f.dir.path("docs")));
    // keep.txt contains no "a", so it has no problem and must not be listed.
    QVERIFY(index.data(ConflictListModel::nameRole).toString() != u"keep.txt");
  }
  QCOMPARE(details->findChild<QLabel*>(QStringLiteral("conflictsAdvice"))->text(),
           QStringLiteral("Change the rules or remove affected files from this batch. Resolve every conflict before "
                          "starting a rename."));

  // Escape closes it like "Done".
  QTest::keyClick(details, Qt::Key_Escape);
  QTRY_VERIFY(!card->showConflicts());
  // The flag and the widget are checked separately, since closing has to update both.
  QVERIFY(!card->conflictsPopover()->isVisible());
}

// Symbol and tint are independent choices, which the tiff row shows by mixing them. The capitals
// check that case is ignored, and an empty extension falls back to the violet document.
void PreviewCardTest::fileGlyphs_data() {
  QTest::addColumn<QString>("extension");
  QTest::addColumn<QString>("symbol");
  QTest::addColumn<bool>("coral");
  QTest::newRow("JPG in capitals") << "JPG" << "photo" << true;
  QTest::newRow("heic") << "heic" << "photo" << true;
  QTest::newRow("tiff: document symbol, picture tint") << "tiff" << "doc.text" << true;
  QTest::newRow("pdf") << "pdf" << "doc.text" << false;
  QTest::newRow("none") << "" << "doc.text" << false;
}

void PreviewCardTest::fileGlyphs() {
  QFETCH(QString, extension);
  QFETCH(QString, symbol);
  QFETCH(bool, coral);
  // The glyph depends on the extension alone, so this needs neither a window nor a file.
  const FileGlyph glyph{extension};
  QCOMPARE(glyph.symbol(), symbol);
  QCOMPARE(glyph.tint(), coral ? Lumo::coral() : Lumo::violet());
}

// The number is kept between 0 and 999,999,999. Typing 1234567890 must give that upper limit, not
// the first nine digits, 123456789.
void PreviewCardTest::startNumberIsClamped_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<qlonglong>("stored");
  QTest::newRow("minus five") << "-5" << qlonglong(0);
  QTest::newRow("ten digits") << "1234567890" << qlonglong(999'999'999);
  QTest::newRow("ten thousand, no grouping") << "10000" << qlonglong(10'000);
}

void PreviewCardTest::startNumberIsClamped() {
  QFETCH(QString, typed);
  QFETCH(qlonglong, stored);
  WindowFixture w;
  // The start field is visible only while the sequence is on, so these rules must have it on.
  w.model->setRules(baseNamed("seq"));
  auto* start = w.find<QLineEdit>("sequenceStart");
  QVERIFY(start->isVisible());
  start->setFocus();
  // Typing then replaces the number already shown instead of adding to it.
  start->selectAll();
  QTest::keyClicks(start, typed);
  QCOMPARE(qlonglong(w.model->rules().sequenceStart), stored);
  // The clamped value is also written back to the field: after "-5" it reads "0". QString::number
  // adds no group separators, so 10000 stays "10000".
  QCOMPARE(start->text(), QString::number(stored));
  // Switching the sequence off hides the field but keeps the number.
  w.find<QAbstractButton>("sequence")->click();
  QVERIFY(!w.model->rules().sequence);
  QVERIFY(!start->isVisible());
  QCOMPARE(qlonglong(w.model->rules().sequenceStart), stored);
}

// An empty field is a state of its own: the model keeps its last number while the field stays
// blank, until a new digit is typed or the focus leaves.
void PreviewCardTest::startFieldKeepsAnEmptyEntry() {
  WindowFixture w;
  w.model->setRules(baseNamed("seq"));
  auto* start = w.find<QLineEdit>("sequenceStart");
  start->setFocus();
  // The focus has to have arrived, because the end of the test depends on losing it.
  QTRY_VERIFY(start->hasFocus());
  start->selectAll();
  QTest::keyClicks(start, "12");
  QTest::keyClick(start, Qt::Key_Backspace);
  QTest::keyClick(start, Qt::Key_Backspace);
  QCOMPARE(start->text(), QString());
  // Traced: "12" stores 12, the first Backspace leaves "1" and stores 1, the second leaves nothing
  // to store, so 1 remains.
  QCOMPARE(qlonglong(w.model->rules().sequenceStart), qlonglong(1));
  // Whatever the model publishes meanwhile (here a finished preview) leaves the entry alone.
  w.model->setCheckWindows(true);
  QTRY_VERIFY(!w.model->previewing());
  QCOMPARE(start->text(), QString());
  // Typed without selecting first: had the field been refilled with "1", the result would have two
  // digits instead of "5".
  QTest::keyClicks(start, "5");
  QCOMPARE(start->text(), QStringLiteral("5"));
  QCOMPARE(qlonglong(w.model->rules().sequenceStart), qlonglong(5));
  // Leaving the field shows the stored number again.
  QTest::keyClick(start, Qt::Key_Backspace);
  start->clearFocus();
  // Deleting the 5 left it stored, so it comes back when the focus goes.
  QCOMPARE(start->text(), QStringLiteral("5"));
}

namespace {
// The text a reader sees in the tooltip now shown, read the way Qt's tooltip reads it.
QString shownToolTip() {
  const QString shown = QToolTip::text();
  QTextDocument document;
  // A name passed on without escaping would be taken for markup here and lose its tags, while an
  // escaped one comes back as it was typed.
  if (Qt::mightBeRichText(shown)) document.setHtml(shown);
  else document.setPlainText(shown);
  return document.toPlainText();
}

// Sends the help event itself, so the test need not move the mouse or wait for the hover delay.
// The position is in the widget's own coordinates.
void hover(QWidget* widget, QPoint at) {
  QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack.
  QApplication::sendEvent(widget, &event);
}
}  // namespace

void PreviewCardTest::toolTipsShowNamesVerbatim() {
  WindowFixture w;
  w.addFolder("marked", {"<b>draft.txt"});
  auto* table = w.find<PreviewTable>("previewTable");
  const QRect cellBox = table->visualRect(table->model()->index(0, PreviewTableModel::originalName));
  // visualRect answers in viewport coordinates, and an item view handles its help events there, so
  // the viewport is the target.
  hover(table->viewport(), cellBox.center());
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(shownToolTip(), qs(w.f.dir.path("marked/<b>draft.txt")));
  QToolTip::hideText();

  // A recipe name typed as markup reads as typed in the inspector's header.
  w.model->setShowSaveRecipe(true);
  w.model->setRecipeName(QStringLiteral("<i>Client</i> & co"));
  // saveRecipe takes no argument, so the name has to be in the model first.
  w.model->saveRecipe();
  auto* title = w.find<QLabel>("recipeTitle");
  // text() returns the raw string however the label draws it; the tooltip is checked separately
  // below.
  QCOMPARE(title->text(), QStringLiteral("<i>Client</i> & co"));
  hover(title, title->rect().center());
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(shownToolTip(), QStringLiteral("<i>Client</i> & co"));
  QToolTip::hideText();
}

void PreviewCardTest::emojiInNamesComeFromTheEmojiFont_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("emoji");
  const struct {
    const char* row;
    const char* name;
    const char* emoji;
  } names[] = {
      {"emoji by default", "🎉 Launch party.jpg", "🎉"},
      {"emoji among letters", "Café ☕ menu.pdf", "☕"},
      {"symbol before the extension", "notes ✅.txt", "✅"},
  };
  // Three names in two columns give six rows; the prefix case below makes seven.
  for (const auto& n : names) {
    QTest::addRow("original name/%s", n.row) << int(PreviewTableModel::originalName) << QString::fromUtf8(n.name)
                                             << QString::fromUtf8(n.emoji);
    QTest::addRow("new name/%s", n.row) << int(PreviewTableModel::newName) << QString::fromUtf8(n.name)
                                        << QString::fromUtf8(n.emoji);
  }
  // The new name's own emoji, which only the rules bring.
  QTest::addRow("new name/from the prefix") << int(PreviewTableModel::newName) << QStringLiteral("plain.txt")
                                            << QStringLiteral("🌿");
}

// Each name column draws the emoji of a name in the colour emoji font, whatever the desktop's
// fallback would pick (on this system a monochrome ☕ from DejaVu Sans), and no glyph is a box.
void PreviewCardTest::emojiInNamesComeFromTheEmojiFont() {
  QFETCH(int, column);
  QFETCH(QString, name);
  QFETCH(QString, emoji);
  WindowFixture w;
  w.addFolder("samples", {name.toStdString()});
  RenameRules rules;
  // The prefix applies in every case, but only the new name column shows it: "plain.txt" becomes
  // "🌿 plain.txt" there.
  rules.prefix = "🌿 ";
  w.setRules(rules);
  PreviewTableModel* m = w.find<PreviewTable>("previewTable")->previewModel();
  QCOMPARE(m->rowCount(), 1);
  const QString shown = cell(m, 0, column, Qt::DisplayRole).toString();
  // Positions count UTF-16 units. In "🌿 🎉 Launch party.jpg" the second emoji is at 3: two units
  // for the first and one for the space.
  const qsizetype at = shown.indexOf(emoji);
  QVERIFY2(at >= 0, qPrintable(shown));

  // Takes the delegate's own font for the column, so the layout is tested with the font meant for
  // those cells.
  const QFont font = column == PreviewTableModel::originalName ? PreviewRowDelegate::originalNameFont()
                                                               : PreviewRowDelegate::newNameFont();
  // This shows only that the family is asked for; the glyph runs below show that it is used.
  QVERIFY2(font.families().contains(Lumo::emojiFamily), qPrintable(font.families().join(u',')));
  QTextLayout layout(shown, font);
  layout.beginLayout();
  // With no width set, the single line takes the whole name, so wrapping cannot hide part of it.
  layout.createLine();
  layout.endLayout();
  for (const QGlyphRun& run : layout.glyphRuns())
    QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(run.rawFont().familyName()));
  // One run means that the emoji is drawn whole from one font, and it makes first() valid below.
  const QList<QGlyphRun> emojiRuns = layout.glyphRuns(int(at), int(emoji.size()));
  QCOMPARE(emojiRuns.size(), 1);
  QCOMPARE(emojiRuns.first().rawFont().familyName(), Lumo::emojiFamily);
}

QTEST_MAIN(PreviewCardTest)
#include "preview_card_test.moc"
