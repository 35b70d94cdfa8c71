// The sidebar, the save-recipe sheet, the Windows check control, the error alert and the Help
// menu, on the real window.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "ui/popover.h"
#include "ui/sidebar.h"
#include "ui/windows_check_control.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Each slot builds its own WindowFixture and finds controls by object name. Results that arrive
// through the event loop are polled with the QTRY macros, while a plain QVERIFY or QCOMPARE marks
// what must already hold at that point.
class SidebarAndSheetsTest : public QObject {
  Q_OBJECT

 private slots:
  void saveRecipeSheet();
  void deleteSelectedRecipe();
  void windowsCheck();
  void errorAlertShowsMessageVerbatim();
  void helpMenuOpensPages();
};

void SidebarAndSheetsTest::saveRecipeSheet() {
  WindowFixture w;
  QVERIFY(w.find<QLabel>("savedRecipesHint")->isVisible());
  QVERIFY(w.find<NavRow>("startFresh")->selected());
  w.find<QAbstractButton>("addRecipe")->click();
  QVERIFY(w.model->showSaveRecipe());
  QDialog* sheet = nullptr;
  // The assignment sits inside the condition so that each retry asks for the sheet again; when the
  // wait ends, `sheet` holds the dialog that was found.
  QTRY_VERIFY((sheet = w.window->contentView()->saveRecipeSheet()) != nullptr);
  auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("recipeName"));
  auto* save = sheet->findChild<QAbstractButton*>(QStringLiteral("saveRecipeSave"));
  QTRY_VERIFY(name->hasFocus());

  // Only spaces: "Save recipe" stays disabled and Return in the field leaves the sheet open.
  QTest::keyClicks(name, QStringLiteral("   "));
  // The model receives the three spaces untrimmed, so the disabled button has to come from a check
  // of the content, not from an empty field.
  QCOMPARE(w.model->recipeName(), QStringLiteral("   "));
  QVERIFY(!save->isEnabled());
  QTest::keyClick(name, Qt::Key_Return);
  QVERIFY(w.model->showSaveRecipe());
  QVERIFY(w.model->savedRecipes().empty());

  // keyClicks types at the caret, so without this the name would become three spaces followed by
  // "Invoices".
  name->clear();
  QTest::keyClicks(name, QStringLiteral("Invoices"));
  QVERIFY(save->isEnabled());
  save->click();
  // The model's flag drops within the click, but the dialog goes away later, which is why only the
  // next check waits.
  QVERIFY(!w.model->showSaveRecipe());
  QTRY_VERIFY(w.window->contentView()->saveRecipeSheet() == nullptr);
  QCOMPARE(w.model->savedRecipes().size(), size_t(1));
  QVERIFY(!w.find<QLabel>("savedRecipesHint")->isVisible());
  auto* row = w.find<NavRow>("savedRecipe");
  QCOMPARE(row->text(), QStringLiteral("Invoices"));
  QVERIFY(row->selected());
  QVERIFY(!w.find<NavRow>("startFresh")->selected());
}

void SidebarAndSheetsTest::deleteSelectedRecipe() {
  WindowFixture w;
  w.model->setRecipeName(QStringLiteral("Keep me"));
  w.model->saveRecipe();
  // findChild returns null until the row exists, which lets the wait poll for it.
  QTRY_VERIFY(w.window->findChild<NavRow*>(QStringLiteral("savedRecipe")) != nullptr);
  auto* remove = w.window->findChild<QAction*>(QStringLiteral("deleteRecipe"));
  QVERIFY(remove);
  remove->trigger();
  QVERIFY(w.model->savedRecipes().empty());
  // The row goes away after the menu's click has finished.
  QTRY_VERIFY(w.window->findChild<NavRow*>(QStringLiteral("savedRecipe")) == nullptr);
  QVERIFY(w.find<QLabel>("savedRecipesHint")->isVisible());
}

void SidebarAndSheetsTest::windowsCheck() {
  WindowFixture w;
  w.addFolder("docs", {"con.txt"});
  auto* control = w.window->findChild<WindowsCheckControl*>();
  control->checkBox()->click();
  // The click switches the setting and starts a preview in the same call. The conflict count is
  // read only after that preview has finished.
  QVERIFY(w.model->checkWindows());
  QVERIFY(w.model->previewing());
  QTRY_VERIFY(!w.model->previewing());
  // "con" is a Windows device name.
  QCOMPARE(w.model->conflicts(), 1);

  auto* info = control->findChild<QAbstractButton*>(QStringLiteral("windowsCheckInfo"));
  QCOMPARE(info->accessibleName(), QStringLiteral("About Windows filename checks"));
  info->click();
  QVERIFY(control->showHelp());
  QTRY_VERIFY(control->helpPopover() && control->helpPopover()->isVisible());
  QVERIFY(control->helpPopover()->width() == 280);
  // Hiding the popover directly, without another click on the button, must clear the flag too;
  // otherwise the two would disagree.
  control->helpPopover()->hide();
  QVERIFY(!control->showHelp());

  // Disabled with its inspector while the model is busy.
  AppModelTesting::setBusy(*w.model, true);
  QVERIFY(!control->checkBox()->isEnabled());
  QVERIFY(!info->isEnabled());
  AppModelTesting::setBusy(*w.model, false);
  QVERIFY(control->checkBox()->isEnabled());
}

void SidebarAndSheetsTest::errorAlertShowsMessageVerbatim() {
  WindowFixture w;
  // Tags, "%1" and "%@" would each change if the message were rendered as rich text or used as a
  // format string.
  const QString message = QStringLiteral("<b>%1</b> could not be renamed: %@ failed.");
  w.model->setError(message);
  QMessageBox* alert = nullptr;
  QTRY_VERIFY((alert = visibleAlert("errorAlert")) != nullptr);
  QCOMPARE(alert->text(), QStringLiteral("Velotrim needs your attention"));
  QCOMPARE(alert->informativeText(), message);
  // informativeText() returns the string as it was set, however it is drawn. A label left on
  // Qt::AutoText would still render the tags as bold, so the labels' formats are checked as well.
  for (QLabel* label : alert->findChildren<QLabel*>()) QCOMPARE(label->textFormat(), Qt::PlainText);
  alert->findChild<QAbstractButton*>(QStringLiteral("errorOK"))->click();
  QTRY_COMPARE(w.model->error(), std::nullopt);
}

void SidebarAndSheetsTest::helpMenuOpensPages() {
  WindowFixture w;
  const std::pair<const char*, const char*> pages[] = {{"Velotrim User Guide", "/guide"},
                                                        {"Velotrim Website", ""},
                                                        {"Release Notes", "/releases"},
                                                        {"Privacy & Support", "/privacy"}};
  // Trailing slashes are cut because the paths bring their own; the empty path then stands for the
  // bare base address.
  QString base = QStringLiteral(VELOTRIM_WEB_BASE);
  while (base.endsWith(u'/')) base.chop(1);
  for (const auto& [title, path] : pages) {
    w.window->command(QString::fromUtf8(title))->trigger();
    QCOMPARE(w.f.fakes.urlOpener->opened.back(), QUrl(base + QString::fromLatin1(path)));
  }
  // Four commands must have opened four pages in total, so a command that opened two would show
  // here. The count comes before "showJournal" adds another entry.
  QCOMPARE(w.f.fakes.urlOpener->opened.size(), size_t(4));

  // "Show journal" opens the engine's folder.
  w.find<QAbstractButton>("showJournal")->click();
  QCOMPARE(w.f.fakes.urlOpener->opened.back().toLocalFile(),
           QString::fromStdString(w.model->engine()->directory().path()));
}

QTEST_MAIN(SidebarAndSheetsTest)
#include "sidebar_and_sheets_test.moc"
