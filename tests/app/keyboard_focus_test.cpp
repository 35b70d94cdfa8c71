// The window as a keyboard user meets it, driven by real key events through the window: the Tab
// order, the violet focus ring (after Tab, never after a mouse click), and the preview table's
// keys and column widths.

#include <cmath>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QWindow>

#include "ui/conflict_details.h"
#include "ui/focus_ring.h"
#include "ui/preview_card.h"
#include "ui/lumo.h"
#include "ui/mapping_text_editor.h"
#include "ui/preview_table.h"
#include "ui/save_recipe_sheet.h"
#include "ui/spreadsheet_editor.h"
#include "ui/tutorial_view.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

class KeyboardFocusTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void tabOrderFollowsReading_data();
  void tabOrderFollowsReading();
  void ringShowsAfterTab_data();
  void ringShowsAfterTab();
  void clickFocusShowsNoRing_data();
  void clickFocusShowsNoRing();
  void ringIsAroundContent_data();
  void ringIsAroundContent();
  void ringShowsWhenKeysComeBackLater_data();
  void ringShowsWhenKeysComeBackLater();
  void tutorialButtonsShowRing_data();
  void tutorialButtonsShowRing();
  void sheetKeepsTheWayItWasOpened_data();
  void sheetKeepsTheWayItWasOpened();
  void tableIsOneTabStop_data();
  void tableIsOneTabStop();
  void homeAndEndReachTheEnds_data();
  void homeAndEndReachTheEnds();
  void nameColumnsResizeWithinBounds_data();
  void nameColumnsResizeWithinBounds();
  void nameColumnDragStopsAtBounds();
  void returnActsWhereTheFocusIs_data();
  void returnActsWhereTheFocusIs();
  void focusComesBackAfterBusyWork_data();
  void focusComesBackAfterBusyWork();
  void spreadsheetTextLetsTheFocusGo_data();
  void spreadsheetTextLetsTheFocusGo();
};

namespace {

// A key pressed as the desktop delivers it: to the window, which hands it to its focus widget.
void press(QWidget* inWindow, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(inWindow->window()->windowHandle(), key, modifiers);
}

void tab(QWidget* inWindow, bool backward = false) {
  if (backward) press(inWindow, Qt::Key_Backtab, Qt::ShiftModifier);
  else press(inWindow, Qt::Key_Tab);
}

QString focusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus->objectName() : QStringLiteral("<none>");
}

// Presses Tab (at least once) until `target` has the focus; false when a whole round never
// reaches it.
bool tabTo(QWidget* target, bool backward = false) {
  for (int i = 0; i < 80; ++i) {
    tab(target, backward);
    if (QApplication::focusWidget() == target) return true;
  }
  return false;
}

// A control by its object name, or by "owner/name" where the name is not unique in the window.
QWidget* control(WindowFixture& w, const QString& path) {
  QWidget* widget = w.window.get();
  for (const QString& name : path.split(u'/')) widget = widget ? widget->findChild<QWidget*>(name) : nullptr;
  if (!widget) qWarning("no widget at %s", qPrintable(path));
  return widget;
}

QRect inWindow(const QWidget* widget) { return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()}; }

// Pixels of exactly the palette's violet in the 3-pixel bands where the ring is drawn: around the
// control, or just inside the edge of a control that fills its card (the preview table).
int ringPixels(QWidget* control) {
  const QImage shot = control->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect own = inWindow(control);
  const bool inside = qobject_cast<PreviewTable*>(control) != nullptr;
  const QRect outer = (inside ? own : own.adjusted(-3, -3, 3, 3)) & shot.rect();
  const QRect inner = inside ? own.adjusted(3, 3, -3, -3) : own;
  const QRgb violet = Lumo::violet().rgb();
  int count = 0;
  for (int y = outer.top(); y <= outer.bottom(); ++y)
    for (int x = outer.left(); x <= outer.right(); ++x)
      if (!inner.contains(x, y) && shot.pixel(x, y) == violet) ++count;
  return count;
}

void verifyRingAround(QWidget* control) {
  FocusRing* ring = FocusRing::instance();
  QCOMPARE(ring->target(), control);
  const QRect frame = inWindow(ring->frame());
  const QRect own = inWindow(control);
  QVERIFY2(frame.contains(own) || own.contains(frame), "the ring is not around its control");
  // At least one pixel line all around the control.
  QVERIFY2(ringPixels(control) >= 2 * (control->width() + control->height()),
           qPrintable(QStringLiteral("%1 violet pixels around %2").arg(ringPixels(control)).arg(control->objectName())));
}

void verifyNoRing(QWidget* control) {
  QCOMPARE(FocusRing::instance()->target(), nullptr);
  QVERIFY2(ringPixels(control) < (control->width() + control->height()) / 4,
           qPrintable(QStringLiteral("%1 violet pixels around %2").arg(ringPixels(control)).arg(control->objectName())));
}

// Holds every key back and delivers a copy later, as Qt's accessibility bridge does while a
// screen reader listens: it asks the registry whether a listener takes the key, then posts it.
class KeysComeBackLater : public QObject {
 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (!event->spontaneous() || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    QCoreApplication::postEvent(target, new QKeyEvent(key->type(), key->key(), key->modifiers(), key->text(),
                                                      key->isAutoRepeat(), key->count()));
    return true;
  }
};

// The 2-pixel band along a control's edge, where a style draws its focus frame.
QImage edgeOf(QWidget* control) {
  QImage shot = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPainter painter(&shot);
  painter.fillRect(shot.rect().adjusted(2, 2, -2, -2), Qt::black);
  return shot;
}

// A click where nothing takes the focus: the card's "Live preview" title.
void clickAside(WindowFixture& w) {
  auto* card = w.find<QWidget>("previewCard");
  QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(40, 24));
}

// The paths of the preview rows at these positions.
QSet<QString> pathsOf(const WindowFixture& w, const QList<int>& rows) {
  QSet<QString> paths;
  for (int row : rows) paths.insert(QString::fromStdString(w.model->rows()[size_t(row)].id()));
  return paths;
}

// A batch ready to rename, next to a saved recipe.
void readyWithSavedRecipe(WindowFixture& w) {
  w.model->setRecipeName(QStringLiteral("Mine"));
  w.model->saveRecipe();
  w.addFolder("batch", {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"});
  w.setRules(baseNamed("done"));
  QVERIFY(w.model->canRename());
}

}  // namespace

void KeyboardFocusTest::initTestCase() { Lumo::install(*qApp); }

void KeyboardFocusTest::tabOrderFollowsReading_data() {
  QTest::addColumn<QString>("state");
  QTest::addColumn<QStringList>("order");
  const QStringList sidebarTop{"modeRules", "modeSpreadsheet", "builtInRecipe0", "builtInRecipe1",
                               "builtInRecipe2", "startFresh", "addRecipe"};
  const QStringList rulesInspector{"baseName", "find", "replacement", "prefix", "suffix", "nameCase",
                                   "separator-unchanged", "sequence", "checkWindows", "windowsCheckInfo",
                                   "inspectorSaveRecipe"};
  QTest::newRow("rules/empty batch") << "empty"
                                     << QStringList{"headerAddFiles"} + sidebarTop +
                                            QStringList{"sidebarTutorial", "batchMenuButton", "emptyChooseFiles",
                                                        "emptyAddFolder", "emptyTutorial"} +
                                            rulesInspector + QStringList{"exportMenuButton"};
  // Rows added while the window is up (a saved recipe) keep their place in the sidebar.
  QTest::newRow("rules/batch with conflicts, a selection and a saved recipe")
      << "batch"
      << QStringList{"headerAddFiles"} + sidebarTop +
             QStringList{"savedRecipe", "savedRecipeActions", "sidebarTutorial", "batchMenuButton", "previewTable",
                         "conflictsButton", "removeSelectedButton"} +
             rulesInspector + QStringList{"importDetailsButton", "undoButton", "exportMenuButton"};
  QTest::newRow("spreadsheet/recovery waits")
      << "recovery"
      << QStringList{"headerAddFiles", "modeRules",         "modeSpreadsheet",  "showJournal",
                     "recoverButton",  "batchMenuButton",   "emptyChooseFiles", "emptyAddFolder",
                     "spreadsheetMainButton", "howItWorksToggle", "checkWindows", "windowsCheckInfo",
                     "exportMenuButton"};
}

void KeyboardFocusTest::tabOrderFollowsReading() {
  QFETCH(QString, state);
  QFETCH(QStringList, order);
  WindowFixture w;
  if (state == u"batch") {
    // A finished batch to undo, then a new one whose import skipped items and whose names clash.
    w.addFolder("first", {"a.txt", "b.txt"});
    w.setRules(baseNamed("done"));
    w.renameAll();
    w.model->setRecipeName(QStringLiteral("Mine"));
    w.model->saveRecipe();
    w.f.dir.mkdir("mixed/Sub");
    w.addFolder("mixed", {"a.txt", "b.txt", ".hidden"});
    w.setRules(baseNamed("same", false));
    QVERIFY(w.model->conflicts() > 0);
    w.model->setSelection(pathsOf(w, {0}));
  } else if (state == u"recovery") {
    AppModelTesting::setHasRecovery(*w.model, true);
    w.model->setMode(RenameMode::spreadsheet);
  }
  if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();

  // Forward once round the window, then backward from the first stop.
  QStringList forward;
  for (int i = 0; i < order.size() + 1; ++i) {
    tab(w.window.get());
    forward << focusName();
  }
  QCOMPARE(forward, order + QStringList{order.first()});
  QStringList backward;
  for (int i = 0; i < order.size(); ++i) {
    tab(w.window.get(), true);
    backward << focusName();
  }
  QStringList reversed(order.rbegin(), order.rend());
  QCOMPARE(backward, reversed);
}

void KeyboardFocusTest::ringShowsAfterTab_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("button/plain") << "headerAddFiles";
  QTest::newRow("button/prominent") << "renameButton";
  QTest::newRow("sidebar/method row") << "modeRules";
  QTest::newRow("sidebar/recipe row") << "builtInRecipe1";
  QTest::newRow("sidebar/saved recipe row") << "savedRecipe";
  QTest::newRow("sidebar/saved recipe actions") << "savedRecipeActions";
  QTest::newRow("link/quick tutorial") << "sidebarTutorial";
  QTest::newRow("menu/batch actions") << "batchMenuButton";
  QTest::newRow("table/preview") << "previewTable";
  QTest::newRow("picker/letter case") << "nameCase";
  QTest::newRow("check box/windows check") << "rulesInspector/checkWindows";
  QTest::newRow("symbol/windows check info") << "rulesInspector/windowsCheckInfo";
  QTest::newRow("menu/export") << "exportMenuButton";
}

void KeyboardFocusTest::ringShowsAfterTab() {
  QFETCH(QString, name);
  WindowFixture w;
  readyWithSavedRecipe(w);
  QWidget* target = control(w, name);
  QVERIFY(target);

  QVERIFY(tabTo(target));
  verifyRingAround(target);

  // The mouse takes the ring away, though the focus stays; the keyboard brings it back.
  clickAside(w);
  QCOMPARE(QApplication::focusWidget(), target);
  verifyNoRing(target);
  tab(target);
  QVERIFY(QApplication::focusWidget() != target);
  tab(target, true);
  QCOMPARE(QApplication::focusWidget(), target);
  verifyRingAround(target);
}

void KeyboardFocusTest::clickFocusShowsNoRing_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("table/preview") << "previewTable";
  QTest::newRow("segment/separators") << "separator-hyphen";
  QTest::newRow("switch/sequence") << "sequence";
  QTest::newRow("check box/windows check") << "rulesInspector/checkWindows";
  QTest::newRow("text field/base name") << "baseName";
}

void KeyboardFocusTest::clickFocusShowsNoRing() {
  QFETCH(QString, name);
  WindowFixture w;
  readyWithSavedRecipe(w);
  QWidget* target = control(w, name);
  // The keyboard was used before: the click still shows no ring.
  QVERIFY(tabTo(w.find<QWidget>("headerAddFiles")));
  QVERIFY(FocusRing::instance()->target() != nullptr);

  QWidget* clicked = target;
  if (auto* table = qobject_cast<QAbstractItemView*>(target)) clicked = table->viewport();
  QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, QPoint(12, clicked->height() / 2));
  QCOMPARE(QApplication::focusWidget(), target);
  verifyNoRing(target);
  // Nor does the control draw a focus frame of its own: its edge looks as it does without focus.
  const QImage focused = edgeOf(target);
  target->clearFocus();
  QCOMPARE(edgeOf(target), focused);
}

// Every control that takes the keyboard: Tab puts the ring around it, and the ring covers
// nothing that the control shows (no text runs under it).
void KeyboardFocusTest::ringIsAroundContent_data() {
  QTest::addColumn<QString>("place");
  QTest::addColumn<QString>("name");
  QTest::newRow("text field/base name") << "window" << "baseName";
  QTest::newRow("text field/find") << "window" << "find";
  QTest::newRow("picker/letter case") << "window" << "nameCase";
  QTest::newRow("table/preview, inside its edge") << "window" << "previewTable";
  QTest::newRow("text area/spreadsheet text") << "spreadsheet editor" << "mappingTextEditor";
  QTest::newRow("list/spreadsheet issues") << "spreadsheet editor" << "mappingIssueList";
  QTest::newRow("list/conflicts") << "conflicts" << "conflictList";
  QTest::newRow("text field/recipe name") << "save recipe" << "recipeName";
}

void KeyboardFocusTest::ringIsAroundContent() {
  QFETCH(QString, place);
  QFETCH(QString, name);
  WindowFixture w;
  w.addFolder("batch", {"alpha.txt", "beta.txt", "gamma.txt"});
  QWidget* root = w.window.get();
  if (place == u"spreadsheet editor") {
    w.model->setMappingText(QStringLiteral("alpha.txt,one.txt\nnothing.txt,two.txt\n"));
    w.model->editSpreadsheet();
    QTRY_VERIFY((root = w.window->contentView()->mappingEditorSheet()) && root->isVisible());
    QTRY_VERIFY(!w.model->previewing() && !w.model->mappingDiagnostics().empty());
  } else if (place == u"conflicts") {
    w.setRules(baseNamed("same", false));
    QVERIFY(w.model->conflicts() > 0);
    QVERIFY(tabTo(w.find<QWidget>("conflictsButton")));
    press(w.window.get(), Qt::Key_Space);
    QTRY_VERIFY((root = w.window->findChild<ConflictDetails*>()) && root->isVisible());
  } else if (place == u"save recipe") {
    w.model->setShowSaveRecipe(true);
    QTRY_VERIFY((root = w.window->contentView()->saveRecipeSheet()) && root->isVisible());
  }
  QTRY_VERIFY(QApplication::activeWindow() == root->window() || QApplication::activePopupWidget() == root->window());
  auto* target = root->findChild<QWidget*>(name);
  QVERIFY(target);
  // Tab types a tab in the spreadsheet text, which has the focus when the sheet opens: that sheet
  // is walked backward from its last control.
  const bool backward = place == u"spreadsheet editor";
  if (backward) root->findChild<QWidget*>(QStringLiteral("doneButton"))->setFocus(Qt::OtherFocusReason);
  QVERIFY(tabTo(target, backward));
  verifyRingAround(target);

  // The window as it would look without the ring: the ring's pixels are drawn over plain
  // background, never over text.
  const QImage ringed = target->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  FocusRing::instance()->frame()->hide();
  const QImage plain = target->window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int ring = 0, overText = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      if (ringed.pixel(x, y) == plain.pixel(x, y)) continue;
      ++ring;
      if (qGray(plain.pixel(x, y)) < 150) {
        ++overText;
        qWarning("over a dark pixel at %d,%d (the control is at %d,%d %dx%d)", x, y, inWindow(target).x(),
                 inWindow(target).y(), target->width(), target->height());
      }
    }
  QVERIFY(ring > 0);
  QVERIFY2(overText == 0, qPrintable(QStringLiteral("the ring covers %1 dark pixels of %2").arg(overText).arg(name)));
}

void KeyboardFocusTest::ringShowsWhenKeysComeBackLater_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("picker/letter case") << "nameCase";
  QTest::newRow("button/add files") << "headerAddFiles";
  QTest::newRow("text field/base name") << "baseName";
}

void KeyboardFocusTest::ringShowsWhenKeysComeBackLater() {
  QFETCH(QString, name);
  WindowFixture w;
  KeysComeBackLater relay;
  // Installed after the ring's, so it sees each key first, as the bridge does.
  qApp->installEventFilter(&relay);
  QWidget* target = control(w, name);
  bool reached = false;
  for (int i = 0; i < 80 && !reached; ++i) {
    tab(target);
    QCoreApplication::processEvents();
    reached = QApplication::focusWidget() == target;
  }
  QVERIFY(reached);
  verifyRingAround(target);
  clickAside(w);
  verifyNoRing(target);
  qApp->removeEventFilter(&relay);
}

void KeyboardFocusTest::tutorialButtonsShowRing_data() {
  QTest::addColumn<bool>("onPreviewPage");
  QTest::addColumn<QString>("name");
  QTest::newRow("welcome/skip") << false << "skipTutorialButton";
  QTest::newRow("welcome/action") << false << "actionButton";
  QTest::newRow("preview/naming method") << true << "methodRulesButton";
  QTest::newRow("preview/back") << true << "backButton";
}

void KeyboardFocusTest::tutorialButtonsShowRing() {
  QFETCH(bool, onPreviewPage);
  QFETCH(QString, name);
  WindowFixture w;
  w.model->presentTutorial();
  auto* sheet = qobject_cast<TutorialView*>(w.window->contentView()->tutorialSheet());
  QVERIFY(sheet);
  QTRY_VERIFY(QApplication::activeWindow() == sheet);
  if (onPreviewPage) {
    press(sheet, Qt::Key_Return);
    QCOMPARE(sheet->step(), TutorialView::Step::preview);
  }
  auto* target = sheet->findChild<QWidget*>(name);
  QVERIFY(target);
  QVERIFY(tabTo(target));
  verifyRingAround(target);
  QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier, QPoint(300, 30));
  verifyNoRing(target);
}

void KeyboardFocusTest::sheetKeepsTheWayItWasOpened_data() {
  QTest::addColumn<bool>("byKeyboard");
  QTest::newRow("opened with the keyboard/ring on its first control") << true;
  QTest::newRow("opened with the mouse/no ring") << false;
}

void KeyboardFocusTest::sheetKeepsTheWayItWasOpened() {
  QFETCH(bool, byKeyboard);
  WindowFixture w;
  auto* link = w.find<QWidget>("sidebarTutorial");
  QVERIFY(tabTo(link));
  if (byKeyboard) press(link, Qt::Key_Space);
  else QTest::mouseClick(link, Qt::LeftButton);
  QDialog* sheet = w.window->contentView()->tutorialSheet();
  QVERIFY(sheet);
  QTRY_VERIFY(QApplication::activeWindow() == sheet);
  QWidget* first = QApplication::focusWidget();
  QVERIFY(first && first->window() == sheet);
  if (byKeyboard) verifyRingAround(first);
  else verifyNoRing(first);
}

void KeyboardFocusTest::tableIsOneTabStop_data() {
  QTest::addColumn<bool>("backward");
  QTest::addColumn<QList<int>>("selected");
  QTest::newRow("forward/nothing selected") << false << QList<int>{};
  QTest::newRow("forward/one row selected") << false << QList<int>{2};
  QTest::newRow("backward/nothing selected") << true << QList<int>{};
  QTest::newRow("backward/two rows selected") << true << QList<int>{1, 3};
}

void KeyboardFocusTest::tableIsOneTabStop() {
  QFETCH(bool, backward);
  QFETCH(QList<int>, selected);
  WindowFixture w;
  readyWithSavedRecipe(w);
  const QSet<QString> paths = pathsOf(w, selected);
  w.model->setSelection(paths);
  auto* table = w.find<PreviewTable>("previewTable");
  // The neighbours the table is entered from and left to.
  QWidget* before = w.find<QWidget>("batchMenuButton");
  QWidget* after = w.find<QWidget>(paths.isEmpty() ? "baseName" : "removeSelectedButton");
  QWidget* from = backward ? after : before;
  QWidget* to = backward ? before : after;
  QVERIFY(tabTo(from, backward));

  tab(table, backward);
  QCOMPARE(QApplication::focusWidget(), table);
  QCOMPARE(w.model->selection(), paths);
  if (paths.isEmpty()) {
    // Delete in the table removes only what the user chose: here nothing.
    press(table, Qt::Key_Delete);
    QCOMPARE(w.model->files().size(), size_t(5));
  }
  tab(table, backward);
  QCOMPARE(QApplication::focusWidget(), to);
  QCOMPARE(w.model->selection(), paths);
  QCOMPARE(w.model->files().size(), size_t(5));
}

void KeyboardFocusTest::homeAndEndReachTheEnds_data() {
  QTest::addColumn<int>("startRow");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("currentRow");
  QTest::addColumn<QList<int>>("selectedRows");
  QTest::newRow("home/from the middle") << 2 << int(Qt::Key_Home) << int(Qt::NoModifier) << 0 << QList<int>{0};
  QTest::newRow("end/from the middle") << 2 << int(Qt::Key_End) << int(Qt::NoModifier) << 4 << QList<int>{4};
  QTest::newRow("end/from the first row") << 0 << int(Qt::Key_End) << int(Qt::NoModifier) << 4 << QList<int>{4};
  QTest::newRow("shift+home/extends to the first")
      << 2 << int(Qt::Key_Home) << int(Qt::ShiftModifier) << 0 << QList<int>{0, 1, 2};
  QTest::newRow("shift+end/extends to the last")
      << 2 << int(Qt::Key_End) << int(Qt::ShiftModifier) << 4 << QList<int>{2, 3, 4};
}

void KeyboardFocusTest::homeAndEndReachTheEnds() {
  QFETCH(int, startRow);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, currentRow);
  QFETCH(QList<int>, selectedRows);
  WindowFixture w;
  readyWithSavedRecipe(w);
  auto* table = w.find<PreviewTable>("previewTable");
  QVERIFY(tabTo(table));
  // Entering the table makes its first row current, selecting nothing; the arrows walk on.
  QCOMPARE(table->currentIndex().row(), 0);
  for (int i = 0; i < startRow; ++i) press(table, Qt::Key_Down);
  QCOMPARE(table->currentIndex().row(), startRow);

  press(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(table->currentIndex().row(), currentRow);
  QCOMPARE(w.model->selection(), pathsOf(w, selectedRows));
}

// Widths as the divider between the names leaves them: {original, new}, for the table's width
// beside the status column.
void KeyboardFocusTest::nameColumnsResizeWithinBounds_data() {
  QTest::addColumn<int>("requested");
  QTest::addColumn<int>("original");  // -1: all the width but the new name's minimum
  QTest::newRow("below the original minimum") << 90 << 130;
  QTest::newRow("at the original minimum") << 130 << 130;
  QTest::newRow("between") << 145 << 145;
  QTest::newRow("wider than the ideal") << 300 << 300;
  QTest::newRow("past the new name's minimum") << 5000 << -1;
}

void KeyboardFocusTest::nameColumnsResizeWithinBounds() {
  QFETCH(int, requested);
  QFETCH(int, original);
  WindowFixture w;
  w.addFolder("batch", {"a.txt"});
  auto* table = w.find<PreviewTable>("previewTable");
  QHeaderView* header = table->horizontalHeader();
  const int names = table->viewport()->width() - PreviewTable::statusWidth;
  QVERIFY(names > 400);
  // First in the ratio of the ideal widths, 160 : 180.
  QVERIFY(qAbs(header->sectionSize(0) - names * 160 / 340) <= 1);
  QCOMPARE(header->sectionResizeMode(0), QHeaderView::Interactive);
  QCOMPARE(header->sectionResizeMode(2), QHeaderView::Fixed);

  header->resizeSection(0, requested);
  if (original < 0) original = names - 140;
  QCOMPARE(header->sectionSize(0), original);
  QCOMPARE(header->sectionSize(1), names - original);
  QVERIFY(header->sectionSize(1) >= 140);
  // The status column keeps the table's trailing edge.
  QCOMPARE(header->sectionPosition(2) + header->sectionSize(2), table->viewport()->width());

  // A wider window keeps the share the user chose, and the minimums.
  const double share = double(original) / names;
  w.window->resize(w.window->width() + 300, w.window->height());
  QTRY_COMPARE(table->viewport()->width() - PreviewTable::statusWidth, names + 300);
  QVERIFY(qAbs(header->sectionSize(0) - qMax(130, qMin(int(std::lround((names + 300) * share)), names + 300 - 140))) <= 1);
  QCOMPARE(header->sectionPosition(2) + header->sectionSize(2), table->viewport()->width());
}

void KeyboardFocusTest::nameColumnDragStopsAtBounds() {
  WindowFixture w;
  w.addFolder("batch", {"a.txt"});
  auto* table = w.find<PreviewTable>("previewTable");
  QHeaderView* header = table->horizontalHeader();
  QWidget* strip = header->viewport();
  const int names = table->viewport()->width() - PreviewTable::statusWidth;
  // The divider after "Original name", dragged as the mouse drags it.
  const int y = header->height() / 2;
  const auto drag = [&](int dx) {
    const int divider = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, QPoint(divider, y));
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(strip, QPoint(divider + dx * step / 4, y));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, QPoint(divider + dx, y));
  };
  const int start = header->sectionSize(0);
  drag(-15);
  QCOMPARE(header->sectionSize(0), start - 15);
  drag(-400);
  QCOMPARE(header->sectionSize(0), 130);
  drag(+2000);
  QCOMPARE(header->sectionSize(0), names - 140);
  QCOMPARE(header->sectionSize(1), 140);
}

void KeyboardFocusTest::returnActsWhereTheFocusIs_data() {
  QTest::addColumn<QString>("sheet");
  QTest::addColumn<QString>("focused");  // the control that has the focus (and the ring) before Return
  QTest::addColumn<QString>("outcome");
  QTest::newRow("tutorial/opened") << "tutorial" << "actionButton" << "preview page";
  QTest::newRow("tutorial/undo page, renamed from a field") << "tutorial undo" << "actionButton" << "undone";
  QTest::newRow("tutorial/Back, tabbed to") << "tutorial preview" << "backButton" << "welcome page";
  QTest::newRow("save recipe/Cancel, tabbed to") << "save recipe" << "saveRecipeCancel" << "closed, nothing saved";
  QTest::newRow("spreadsheet editor/Done, tabbed to") << "spreadsheet" << "doneButton" << "closed";
}

void KeyboardFocusTest::returnActsWhereTheFocusIs() {
  QFETCH(QString, sheet);
  QFETCH(QString, focused);
  QFETCH(QString, outcome);
  WindowFixture w;
  // Every sheet is opened from the keyboard, so the ring shows where the focus is.
  auto* link = w.find<QWidget>("sidebarTutorial");
  QVERIFY(tabTo(link));
  QDialog* dialog = nullptr;
  if (sheet.startsWith(u"tutorial")) {
    press(link, Qt::Key_Space);
    QTRY_VERIFY((dialog = w.window->contentView()->tutorialSheet()) && QApplication::activeWindow() == dialog);
  } else if (sheet == u"save recipe") {
    press(link, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY((dialog = w.window->contentView()->saveRecipeSheet()) && QApplication::activeWindow() == dialog);
    QTest::keyClicks(QApplication::focusWidget(), "Mine");
  } else {
    press(link, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY((dialog = w.window->contentView()->mappingEditorSheet()) && QApplication::activeWindow() == dialog);
  }
  auto* tutorial = qobject_cast<TutorialView*>(dialog);
  if (sheet == u"tutorial undo") {
    press(dialog, Qt::Key_Return);  // "Try sample files"
    // In the project name field, whose page goes once the samples are renamed.
    QVERIFY(tabTo(dialog->findChild<QWidget*>("projectNameField")));
    press(dialog, Qt::Key_Return);  // "Rename sample files", which asks first
    QWidget* alert = nullptr;
    QTRY_VERIFY((alert = QApplication::activeWindow()) && alert != dialog);
    press(alert, Qt::Key_Return);  // "Rename samples"
    QTRY_COMPARE(QApplication::activeWindow(), dialog);
    QCOMPARE(tutorial->step(), TutorialView::Step::undo);
  } else if (sheet == u"tutorial preview") {
    press(dialog, Qt::Key_Return);
    QCOMPARE(tutorial->step(), TutorialView::Step::preview);
  }
  auto* target = dialog->findChild<QWidget*>(focused);
  QVERIFY(target);
  if (QString::fromLatin1(QTest::currentDataTag()).endsWith(u", tabbed to")) QVERIFY(tabTo(target, true));
  QCOMPARE(QApplication::focusWidget(), target);
  verifyRingAround(target);
  if (QTest::currentTestFailed()) return;

  press(target, Qt::Key_Return);
  if (outcome == u"preview page") {
    QCOMPARE(tutorial->step(), TutorialView::Step::preview);
  } else if (outcome == u"undone") {
    QCOMPARE(tutorial->step(), TutorialView::Step::undo);
    QCOMPARE(static_cast<QAbstractButton*>(target)->text(), QStringLiteral("Continue"));
  } else if (outcome == u"welcome page") {
    QCOMPARE(tutorial->step(), TutorialView::Step::welcome);
  } else {
    QTRY_VERIFY(!w.window->findChild<QDialog*>());
    if (sheet == u"save recipe") QVERIFY(w.model->savedRecipes().empty());
    return;
  }
  // Whatever the page, the focus and the ring are on the button that Return presses next.
  verifyRingAround(tutorial->findChild<QWidget*>("actionButton"));
}

void KeyboardFocusTest::focusComesBackAfterBusyWork_data() {
  QTest::addColumn<QString>("focused");
  QTest::addColumn<QString>("work");
  QTest::newRow("header's Add files/an import") << "headerAddFiles" << "busy";
  QTest::newRow("sidebar's tutorial link/a folder request") << "sidebarTutorial" << "authorizing";
}

void KeyboardFocusTest::focusComesBackAfterBusyWork() {
  QFETCH(QString, focused);
  QFETCH(QString, work);
  WindowFixture w;
  QWidget* control = w.find<QWidget>(focused.toLatin1().constData());
  QVERIFY(tabTo(control));
  auto set = [&](bool on) {
    if (work == u"busy") AppModelTesting::setBusy(*w.model, on);
    else AppModelTesting::setAuthorizingFolders(*w.model, on);
  };
  // While the work runs, the batch's controls are disabled and the focus has nowhere to go;
  // once it ends, the control that had it takes it back.
  set(true);
  QVERIFY(!control->isEnabled());
  set(false);
  QTRY_COMPARE(QApplication::focusWidget(), control);
}

void KeyboardFocusTest::spreadsheetTextLetsTheFocusGo_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("moves");  // 0: a tab is typed and the focus stays; 1: on; -1: back
  QTest::newRow("Tab types a tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 0;
  QTest::newRow("Ctrl+Tab moves on") << int(Qt::Key_Tab) << int(Qt::ControlModifier) << 1;
  QTest::newRow("Ctrl+Shift+Tab moves back") << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                             << -1;
}

void KeyboardFocusTest::spreadsheetTextLetsTheFocusGo() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(int, moves);
  WindowFixture w;
  w.model->editSpreadsheet();
  SpreadsheetEditor* sheet = nullptr;
  QTRY_VERIFY((sheet = w.window->findChild<SpreadsheetEditor*>()) && sheet->isActiveWindow());
  MappingTextEditor* text = sheet->textEditor();
  QTRY_COMPARE(QApplication::focusWidget(), text);
  press(text, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  if (moves == 0) {
    QCOMPARE(QApplication::focusWidget(), text);
    QCOMPARE(text->text(), QStringLiteral("\t"));
  } else {
    QWidget* reached = QApplication::focusWidget();
    QVERIFY(reached && reached != text && sheet->isAncestorOf(reached));
    QCOMPARE(text->text(), QString());
    // A stop next to the text: the plain Tab the other way comes straight back to it.
    tab(reached, moves > 0);
    QCOMPARE(QApplication::focusWidget(), text);
  }
  w.model->setShowMappingEditor(false);
  QTRY_VERIFY(!w.window->findChild<SpreadsheetEditor*>());
}

QTEST_MAIN(KeyboardFocusTest)
#include "keyboard_focus_test.moc"
