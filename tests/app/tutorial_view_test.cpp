/*
 * Drives the tutorial window with simulated clicks and keys and reads the result back from its
 * labels, buttons and step. One action button carries the user through welcome, preview, undo and
 * finish, and its text and effect change with the state. From the preview it opens a confirmation
 * first, and on the undo page it first undoes and then continues, so the tests have to click in
 * that order. Each test builds its own Tour, so no state passes from one to the next.
 */
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "model_fixture.h"
#include "ui/sheet_parts.h"
#include "ui/tutorial_view.h"
#include "web_pages.h"

using namespace velotrim;
using velotrim::testing::ModelFixture;
using Step = TutorialView::Step;

namespace {

// Looks a widget up by type and object name. A missing one ends the whole test program through
// qFatal, so callers can use the result without a null check.
template <typename T>
T* child(QWidget& parent, const QString& name) {
  T* found = parent.findChild<T*>(name);
  if (!found) qFatal("no widget %s", qPrintable(name));
  return found;
}

// The tutorial over a model that presented it, as the main window shows it.
struct Tour {
  // The order of these members matters: the view refers to the model, which the fixture made, and
  // destruction runs in reverse, so the view goes first.
  ModelFixture fixture;
  std::unique_ptr<AppModel> model = fixture.make();
  std::unique_ptr<TutorialView> view;

  Tour() {
    model->presentTutorial();
    view = std::make_unique<TutorialView>(*model);
    view->show();
  }

  QPushButton* action() { return child<QPushButton>(*view, "actionButton"); }
  QPushButton* back() { return child<QPushButton>(*view, "backButton"); }
  // The progress is read from its accessible name, which is the text a screen reader gets.
  QString progress() { return child<QWidget>(*view, "tutorialProgress")->accessibleName(); }
  QString status() { return child<SymbolLabel>(*view, "practiceStatus")->text(); }
  QStringList proposed() {
    QStringList names;
    for (int i = 0; i < 3; ++i) names << child<QLabel>(*view, QString("proposedName%1").arg(i))->text();
    return names;
  }
  // Works on the undo page in both states: the labels hold the new names after a rename and the
  // original names after the undo.
  QStringList undoNames() {
    QStringList names;
    for (int i = 0; i < 3; ++i) names << child<SymbolLabel>(*view, QString("undoName%1").arg(i))->text();
    return names;
  }
  QString undoSymbol() { return child<SymbolLabel>(*view, "undoName0")->symbol(); }
  QString undoTitle() { return child<QLabel>(*view, "undoTitle")->text(); }
  bool pageShown(const char* name) { return child<QWidget>(*view, name)->isVisible(); }

  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Answers the practice confirmation with one of its buttons.
  void answerAlert(const char* button) {
    QMessageBox* alert = nullptr;
    // The alert may appear after the click has returned, so the lookup is repeated while events
    // are processed. On failure these macros return from this helper, which is why it is void; the
    // calling test still runs on.
    QTRY_VERIFY((alert = view->findChild<QMessageBox*>("sampleRenameAlert")) && alert->isVisible());
    QCOMPARE(alert->text(), "Rename these 3 sample files?");
    QCOMPARE(alert->informativeText(),
             "This practice changes sample names on screen only. For your own files, the "
             "confirmation applies the names in their current folders. Contents and extensions "
             "stay the same.");
    QTest::mouseClick(child<QPushButton>(*alert, button), Qt::LeftButton);
    // Waits until the alert has gone, so that callers can check the resulting step straight away.
    QTRY_VERIFY(!alert->isVisible());
  }
  // Expects the welcome page: the first click goes to the preview, the second opens the
  // confirmation.
  void toUndoPage() {
    click(action());
    click(action());
    answerAlert("alertRenameButton");
  }
  bool seen() { return model->defaults().boolValue(platform::hasSeenTutorialKey); }
};

const QStringList kStudio{"studio-north-001.pdf", "studio-north-002.jpg", "studio-north-003.png"};
const QStringList kOriginals{"Brand deck v7.pdf", "IMG_8492.jpg", "Logo Final FINAL.png"};

}  // namespace

class TutorialViewTest : public QObject {
  Q_OBJECT

 private slots:
  void welcomePageAndReturn() {
    Tour tour;
    QCOMPARE(tour.view->size(), QSize(640, 500));
    QVERIFY(tour.pageShown("welcomePage"));
    QCOMPARE(tour.progress(), "Tutorial step 1 of 4");
    QVERIFY(!tour.back()->isVisible());
    QCOMPARE(tour.action()->text(), "Try sample files");
    // The key goes to the window and not to the button, which shows that Return triggers the
    // action wherever the focus is.
    QTest::keyClick(tour.view.get(), Qt::Key_Return);
    QCOMPARE(tour.view->step(), Step::preview);
    QVERIFY(tour.pageShown("previewPage"));
    QCOMPARE(tour.progress(), "Tutorial step 2 of 4");
  }

  void pageTitlesAreAnnouncedAsHeadings() {
    Tour tour;
    QStringList headings;
    // findChildren also returns the titles of pages that are hidden at the moment, so one pass
    // covers all four pages.
    for (HeadingLabel* title : tour.view->findChildren<HeadingLabel*>()) {
      QAccessibleInterface* access = QAccessible::queryAccessibleInterface(title);
      QVERIFY(access);
      QCOMPARE(access->role(), QAccessible::Heading);
      headings << access->text(QAccessible::Name);
    }
    QVERIFY(headings.contains("Your first rename, without the worry."));
    QVERIFY(headings.contains("Ready for your own files."));
    QCOMPARE(headings.size(), 4);
  }

  void previewFollowsTheMethodAndTheProjectName() {
    Tour tour;
    tour.click(tour.action());
    QCOMPARE(tour.proposed(), kStudio);
    QCOMPARE(tour.status(), "3 ready · extensions stay the same");
    QCOMPARE(tour.action()->text(), "Rename sample files");

    auto* name = child<QLineEdit>(*tour.view, "projectNameField");
    QCOMPARE(name->placeholderText(), "Studio North");
    // With the old text selected, typing replaces it; otherwise "Acme" would be added to the name
    // already there.
    name->selectAll();
    QTest::keyClicks(name, "Acme");
    QCOMPARE(tour.proposed(), (QStringList{"acme-001.pdf", "acme-002.jpg", "acme-003.png"}));

    name->clear();
    QCOMPARE(tour.status(), "Enter a project name to try this recipe.");
    QVERIFY(!tour.action()->isEnabled());
    // Return must not get round the disabled button: no confirmation may be created.
    QTest::keyClick(tour.view.get(), Qt::Key_Return);
    QVERIFY(!tour.view->findChild<QMessageBox*>("sampleRenameAlert"));

    // The project name is still empty here, but the spreadsheet method does not use it, so the
    // problem disappears and the button is enabled again.
    tour.click(child<QPushButton>(*tour.view, "methodSpreadsheetButton"));
    QVERIFY(tour.action()->isEnabled());
    QCOMPARE(tour.proposed(), (QStringList{"north-deck.pdf", "north-photo.jpg", "north-logo.png"}));
    // Counted in UTF-8 bytes to match the size of the sample text in the practice state, which
    // shows that the label has the whole of it.
    QCOMPARE(child<QLabel>(*tour.view, "sampleSpreadsheet")->text().toUtf8().size(), 115);
  }

  void cancelKeepsThePreviewAndRenameOpensTheUndoPage() {
    Tour tour;
    tour.click(tour.action());
    tour.click(tour.action());
    tour.answerAlert("alertCancelButton");
    QCOMPARE(tour.view->step(), Step::preview);
    // Cancelling must leave the practice unrenamed, so that the same button can ask again below.
    QVERIFY(!tour.view->practice().renamed());

    tour.click(tour.action());
    tour.answerAlert("alertRenameButton");
    QCOMPARE(tour.view->step(), Step::undo);
    QCOMPARE(tour.undoTitle(), "A fresh set of names.");
    QCOMPARE(tour.undoNames(), kStudio);
    QCOMPARE(tour.undoSymbol(), "checkmark.circle.fill");
    QCOMPARE(tour.action()->text(), "Undo sample rename");
  }

  void undoThenContinueThenBack() {
    Tour tour;
    tour.toUndoPage();
    tour.click(tour.action());  // "Undo sample rename"
    // The undo stays on this page to show the restored names; it takes a second click to move on.
    QCOMPARE(tour.view->step(), Step::undo);
    QCOMPARE(tour.undoTitle(), "Back to the originals.");
    QCOMPARE(tour.undoNames(), kOriginals);
    QCOMPARE(tour.undoSymbol(), "arrow.uturn.backward.circle");
    QCOMPARE(tour.action()->text(), "Continue");

    tour.click(tour.action());
    QCOMPARE(tour.view->step(), Step::finish);
    QCOMPARE(tour.progress(), "Tutorial step 4 of 4");
    QCOMPARE(tour.action()->text(), "Start using Velotrim");

    // Going back from the last page keeps the undone state, so the page offers "Continue" and not
    // a second undo.
    tour.click(tour.back());
    QCOMPARE(tour.view->step(), Step::undo);
    QCOMPARE(tour.undoTitle(), "Back to the originals.");
    QCOMPARE(tour.action()->text(), "Continue");
  }

  // Back from a page that shows renamed files also takes the rename back, so the preview never
  // appears with a rename already applied.
  void backFromTheRenamedUndoPageUndoesTheRename() {
    Tour tour;
    tour.toUndoPage();
    tour.click(tour.back());
    QCOMPARE(tour.view->step(), Step::preview);
    QVERIFY(!tour.view->practice().renamed());
    QCOMPARE(tour.action()->text(), "Rename sample files");
    tour.click(tour.back());
    QCOMPARE(tour.view->step(), Step::welcome);
  }

  void everyWayOfClosingFinishesTheTutorial_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("way");
    // Four pages with three ways each give 12 rows. The thirteenth is the action button on the
    // last page, since on earlier pages that button moves on and does not close.
    for (int page = 0; page < 4; ++page) {
      for (const char* way : {"skip", "escape", "close"})
        QTest::addRow("page %d/%s", page + 1, way) << page << QString(way);
    }
    QTest::newRow("page 4/start using") << 3 << "start";
  }

  void everyWayOfClosingFinishesTheTutorial() {
    QFETCH(int, page);
    QFETCH(QString, way);
    Tour tour;
    // Set to the method that the practice does not start with, so that a practice writing its own
    // method into the model would be noticed at the end.
    tour.model->setMode(RenameMode::spreadsheet);
    const RenameRules rules = tour.model->rules();
    QVERIFY(tour.model->showTutorial());
    QVERIFY(!tour.seen());

    // The steps add up: page 3, for example, needs one click to the preview, a confirmed rename,
    // then the undo and the continue.
    if (page >= 1) tour.click(tour.action());
    if (page >= 2) {
      tour.click(tour.action());
      tour.answerAlert("alertRenameButton");
    }
    if (page >= 3) {
      tour.click(tour.action());
      tour.click(tour.action());
    }
    // The cast relies on the values of Step running from 0 to 3 in page order.
    QCOMPARE(static_cast<int>(tour.view->step()), page);

    if (way == "skip")
      tour.click(child<QPushButton>(*tour.view, "skipTutorialButton"));
    else if (way == "escape")
      QTest::keyClick(tour.view.get(), Qt::Key_Escape);
    else if (way == "close")
      tour.view->close();
    else
      tour.click(tour.action());

    QVERIFY(!tour.view->isVisible());
    QVERIFY(tour.seen());
    QVERIFY(!tour.model->showTutorial());
    // The practice touched nothing of the application.
    QCOMPARE(tour.model->mode(), RenameMode::spreadsheet);
    QVERIFY(tour.model->rules() == rules);
    QVERIFY(tour.model->files().empty());
    QCOMPARE(tour.model->undoCount(), 0);
  }

  // The method and the page are changed before closing, so anything carried over into the second
  // view would show.
  void aNewPresentationStartsAfresh() {
    Tour tour;
    tour.click(tour.action());
    tour.click(child<QPushButton>(*tour.view, "methodSpreadsheetButton"));
    tour.view->close();
    tour.model->presentTutorial();
    TutorialView again(*tour.model);
    QCOMPARE(again.step(), Step::welcome);
    QCOMPARE(again.practice().method, RenameMode::rules);
    QCOMPARE(again.practice().projectName, std::string("Studio North"));
  }

  void guideLinkOpensTheUserGuide() {
    Tour tour;
    for (int i = 0; i < 2; ++i) tour.click(tour.action());
    tour.answerAlert("alertRenameButton");
    tour.click(tour.action());
    tour.click(tour.action());
    tour.click(child<QPushButton>(*tour.view, "guideLink"));
    // The fixture's fake opener records the address, so no browser starts. Following the link must
    // also leave the tutorial open.
    QCOMPARE(tour.fixture.fakes.urlOpener->opened.size(), std::size_t{1});
    QCOMPARE(tour.fixture.fakes.urlOpener->opened.front(), QUrl(WebPages::guide()));
    QVERIFY(tour.view->isVisible());
  }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TutorialViewTest)
#include "tutorial_view_test.moc"
