// The main window as a user meets it: which controls and commands are enabled in each state of
// the model, the counted texts, drops, the rename confirmation and the quit protection.

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/footer_view.h"
#include "ui/lumo_button_style.h"
#include "ui/mapping_text_editor.h"
#include "ui/spreadsheet_editor.h"
#include "ui/sidebar.h"
#include "ui/symbols.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void enablingFollowsState_data();
  void enablingFollowsState();
  void spreadsheetModeDisablesRecipes();
  void countedTexts();
  void confirmationRenamesOnDisk();
  void dropReachesModel();
  void dragLeaveHidesOutline();
  void dropRefusedWhileSheetOpen();
  void fileDragOverATextFieldIsTheWindows_data();
  void fileDragOverATextFieldIsTheWindows();
  void quitProtection();
  void firstLaunchShowsTutorialOnce();
  void compactWindowKeepsTopLeft();
  void defaultSizeScrollsNothing_data();
  void defaultSizeScrollsNothing();
  void menuTitlesShowAsWritten();
  void editCommandsFollowTheFocusedField_data();
  void editCommandsFollowTheFocusedField();
  void editCommandsActOnTheFocusedField();
  void editMenuFromTheKeyboardSeesTheSelection_data();
  void editMenuFromTheKeyboardSeesTheSelection();
};

namespace {

// What one row expects, filled by position from the braces in the data function. All the members
// are bool, so a field added or moved here without the same change in the rows still compiles and
// shifts the meaning of the values after it.
struct Enabled {
  bool rename, undo, exportButton, draftItem, receiptItem;
  // addFilesCmd stands for four commands that share one condition: Add Files, Add Folder, Edit
  // Spreadsheet and Compact Window. The menu's draft export has no field of its own and is
  // compared with draftItem.
  bool addFilesCmd, saveRecipeCmd, undoCmd, renameCmd, receiptCmd, clearCmd, tutorialCmd;
  bool sidebar, recover;
};

}  // namespace

// Makes the struct known to Qt's meta-type system, through which addColumn and QFETCH carry it.
// The macro belongs outside any namespace, which is why the unnamed one is closed before it.
Q_DECLARE_METATYPE(Enabled)

void MainWindowTest::enablingFollowsState_data() {
  // The state column is a keyword that the test compares literally, while the row name is only
  // what the test log shows.
  QTest::addColumn<QString>("state");
  QTest::addColumn<Enabled>("expected");
  //                              rename undo  export draft receipt | add   save  undo  renm  rcpt  clear tutor | side  recover
  QTest::newRow("idle") << "idle" << Enabled{true, true, true, true, true, true, true, true, true, true, true, true, true, false};
  // The receipt can be reached in two places that differ here: the footer's item stays enabled,
  // though its menu button is not, while the menu bar's command is disabled.
  QTest::newRow("busy") << "busy" << Enabled{false, false, false, false, true, false, false, false, false, false, false, false, false, false};
  QTest::newRow("authorising") << "authorising"
                               << Enabled{false, false, false, false, true, false, false, false, false, false, false, false, false, false};
  // An open sheet blocks the commands but leaves the sidebar and the export menu button enabled,
  // unlike the busy state.
  QTest::newRow("sheet open") << "sheet" << Enabled{false, false, true, false, true, false, false, false, false, false, false, false, true, false};
  // Files can still be added and the batch cleared while recovery waits, but renaming, undo and
  // both exports are off. This is the one row in which the recover button is enabled.
  QTest::newRow("recovery waits") << "recovery"
                                  << Enabled{false, false, true, false, false, true, true, false, false, false, true, false, true, true};
  // Without an engine no batch could be completed, so there is nothing to undo and no receipt. The
  // draft preview needs no engine and stays available.
  QTest::newRow("no engine") << "no-engine"
                             << Enabled{false, false, true, true, false, true, true, false, false, false, true, true, true, false};
}

// Brings the window to one common starting point, ready to rename with an earlier batch to undo,
// and then applies the single state of the row. Whatever differs from the idle row is therefore
// due to that state.
void MainWindowTest::enablingFollowsState() {
  QFETCH(QString, state);
  QFETCH(Enabled, expected);

  // Declared before the fixture and so destroyed after it: the blocking file's folder object
  // outlives the window that was given the journal path.
  TempDir blocker;
  std::optional<Url> journal;
  // A journal folder that cannot be made: its parent is a regular file.
  if (state == u"no-engine") journal = Url::file(blocker.write("file") + "/journal", true);
  WindowFixture w(true, journal);
  if (state == u"no-engine") {
    QVERIFY(w.model->engine() == nullptr);
    // The row is about the missing engine alone, so no error may be left standing in the model.
    w.model->setError(std::nullopt);
  } else {
    // A completed batch to undo and to give a receipt, then a new batch ready to rename.
    w.addFolder("first", {"a.txt", "b.txt"});
    w.setRules(baseNamed("done"));
    w.renameAll();
    // Checks the premise: two renamed files give two names to undo. Without a finished batch, the
    // undo and receipt values of the rows would be tested against the wrong situation.
    QCOMPARE(w.model->undoCount(), 2);
    QVERIFY(w.model->completedReport().has_value());
  }
  w.addFolder("second", {"c.txt", "d.txt"});
  w.setRules(baseNamed("next"));
  // The second batch has to be ready in all rows but the one without an engine, or a disabled
  // Rename button would prove nothing about the state applied next.
  QCOMPARE(w.model->canRename(), state != u"no-engine");

  // The state is forced only after both batches are set up, because adding, renaming and the
  // canRename check above need the model in its ordinary condition.
  if (state == u"busy") AppModelTesting::setBusy(*w.model, true);
  if (state == u"authorising") AppModelTesting::setAuthorizingFolders(*w.model, true);
  if (state == u"sheet") w.model->setShowSaveRecipe(true);
  if (state == u"recovery") AppModelTesting::setHasRecovery(*w.model, true);
  // No event processing here: every control follows the change it is shown at once.

  auto* footer = w.window->findChild<FooterView*>();
  // isEnabled gives the effective state: a control also counts as disabled when a widget that
  // contains it is disabled.
  QCOMPARE(w.find<QAbstractButton>("renameButton")->isEnabled(), expected.rename);
  QCOMPARE(w.find<QAbstractButton>("undoButton")->isEnabled(), expected.undo);
  QCOMPARE(w.find<QToolButton>("exportMenuButton")->isEnabled(), expected.exportButton);
  QCOMPARE(footer->draftAction()->isEnabled(), expected.draftItem);
  QCOMPARE(footer->receiptAction()->isEnabled(), expected.receiptItem);

  QCOMPARE(w.window->command(QStringLiteral("Add Files…"))->isEnabled(), expected.addFilesCmd);
  QCOMPARE(w.window->command(QStringLiteral("Add Folder…"))->isEnabled(), expected.addFilesCmd);
  QCOMPARE(w.window->command(QStringLiteral("Edit Spreadsheet…"))->isEnabled(), expected.addFilesCmd);
  QCOMPARE(w.window->command(QStringLiteral("Compact Window"))->isEnabled(), expected.addFilesCmd);
  QCOMPARE(w.window->command(QStringLiteral("Export Draft Preview…"))->isEnabled(), expected.draftItem);
  QCOMPARE(w.window->command(QStringLiteral("Save Current Recipe…"))->isEnabled(), expected.saveRecipeCmd);
  QCOMPARE(w.window->command(QStringLiteral("Undo Last Rename Batch"))->isEnabled(), expected.undoCmd);
  QCOMPARE(w.window->command(QStringLiteral("Rename Previewed Files…"))->isEnabled(), expected.renameCmd);
  QCOMPARE(w.window->command(QStringLiteral("Export Last Rename Receipt…"))->isEnabled(), expected.receiptCmd);
  QCOMPARE(w.window->command(QStringLiteral("Clear Batch"))->isEnabled(), expected.clearCmd);
  QCOMPARE(w.window->command(QStringLiteral("Quick Tutorial…"))->isEnabled(), expected.tutorialCmd);
  QVERIFY(w.window->command(QStringLiteral("Velotrim User Guide"))->isEnabled());

  QCOMPARE(w.find<Sidebar>("sidebar")->isEnabled(), expected.sidebar);
  QCOMPARE(w.find<QWidget>("recoveryBanner")->isVisible(), state == u"recovery");
  QCOMPARE(w.find<QAbstractButton>("recoverButton")->isEnabled(), expected.recover);
  // "Show journal" is never disabled.
  QVERIFY(w.find<QAbstractButton>("showJournal")->isEnabled());

  if (state == u"busy") QCOMPARE(w.find<QAbstractButton>("renameButton")->text(), QStringLiteral("Working…"));
  // No real operation or sheet stands behind a forced flag that would end it, so these are lowered
  // by hand before the fixture is torn down.
  if (state == u"busy") AppModelTesting::setBusy(*w.model, false);
  if (state == u"authorising") AppModelTesting::setAuthorizingFolders(*w.model, false);
  if (state == u"sheet") w.model->setShowSaveRecipe(false);
}

// Follows one applied recipe through a change of mode and back, to show that the sidebar's
// highlight depends on the mode and on the current rules together.
void MainWindowTest::spreadsheetModeDisablesRecipes() {
  WindowFixture w;
  w.model->apply(Recipe::builtIn()[0]);
  auto* quick = w.find<QWidget>("quickRecipes");
  auto* first = w.find<NavRow>("builtInRecipe0");
  QVERIFY(first->selected());
  QVERIFY(quick->isEnabled());

  w.model->setMode(RenameMode::spreadsheet);
  QVERIFY(!quick->isEnabled());
  QVERIFY(!w.find<QWidget>("savedRecipes")->isEnabled());
  // The recipe's rules are still in the model at this point; just the highlight is gone, which is
  // why it can return below without applying the recipe again.
  QVERIFY(!first->selected());
  QVERIFY(w.find<NavRow>("modeSpreadsheet")->selected());
  QVERIFY(!w.find<NavRow>("modeRules")->selected());
  QVERIFY(w.find<NavRow>("modeRules")->isEnabled());
  QVERIFY(!w.window->command(QStringLiteral("Save Current Recipe…"))->isEnabled());

  // Back in rules mode the recipe is selected again; an edit deselects it.
  w.model->setMode(RenameMode::rules);
  QVERIFY(first->selected());
  // The rules are copied, changed in one field and set as a whole. The new prefix makes them
  // differ from the recipe they came from.
  RenameRules edited = w.model->rules();
  edited.prefix = "x-";
  w.model->setRules(edited);
  QVERIFY(!first->selected());
  // The edited rules match neither the recipe nor a fresh start, so no fallback row may light up
  // in its place.
  QVERIFY(!w.find<NavRow>("startFresh")->selected());
}

// Walks one window through batches of 1, 5 and 24 files, so the steps depend on their order: a
// finished rename empties the list, and the next folder then starts the count anew.
void MainWindowTest::countedTexts() {
  WindowFixture w;
  auto* rename = w.find<QAbstractButton>("renameButton");
  auto* status = w.find<QLabel>("undoStatus");
  auto* summary = w.find<QLabel>("summaryText");
  auto* conflicts = w.find<QAbstractButton>("conflictsButton");
  QCOMPARE(status->text(), QStringLiteral("Preview first. Rename when ready."));
  QCOMPARE(w.find<QLabel>("fileCount")->text(), QStringLiteral("0 files"));

  // One file whose proposed name is refused: one conflict, singular.
  w.addFolder("one", {"a.txt"});
  QCOMPARE(w.find<QLabel>("fileCount")->text(), QStringLiteral("1 file"));
  // A slash cannot be part of a file name, so the single proposed name is refused and the count of
  // conflicts is exactly one.
  w.setRules(baseNamed("bad/name", false));
  QVERIFY(conflicts->isVisible());
  QCOMPARE(conflicts->text(), QStringLiteral("Review 1 conflict"));
  QCOMPARE(w.find<SymbolView>("summarySymbol")->symbol(), QStringLiteral("exclamationmark.triangle"));

  // One new name: singular button, then one name saved for undo.
  w.setRules(baseNamed("good", false));
  QCOMPARE(rename->text(), QStringLiteral("Rename 1 file"));
  w.renameAll();
  QCOMPARE(status->text(), QStringLiteral("1 name saved for undo"));

  // Two of five change.
  w.addFolder("five", {"x1.txt", "x2.txt", "a.txt", "b.txt", "c.txt"});
  // The search leaves the extension alone: x1.txt and x2.txt change to y1.txt and y2.txt, while
  // a.txt, b.txt and c.txt count as unchanged although "txt" holds an x. That gives 2 ready and 3
  // unchanged, and the button counts the 2.
  RenameRules findX;
  findX.find = "x";
  findX.replacement = "y";
  w.setRules(findX);
  QVERIFY(summary->isVisible());
  QCOMPARE(summary->text(), QStringLiteral("2 ready · 3 unchanged"));
  QCOMPARE(rename->text(), QStringLiteral("Rename 2 files"));
  QCOMPARE(w.find<SymbolView>("summarySymbol")->symbol(), QStringLiteral("checkmark.shield"));

  // Twenty-four.
  w.model->clear();
  // The five files of the step before were never renamed, so the list is emptied first to keep
  // them out of the 24.
  std::vector<std::string> many;
  for (int i = 0; i < 24; ++i) many.push_back("file " + std::to_string(i) + ".txt");
  w.addFolder("many", many);
  w.setRules(baseNamed("batch"));
  QCOMPARE(rename->text(), QStringLiteral("Rename 24 files"));
  QCOMPARE(w.find<QLabel>("fileCount")->text(), QStringLiteral("24 files"));

  // Selecting rows shows the remove button with their count.
  QSet<QString> picked{QString::fromStdString(w.model->files()[0].id()),
                       QString::fromStdString(w.model->files()[3].id())};
  // The selection holds file ids and not row numbers, so it is built from the files themselves.
  // Two ids give "Remove 2".
  w.model->setSelection(picked);
  auto* remove = w.find<QAbstractButton>("removeSelectedButton");
  QVERIFY(remove->isVisible());
  QCOMPARE(remove->text(), QStringLiteral("Remove 2"));
}

// Goes through the confirmation twice, first cancelled and then accepted, and looks at the disk
// after each answer. The alert is shown and closed through the model's flag, so both the flag and
// the alert are watched.
void MainWindowTest::confirmationRenamesOnDisk() {
  WindowFixture w;
  // One name changes and three stay: the title counts one, in the singular.
  w.addFolder("photos", {"x.txt", "a.txt", "b.txt", "c.txt"});
  // Here too just the part before the extension is searched: x.txt becomes renamed.txt, and the x
  // in "txt" stays as it is.
  RenameRules rules;
  rules.find = "x";
  rules.replacement = "renamed";
  w.setRules(rules);
  QVERIFY(w.model->canRename());

  w.find<QAbstractButton>("renameButton")->click();
  // The click raises the flag at once, but the alert itself may come up later in the event loop,
  // so it is looked up repeatedly below until it is visible.
  QVERIFY(w.model->showConfirmation());
  QMessageBox* alert = nullptr;
  QTRY_VERIFY((alert = visibleAlert("renameConfirmation")) != nullptr);
  QCOMPARE(alert->text(), QStringLiteral("Rename 1 file in place?"));
  QVERIFY(alert->informativeText().startsWith(QStringLiteral("The names shown in the preview will be applied")));

  // Cancel only closes it.
  alert->findChild<QAbstractButton*>(QStringLiteral("confirmationCancel"))->click();
  // The flag must be down before the menu command asks again, since the second question starts
  // from a closed confirmation.
  QTRY_VERIFY(!w.model->showConfirmation());
  QVERIFY(exists(w.f.dir.path("photos/x.txt")));

  // The menu command asks too; "Rename files" renames on disk.
  w.window->command(QStringLiteral("Rename Previewed Files…"))->trigger();
  QTRY_VERIFY((alert = visibleAlert("renameConfirmation")) != nullptr);
  alert->findChild<QAbstractButton*>(QStringLiteral("confirmationRename"))->click();
  // An idle model alone proves nothing, because it is also idle before the work begins. The
  // emptied list shows that the batch went through.
  QTRY_VERIFY_WITH_TIMEOUT(!w.model->busy() && w.model->files().empty(), 20000);
  QVERIFY(!w.model->showConfirmation());
  QVERIFY(!exists(w.f.dir.path("photos/x.txt")));
  QVERIFY(exists(w.f.dir.path("photos/renamed.txt")));
  QVERIFY(exists(w.f.dir.path("photos/a.txt")));
}

namespace {
// Sends an enter and a drop straight to the content view, with no search for the widget under the
// pointer; dragOnto below covers that path. A failed check returns from this helper alone and
// leaves *accepted untouched, so callers start it at the opposite of what they expect.
void drop(ContentView* target, const QList<QUrl>& urls, bool* accepted) {
  QMimeData data;
  data.setUrls(urls);
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  // The events keep a pointer to the mime data and do not copy it, so it must live until the drop
  // has been delivered.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // While files hover, the violet outline lies over the window without taking the mouse.
  QVERIFY(target->dropTarget());
  auto* overlay = target->findChild<QWidget*>(QStringLiteral("dropOverlay"));
  QVERIFY(overlay && overlay->isVisible());
  QCOMPARE(overlay->geometry(), target->rect());
  QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &dropEvent);
  *accepted = dropEvent.isAccepted();
  // The outline has to go with the drop itself, before the files have been imported.
  QVERIFY(!overlay->isVisible());
}
}  // namespace

void MainWindowTest::dropReachesModel() {
  WindowFixture w;
  const QString folder = QString::fromStdString(w.f.dir.mkdir("dropped"));
  // Two files inside one dropped folder tell apart the number of files added, 2, from the number
  // of access requests, 1.
  w.f.dir.write("dropped/one.txt");
  w.f.dir.write("dropped/two.txt");
  // A dropped folder is not chosen in a panel, so access to it is asked for.
  w.f.fakes.panels->answerOpen({w.f.dir.folderUrl("dropped")});
  auto* content = w.window->contentView();
  bool accepted = false;
  drop(content, {QUrl::fromLocalFile(folder)}, &accepted);
  QVERIFY(accepted);
  QVERIFY(!content->dropTarget());
  // The import goes on after the drop has been answered, so the test waits until both files are
  // listed and the model is idle.
  QTRY_VERIFY_WITH_TIMEOUT(w.model->files().size() == 2 && !w.model->busy(), 20000);
  QCOMPARE(w.f.fakes.panels->openRequests.size(), size_t(1));
}

void MainWindowTest::dragLeaveHidesOutline() {
  WindowFixture w;
  auto* content = w.window->contentView();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(w.f.dir.write("a.txt")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &enter);
  QVERIFY(content->dropTarget());
  // A leave event carries no data, so the view has to take the outline away without looking at
  // what was dragged.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(content, &leave);
  QVERIFY(!content->dropTarget());
  // Text alone is no file drop.
  QMimeData text;
  // The text reads like a file name, but it is not a URL, and the view must go by the kind of data
  // offered.
  text.setText(QStringLiteral("a.txt"));
  QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(content, &textEnter);
  QVERIFY(!content->dropTarget());
}

// The events go directly to the content view, past the modal sheet. The outline therefore still
// appears, as the helper checks, and it is the drop that is refused.
void MainWindowTest::dropRefusedWhileSheetOpen() {
  WindowFixture w;
  const QString loose = QString::fromStdString(w.f.dir.write("loose.txt"));
  w.model->setShowSaveRecipe(true);
  QTRY_VERIFY(w.window->contentView()->saveRecipeSheet() != nullptr);
  // Starts as true so that the check below passes only if the helper really stored a refusal.
  bool accepted = true;
  drop(w.window->contentView(), {QUrl::fromLocalFile(loose)}, &accepted);
  QVERIFY(!accepted);
  // A refused drop gives no signal to wait for, so an import started by mistake gets a moment to
  // show itself.
  QTest::qWait(200);
  QVERIFY(w.model->files().empty());
  QVERIFY(!w.model->busy());

  // Escape in the sheet closes it through the model's flag.
  QTest::keyClick(w.window->contentView()->saveRecipeSheet(), Qt::Key_Escape);
  QTRY_VERIFY(!w.model->showSaveRecipe());
  QTRY_VERIFY(w.window->contentView()->saveRecipeSheet() == nullptr);
}

namespace {
// What a drag over the centre of `target` came to, delivered to the target's window as the
// platform's drag and drop delivers it (enter, then a move carrying the enter's answer, then the
// drop, each to the QWindow, which finds the widget under the point).
struct DragOutcome {
  bool accepted = false;  // the move's answer to the dragging application
  bool outlined = false;  // the window's outline showed while the drag hovered
  bool dropped = false;   // the drop's answer
};

// Unlike drop above, this goes through the native window, so Qt itself decides which widget
// receives the drag. That matters for text fields, which could otherwise take the files as text
// before the window sees them.
DragOutcome dragOnto(QWidget* target, const QMimeData& data, ContentView* content) {
  DragOutcome outcome;
  QWindow* window = target->window()->windowHandle();
  const QPoint at = target->mapTo(target->window(), target->rect().center());
  // A text field may have a child, such as a viewport, under its centre, so a descendant counts as
  // a hit too. A miss gives just a warning, because this function returns a value and cannot use
  // the checks that return nothing.
  QWidget* hit = target->window()->childAt(at);
  if (!(hit == target || target->isAncestorOf(hit))) qWarning("the drag point misses its field");
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The move starts from the enter's answer, so a target that refused the enter is not counted as
  // willing unless it accepts the move itself. An accepted event whose action is IgnoreAction is a
  // refusal as well.
  move.setAccepted(enter.isAccepted() && enter.dropAction() != Qt::IgnoreAction);
  if (move.isAccepted()) move.setDropAction(enter.dropAction());
  QCoreApplication::sendEvent(window, &move);
  outcome.accepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
  // Read before the drop is sent, because the drop takes the outline away.
  outcome.outlined = content->dropTarget();
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  drop.setDropAction(Qt::CopyAction);
  // Starts out refused, so that an accepted drop can come only from the widget that handled it.
  drop.ignore();
  QCoreApplication::sendEvent(window, &drop);
  outcome.dropped = drop.isAccepted();
  return outcome;
}

// The field's text as the user sees it, whichever kind of field it is.
QString fieldText(QWidget* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
  if (auto* mapping = qobject_cast<MappingTextEditor*>(field)) return mapping->text();
  // The last cast is unchecked: a field that is neither of the two kinds above must be a
  // QPlainTextEdit.
  return static_cast<QPlainTextEdit*>(field)->toPlainText();
}
}  // namespace

void MainWindowTest::fileDragOverATextFieldIsTheWindows_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("sheet");  // "" for the window itself
  QTest::addColumn<bool>("withText");  // the drag also offers the paths as text, as file managers do
  QTest::addColumn<bool>("added");
  for (const char* field : {"baseName", "find", "replacement", "prefix", "suffix", "sequenceStart"})
    QTest::addRow("window/%s", field) << QString::fromLatin1(field) << QString() << true << true;
  QTest::newRow("window/baseName, links only") << "baseName" << QString() << false << true;
  // While a sheet is open the window takes no drop, and the sheet's fields take no files.
  QTest::newRow("sheet/spreadsheet text") << "mappingTextEditor" << "editor" << true << false;
  QTest::newRow("sheet/recipe name") << "recipeName" << "recipe" << true << false;
  // Any window-modal dialog over the window counts, not only the sheets there are today.
  QTest::newRow("sheet/a field of another dialog") << "otherField" << "other" << true << false;
}

void MainWindowTest::fileDragOverATextFieldIsTheWindows() {
  QFETCH(QString, field);
  QFETCH(QString, sheet);
  QFETCH(bool, withText);
  QFETCH(bool, added);
  WindowFixture w;
  RenameRules rules;
  rules.baseName = "Trip";
  rules.find = "a";
  rules.replacement = "b";
  rules.prefix = "p-";
  rules.suffix = "-s";
  rules.sequence = true;
  w.setRules(rules);
  w.model->updateMappingText(QStringLiteral("old.txt,new.txt"));
  w.model->setRecipeName(QStringLiteral("Trips"));
  const QList<QUrl> urls{QUrl::fromLocalFile(qs(w.f.dir.write("incoming/one.txt"))),
                         QUrl::fromLocalFile(qs(w.f.dir.write("incoming/two.txt")))};
  w.f.fakes.panels->answerOpen({w.f.dir.folderUrl("incoming")});

  QWidget* root = w.window.get();
  if (sheet == u"editor") {
    w.model->editSpreadsheet();
    QTRY_VERIFY(w.window->contentView()->mappingEditorSheet() && w.window->contentView()->mappingEditorSheet()->isVisible());
    root = w.window->contentView()->mappingEditorSheet();
  } else if (sheet == u"recipe") {
    w.model->setShowSaveRecipe(true);
    QTRY_VERIFY(w.window->contentView()->saveRecipeSheet() && w.window->contentView()->saveRecipeSheet()->isVisible());
    root = w.window->contentView()->saveRecipeSheet();
  } else if (sheet == u"other") {
    auto* dialog = new QDialog(w.window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* other = new QLineEdit(QStringLiteral("Some text"), dialog);
    other->setObjectName(QStringLiteral("otherField"));
    (new QVBoxLayout(dialog))->addWidget(other);
    dialog->show();
    QTRY_VERIFY(dialog->isVisible());
    root = dialog;
  }
  auto* target = root->findChild<QWidget*>(field);
  QVERIFY(target);
  for (QWidget* up = target->parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(target);
  QVERIFY(target->isVisible());
  const QString before = fieldText(target);
  QVERIFY(!before.isEmpty());

  QMimeData data;
  data.setUrls(urls);
  if (withText) data.setText(urls[0].toLocalFile() + u'\n' + urls[1].toLocalFile());
  const DragOutcome outcome = dragOnto(target, data, w.window->contentView());
  QCOMPARE(outcome.accepted, added);
  QCOMPARE(outcome.outlined, added);
  QCOMPARE(outcome.dropped, added);
  QVERIFY(!w.window->contentView()->dropTarget());
  QCOMPARE(fieldText(target), before);
  if (added) {
    QTRY_VERIFY_WITH_TIMEOUT(w.model->files().size() == 2 && !w.model->busy(), 20000);
  } else {
    QTest::qWait(200);
    QVERIFY(w.model->files().empty());
    QVERIFY(w.f.fakes.panels->openRequests.empty());
  }
  QCOMPARE(fieldText(target), before);
}

void MainWindowTest::quitProtection() {
  WindowFixture w;
  w.addFolder("photos", {"a.txt", "b.txt"});
  w.setRules(baseNamed("kept"));
  bool alertShown = false;
  // Started on the model directly, without the confirmation, so that the files are being changed
  // when the window is asked to close.
  w.model->rename();
  QVERIFY(w.model->mutatingFiles());
  // close() does not return while its alert is open, so the answer is queued beforehand and runs
  // inside the alert's own event loop. The text is judged first and the alert accepted whatever it
  // says, so wrong wording fails at alertShown and does not leave the test hanging.
  QTimer::singleShot(0, [&] {
    if (QMessageBox* alert = visibleAlert(AppDelegate::alertObjectName)) {
      alertShown = alert->text() == QStringLiteral("Velotrim is finishing an operation") &&
                   alert->informativeText() ==
                       QStringLiteral("Please wait for the current batch to finish before quitting.");
      alert->accept();
    }
  });
  // close() returns false when the window refuses, and the window then has to stay on screen.
  QVERIFY(!w.window->close());
  QVERIFY(alertShown);
  QVERIFY(w.window->isVisible());

  // Once the batch has finished, closing closes.
  QTRY_VERIFY_WITH_TIMEOUT(!w.model->busy(), 20000);
  QVERIFY(!w.model->mutatingFiles());
  QVERIFY(w.window->close());
  QVERIFY(!w.window->isVisible());
  // The refused close must not have stopped the batch: a.txt has its new, numbered name on disk.
  QVERIFY(exists(w.f.dir.path("photos/kept-001.txt")));
}

void MainWindowTest::firstLaunchShowsTutorialOnce() {
  {
    // False makes the fixture start as a first launch, with the tutorial not yet seen. The block
    // ends this window before the second one is made.
    WindowFixture w(false);
    QTRY_VERIFY(w.model->showTutorial());
    QTRY_VERIFY(w.window->contentView()->tutorialSheet() != nullptr);
    // Closing it any way records that it was seen.
    w.window->contentView()->tutorialSheet()->reject();
    QTRY_VERIFY(!w.model->showTutorial());
    QVERIFY(w.f.defaults->boolValue(platform::hasSeenTutorialKey));
  }
  WindowFixture seen;
  // The tutorial appears through the event loop, so its absence counts only after the loop has had
  // time to run.
  QTest::qWait(50);
  QVERIFY(!seen.model->showTutorial());
}

void MainWindowTest::compactWindowKeepsTopLeft() {
  WindowFixture w;
  w.window->setGeometry(100, 80, 1400, 900);
  QTRY_COMPARE(w.window->geometry().size(), QSize(1400, 900));
  // Read back from the window and not taken as (100, 80), because the window system may have
  // placed it elsewhere.
  const QPoint topLeft = w.window->geometry().topLeft();
  MainWindow::compact(w.window.get());
  QTRY_COMPARE(w.window->geometry().size(), QSize(1000, 680));
  QCOMPARE(w.window->geometry().topLeft(), topLeft);
  QCOMPARE(w.window->windowTitle(), QStringLiteral("Velotrim"));
  // Never smaller than the content's minimum.
  w.window->resize(500, 300);
  // The requested 500 by 300 is below the minimum on both sides, so the window has to stop at 900
  // by 600 or more.
  QTRY_VERIFY(w.window->width() >= 900 && w.window->height() >= 600);
}

void MainWindowTest::defaultSizeScrollsNothing_data() {
  QTest::addColumn<int>("files");
  QTest::newRow("empty batch") << 0;
  QTest::newRow("batch of 8") << 8;
}

void MainWindowTest::defaultSizeScrollsNothing() {
  QFETCH(int, files);
  WindowFixture w;
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) names.push_back("file " + std::to_string(i) + ".txt");
  if (files > 0) w.addFolder("batch", names);
  QCOMPARE(w.window->size(), QSize(1000, 680));
  // At the default size and 100 % text the sidebar and the workspace show whole, as at any size
  // down to the minimum.
  auto* body = w.find<QScrollArea>("bodyScroll");
  for (const QSize size : {QSize(1000, 680), w.window->minimumSize()}) {
    w.window->resize(size);
    QTRY_COMPARE(w.window->size(), size);
    QTRY_COMPARE(body->verticalScrollBar()->maximum(), 0);
    QCOMPARE(body->horizontalScrollBar()->maximum(), 0);
  }
}

// Qt takes a single ampersand as the mark of a mnemonic, and a doubled one as a plain character.
// An item's title passes when no mnemonic is found in it; the titles of the menus themselves, such
// as "&Edit", are not looked at.
void MainWindowTest::menuTitlesShowAsWritten() {
  WindowFixture w;
  // No character of an item's title is taken as a mnemonic marker ("Privacy & Support").
  for (QAction* menu : w.window->menuBar()->actions())
    for (QAction* item : menu->menu()->actions())
      if (!item->isSeparator()) QVERIFY2(QKeySequence::mnemonic(item->text()).isEmpty(), qPrintable(item->text()));
}

namespace {

// Filled by position like Enabled above, in the order of the heading over the rows.
struct EditEnabled {
  bool undo, redo, cut, copy, paste, selectAll;
};

// The text field (or the button) that a case types into: a rules field of the window, or the
// spreadsheet editor's text in its sheet.
QWidget* focusedField(WindowFixture& w, const QString& kind) {
  // Returns null when the sheet or the focus does not come within the waiting time, so the caller
  // must check the result. A kind that is neither of the two named ones gives the header's button,
  // which stands for a focus outside any text field.
  QWidget* field = nullptr;
  if (kind == u"rules field") {
    field = w.find<QLineEdit>("baseName");
  } else if (kind == u"spreadsheet text") {
    w.model->editSpreadsheet();
    SpreadsheetEditor* editor = nullptr;
    if (!QTest::qWaitFor([&] { return (editor = w.window->findChild<SpreadsheetEditor*>()) && editor->isVisible(); }))
      return nullptr;
    field = editor->textEditor();
  } else {
    field = w.find<QWidget>("headerAddFiles");
  }
  if (!field) return nullptr;
  // The window is activated first, because the application's focus widget is the one in the active
  // window. For the spreadsheet text that is the sheet.
  field->activateWindow();
  field->setFocus(Qt::OtherFocusReason);
  return QTest::qWaitFor([field] { return QApplication::focusWidget() == field; }) ? field : nullptr;
}

}  // namespace

Q_DECLARE_METATYPE(EditEnabled)

void MainWindowTest::editCommandsFollowTheFocusedField_data() {
  QTest::addColumn<QString>("field");
  // The letters are applied one after another, so "tsr" types, selects all and then makes the
  // field read-only.
  QTest::addColumn<QString>("steps");  // in order: t typed "abc", u undone, s all selected, r read-only
  QTest::addColumn<bool>("clipboardText");
  QTest::addColumn<EditEnabled>("expected");
  //                                                                                     undo   redo   cut    copy   paste  all
  QTest::newRow("no text field/a button") << "button" << "" << true << EditEnabled{false, false, false, false, false, false};
  // Both kinds of field get the same rows and the same expectations, though they are different Qt
  // classes with different signals.
  for (const char* field : {"rules field", "spreadsheet text"}) {
    // The reference return type is needed: without it the lambda would return the row by value,
    // and QTestData cannot be copied.
    auto row = [field](const char* name) -> QTestData& {
      return QTest::addRow("%s/%s", field, name) << QString::fromLatin1(field);
    };
    // Select All stays enabled in an empty field, and Paste depends on the clipboard alone as long
    // as the field can be edited.
    row("untouched") << "" << true << EditEnabled{false, false, false, false, true, true};
    row("typed") << "t" << true << EditEnabled{true, false, false, false, true, true};
    row("typed and undone") << "tu" << true << EditEnabled{false, true, false, false, true, true};
    row("selected") << "ts" << true << EditEnabled{true, false, true, true, true, true};
    row("selected, clipboard empty") << "ts" << false << EditEnabled{true, false, true, true, false, true};
    // Read-only turns off everything that would change the text, undo included although there is
    // something to undo, but copying and selecting remain.
    row("read-only, selected") << "tsr" << true << EditEnabled{false, false, false, true, false, true};
  }
}

void MainWindowTest::editCommandsFollowTheFocusedField() {
  QFETCH(QString, field);
  QFETCH(QString, steps);
  QFETCH(bool, clipboardText);
  QFETCH(EditEnabled, expected);

  WindowFixture w;
  // Known text is put in first for every row, whatever an earlier one left behind. The rows that
  // need an empty clipboard clear it after the steps, so the items must notice the change.
  QGuiApplication::clipboard()->setText(QStringLiteral("from the clipboard"));
  QWidget* focus = focusedField(w, field);
  QVERIFY(focus);
  for (QChar step : steps) {
    if (step == u't') QTest::keyClicks(focus, "abc");
    if (step == u'u') QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    if (step == u's') QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    if (step == u'r') {
      if (auto* line = qobject_cast<QLineEdit*>(focus)) line->setReadOnly(true);
      else static_cast<QPlainTextEdit*>(focus)->setReadOnly(true);
    }
  }
  // Confirms that the keys reached the field, and that one undo takes back all of "abc", which
  // leaves nothing but redo in the "typed and undone" row.
  if (steps.contains(u't')) QCOMPARE(fieldText(focus), steps.contains(u'u') ? QString() : QStringLiteral("abc"));
  if (!clipboardText) QGuiApplication::clipboard()->clear();
  // A failed comparison leaves just this lambda and not the test, so currentTestFailed is asked
  // after each use.
  auto expectEnabled = [&] {
    QCOMPARE(w.window->command(QStringLiteral("Undo"))->isEnabled(), expected.undo);
    QCOMPARE(w.window->command(QStringLiteral("Redo"))->isEnabled(), expected.redo);
    QCOMPARE(w.window->command(QStringLiteral("Cut"))->isEnabled(), expected.cut);
    QCOMPARE(w.window->command(QStringLiteral("Copy"))->isEnabled(), expected.copy);
    QCOMPARE(w.window->command(QStringLiteral("Paste"))->isEnabled(), expected.paste);
    QCOMPARE(w.window->command(QStringLiteral("Select All"))->isEnabled(), expected.selectAll);
  };
  // The items follow the focus, the edits, the selection and the clipboard as they change...
  if (!steps.contains(u'r')) expectEnabled();
  if (QTest::currentTestFailed()) return;
  // ...and the menu looks again when it opens (a field turned read-only tells nobody).
  for (QAction* menu : w.window->menuBar()->actions())
    if (menu->menu() && menu->text() == u"&Edit") emit menu->menu()->aboutToShow();
  // For the read-only rows this is the first comparison, since the items are brought up to date by
  // the signal sent above. For the others it shows that opening the menu changes nothing.
  expectEnabled();
  if (QTest::currentTestFailed()) return;
  // The batch's own undo is not one of them.
  QVERIFY(w.window->command(QStringLiteral("Undo Last Rename Batch")) != w.window->command(QStringLiteral("Undo")));
  // The sheet is closed through the model, and its editor must be gone before the fixture is
  // destroyed.
  if (field == u"spreadsheet text") {
    w.model->setShowMappingEditor(false);
    QTRY_VERIFY(!w.window->findChild<SpreadsheetEditor*>());
  }
}

void MainWindowTest::editCommandsActOnTheFocusedField() {
  WindowFixture w;
  // Emptied first, so that the "draft" found there later can only have come from Cut.
  QGuiApplication::clipboard()->clear();
  auto* field = qobject_cast<QLineEdit*>(focusedField(w, QStringLiteral("rules field")));
  QVERIFY(field);
  // Triggering a disabled action does nothing, so the enabled state is checked first and a failure
  // names the command.
  auto command = [&](const char* title) {
    QAction* action = w.window->command(QString::fromLatin1(title));
    QVERIFY2(action->isEnabled(), title);
    action->trigger();
  };
  QTest::keyClicks(field, "draft");
  command("Select All");
  QCOMPARE(field->selectedText(), QStringLiteral("draft"));
  command("Cut");
  QCOMPARE(field->text(), QString());
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("draft"));
  // The cut left no selection, so the command has to switch itself off again.
  QVERIFY(!w.window->command(QStringLiteral("Cut"))->isEnabled());
  // Opened from the keyboard, the menu bar takes the keys; the items still act on the field.
  QTest::keyClick(w.window->windowHandle(), Qt::Key_E, Qt::AltModifier);
  QTRY_VERIFY(QApplication::activePopupWidget());
  // The focus is now on the menu bar and not on the field, so Paste works only if the commands
  // keep hold of the field that had the focus before.
  QCOMPARE(QApplication::focusWidget(), w.window->menuBar());
  command("Paste");
  QCOMPARE(field->text(), QStringLiteral("draft"));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  QTRY_VERIFY(!QApplication::activePopupWidget());
  // The first Escape closes the menu. The menu bar may still hold the keyboard after that, and a
  // second one then gives it back to the field.
  if (QApplication::focusWidget() == w.window->menuBar()) QTest::keyClick(w.window->menuBar(), Qt::Key_Escape);
  QTRY_COMPARE(QApplication::focusWidget(), field);
  command("Paste");
  // The caret stands after the first pasted text, so the second paste is appended. Undo then takes
  // back that paste alone, and Redo restores it.
  QCOMPARE(field->text(), QStringLiteral("draftdraft"));
  command("Undo");
  QCOMPARE(field->text(), QStringLiteral("draft"));
  command("Redo");
  QCOMPARE(field->text(), QStringLiteral("draftdraft"));
  // The edits reach the model as typing does.
  QCOMPARE(w.model->rules().baseName, "draftdraft");
}

void MainWindowTest::editMenuFromTheKeyboardSeesTheSelection_data() {
  QTest::addColumn<QString>("opening");
  QTest::newRow("the menu's mnemonic") << "alt+e";
  QTest::newRow("Alt alone, then the arrows and Return") << "alt";
}

void MainWindowTest::editMenuFromTheKeyboardSeesTheSelection() {
  QFETCH(QString, opening);
  WindowFixture w;
  QGuiApplication::clipboard()->clear();
  QWidget* focus = focusedField(w, QStringLiteral("rules field"));
  QVERIFY(focus);
  QTest::keyClicks(focus, "keep");
  QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
  QWindow* window = focus->window()->windowHandle();
  QMenuBar* bar = w.window->menuBar();
  // The menu bar takes the keys from the field, which keeps its selection for the menu.
  if (opening == u"alt+e") {
    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
  } else {
    QTest::keyClick(window, Qt::Key_Alt, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), bar);
    QTest::keyClick(bar, Qt::Key_Right);  // File → Edit
    QTest::keyClick(bar, Qt::Key_Return);
  }
  QTRY_VERIFY(QApplication::activePopupWidget());
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  QVERIFY(menu);
  QCOMPARE(menu->title(), QStringLiteral("&Edit"));
  QVERIFY(w.window->command(QStringLiteral("Cut"))->isEnabled());
  QVERIFY(w.window->command(QStringLiteral("Copy"))->isEnabled());
  w.window->command(QStringLiteral("Copy"))->trigger();
  QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  QTRY_VERIFY(!QApplication::activePopupWidget());
  if (QApplication::focusWidget() == bar) QTest::keyClick(bar, Qt::Key_Escape);
  QTRY_COMPARE(QApplication::focusWidget(), focus);
  // Back in the field, the selection is still there to act on.
  QVERIFY(w.window->command(QStringLiteral("Cut"))->isEnabled());
  QCOMPARE(fieldText(focus), QStringLiteral("keep"));
}

// Supplies main with a QApplication and runs the private slots. The class is declared in this
// source file, so its generated moc code has to be included below it.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
