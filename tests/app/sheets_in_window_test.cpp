// The spreadsheet editor and the tutorial as the main window presents them: opened from the
// model's flags, closed by their own buttons, and gone afterwards.

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "model_fixture.h"
#include "ui/content_view.h"
#include "ui/mapping_text_editor.h"
#include "ui/spreadsheet_editor.h"
#include "ui/tutorial_view.h"

using namespace velotrim;
using velotrim::testing::ModelFixture;

class SheetsInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void firstLaunchTutorialClosesForGood() {
    ModelFixture fixture;
    auto model = fixture.make();
    ContentView window(*model);
    window.resize(1000, 680);
    window.show();
    QPointer<TutorialView> tutorial;
    QTRY_VERIFY((tutorial = window.findChild<TutorialView*>()) && tutorial->isVisible());

    QTest::mouseClick(tutorial->findChild<QPushButton*>("skipTutorialButton"), Qt::LeftButton);
    QTRY_VERIFY(!tutorial);
    QVERIFY(!model->showTutorial());
    QVERIFY(model->defaults().boolValue(platform::hasSeenTutorialKey));

    // Presented again from the menu or a link, it starts at the welcome page.
    model->presentTutorial();
    QTRY_VERIFY((tutorial = window.findChild<TutorialView*>()) && tutorial->isVisible());
    QCOMPARE(tutorial->step(), TutorialView::Step::welcome);
    QTest::keyClick(tutorial, Qt::Key_Escape);
    QTRY_VERIFY(!tutorial);
    QVERIFY(!model->showTutorial());
  }

  void editorOpensWithTheCaretAndClosesOnEscape() {
    ModelFixture fixture;
    markTutorialSeen(fixture);
    auto model = fixture.make();
    ContentView window(*model);
    window.resize(1000, 680);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    model->editSpreadsheet();
    QPointer<SpreadsheetEditor> editor;
    QTRY_VERIFY((editor = window.findChild<SpreadsheetEditor*>()) && editor->isVisible());
    QTRY_VERIFY(editor->textEditor()->hasFocus());
    QTest::keyClicks(editor->textEditor(), "a.pdf\tb.pdf");
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");

    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!editor);
    QVERIFY(!model->showMappingEditor());
    QCOMPARE(model->mappingText(), "a.pdf\tb.pdf");

    model->editSpreadsheet();
    QTRY_VERIFY((editor = window.findChild<SpreadsheetEditor*>()) && editor->isVisible());
    QCOMPARE(editor->textEditor()->text(), "a.pdf\tb.pdf");
  }

 private:
  // A model whose user has seen the tutorial, so that it does not open by itself.
  static void markTutorialSeen(ModelFixture& fixture) {
    fixture.defaults->setBool(platform::hasSeenTutorialKey, true);
  }
};

QTEST_MAIN(SheetsInWindowTest)
#include "sheets_in_window_test.moc"
