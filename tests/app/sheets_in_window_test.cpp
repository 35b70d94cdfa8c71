// The spreadsheet editor and the tutorial as the main window presents them: opened from the
// model's flags, closed by their own buttons, and gone afterwards; and what opens by itself while
// the window is being shown opens over it, with the keys.

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <vector>

#include "model_fixture.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "ui/content_view.h"
#include "ui/mapping_text_editor.h"
#include "ui/shortcuts.h"
#include "ui/spreadsheet_editor.h"
#include "ui/tutorial_view.h"

using namespace velotrim;
using velotrim::testing::ModelFixture;

namespace {

// Notes, for every dialog shown, whether the window it belongs to was on screen at that moment.
class DialogShowWatch : public QObject {
 public:
  DialogShowWatch() { qApp->installEventFilter(this); }
  ~DialogShowWatch() override { qApp->removeEventFilter(this); }
  std::vector<bool> parentExposed;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
        const QWidget* parent = dialog->parentWidget();
        parentExposed.push_back(parent && parent->windowHandle() && parent->windowHandle()->isExposed());
      }
    return false;
  }
};

// Key presses as the keyboard sends them: to the window that has the focus.
void pressKey(Qt::Key key) {
  QWindow* focus = QGuiApplication::focusWindow();
  QVERIFY(focus);
  QTest::keyClick(focus, key);
}

}  // namespace

class SheetsInWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void openedAtStartOverTheWindow_data() {
    QTest::addColumn<bool>("startUpFails");
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QList<int>>("keys");     // pressed in turn; the dialog closes on the last one
    QTest::addColumn<QString>("message");     // the alert's text, if any
    QTest::newRow("first launch/tutorial")
        << false << "tutorialView" << QList<int>{Qt::Key_Return, Qt::Key_Escape} << QString();
    QTest::newRow("start-up error/alert")
        << true << "errorAlert" << QList<int>{Qt::Key_Return}
        << QStringLiteral("Velotrim cannot start safely: The folder “data” could not be created: Not a directory.");
  }

  void openedAtStartOverTheWindow() {
    QFETCH(bool, startUpFails);
    QFETCH(QString, dialogName);
    QFETCH(QList<int>, keys);
    QFETCH(QString, message);

    // No settings yet; on failure the real application-support lookup meets a file named "data".
    ModelFixture fixture;
    platform::Platform services = fixture.fakes.platform();
    std::optional<Url> directory = fixture.journal();
    if (startUpFails) {
      fixture.dir.write("data");
      qputenv("XDG_DATA_HOME", QByteArray::fromStdString(fixture.dir.path("data")));
      services.paths = std::make_shared<platform::QtSystemPaths>();
      directory.reset();
    }
    AppModel model(directory, fixture.defaults, services);
    if (startUpFails) qunsetenv("XDG_DATA_HOME");
    AppDelegate delegate;
    MainWindow window(model, delegate);
    DialogShowWatch watch;
    window.show();

    QPointer<QDialog> dialog;
    QTRY_VERIFY((dialog = window.findChild<QDialog*>(dialogName)) && dialog->isVisible());
    QCOMPARE(watch.parentExposed, std::vector<bool>{true});
    QCOMPARE(dialog->windowHandle()->transientParent(), window.windowHandle());
    QVERIFY(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);
    const QPoint offset = dialog->geometry().center() - window.geometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
    QTRY_COMPARE(QApplication::activeWindow(), dialog.data());
    QCOMPARE(QGuiApplication::focusWindow(), dialog->windowHandle());
    if (auto* alert = qobject_cast<QMessageBox*>(dialog.data())) QCOMPARE(alert->informativeText(), message);

    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
      pressKey(Qt::Key(keys[i]));
      QVERIFY(dialog && dialog->isVisible());
      // Return reached the tutorial: it moved on.
      if (auto* tutorial = qobject_cast<TutorialView*>(dialog.data()))
        QCOMPARE(tutorial->step(), TutorialView::Step::preview);
    }
    pressKey(Qt::Key(keys.back()));
    QTRY_VERIFY(!dialog);
    QVERIFY(!model.showTutorial());
    QVERIFY(!model.error());

    // The window takes the keys and the clicks again.
    QTRY_COMPARE(QGuiApplication::focusWindow(), window.windowHandle());
    auto* addFiles = window.findChild<QWidget*>(QStringLiteral("headerAddFiles"));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, addFiles->mapTo(&window, addFiles->rect().center()));
    QTRY_COMPARE(fixture.fakes.panels->openRequests.size(), size_t(1));
    QTest::keySequence(window.windowHandle(), Shortcuts::editSpreadsheet);
    QTRY_VERIFY(model.showMappingEditor());
    QTRY_VERIFY(window.contentView()->mappingEditorSheet() && window.contentView()->mappingEditorSheet()->isVisible());
    model.setShowMappingEditor(false);
    QTRY_VERIFY(!window.contentView()->mappingEditorSheet());
  }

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
