// The Qt side of the platform services: real dialogs on the offscreen platform, real settings
// files, the real environment.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/qt_platform.h"
#include "temp_dir.h"

using namespace velotrim;
using namespace velotrim::platform;

// Runs the Qt-backed panels, settings, paths, environment and URL conversions for real instead of
// through fakes. A panel call blocks until its dialog closes, so each panel test queues its answer
// with whenDialogShown first and runs the panel second. The answer then executes inside the
// panel's own event loop and hands back what it saw through captured locals. Environment variables
// belong to the whole process, so a test that changes one sets it back, removes it or works in a
// child process.
class QtPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void openPanelShowsItsTexts();
  void severalFoldersCanBeChosen();
  void cancelledPanels();
  void savePanelProposesTheName();
  void userDefaults();
  void systemPaths();
  void applicationSupportFailureSaysWhy_data();
  void applicationSupportFailureSaysWhy();
  void environment();
  void urls();
};

namespace {
// Runs `answer` on the dialog once it is up; a dialog it leaves open (a failed check) is closed.
void whenDialogShown(std::function<void(QFileDialog&)> answer) {
  // A zero timer fires on the next pass of an event loop, which is the one the panel call starts.
  // The answer is copied into the lambda because this function has returned by then.
  QTimer::singleShot(0, [answer] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Hidden file dialogs are passed over, so only the one now waiting for an answer is used.
      if (auto dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
        answer(*dialog);
        if (dialog->isVisible()) dialog->reject();
        return;
      }
    }
    // Records the failure and leaves only the lambda, not the test function that queued it.
    QFAIL("no dialog is shown");
  });
}
}  // namespace

void QtPlatformTest::openPanelShowsItsTexts() {
  testing::TempDir dir;
  dir.write("docs/a.txt");
  QtPanels panels;
  OpenPanel panel;
  panel.title = QStringLiteral("Allow access to docs");
  panel.prompt = QStringLiteral("Allow this folder");
  panel.message = QStringLiteral("Velotrim needs this exact folder.");
  panel.canChooseFiles = false;
  panel.canChooseDirectories = true;
  panel.directory = dir.folderUrl("docs");
  // Filled while the dialog is open and compared after the panel has returned, when a failed check
  // can end the test itself.
  QString title, accept, message, startedIn;
  whenDialogShown([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    accept = dialog.labelText(QFileDialog::Accept);
    auto label = dialog.findChild<QLabel*>(QStringLiteral("panelMessage"));
    // A missing label gives an empty text, which fails the comparison below instead of crashing
    // here.
    message = label ? label->text() : QString();
    startedIn = dialog.directory().absolutePath();
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
  });
  const auto chosen = panels.runOpenPanel(panel);
  QCOMPARE(title, panel.title);
  QCOMPARE(accept, panel.prompt);
  QCOMPARE(message, panel.message);
  QCOMPARE(startedIn, QString::fromStdString(dir.path("docs")));
  QVERIFY(chosen.has_value());
  QCOMPARE(chosen->size(), size_t(1));
  // Nothing was selected in the dialog, so accepting it chooses the folder it started in.
  QCOMPARE(chosen->front().path(), dir.path("docs"));
  QVERIFY(chosen->front().isDirectory());
}

void QtPlatformTest::severalFoldersCanBeChosen() {
  testing::TempDir dir;
  dir.mkdir("one");
  dir.mkdir("two");
  QtPanels panels;
  OpenPanel panel;
  panel.canChooseFiles = false;
  panel.canChooseDirectories = true;
  panel.allowsMultipleSelection = true;
  panel.directory = dir.folderUrl();
  whenDialogShown([&](QFileDialog& dialog) {
    // This is the object name inside Qt's own file dialog, so the test depends on that dialog
    // being used and not a native one.
    auto view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The folder's listing arrives in the background.
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
    // Selects only what is already listed, which is why both folders must have arrived first.
    view->selectAll();
    static_cast<QDialog&>(dialog).accept();
  });
  const auto chosen = panels.runOpenPanel(panel);
  QVERIFY(chosen.has_value());
  QCOMPARE(chosen->size(), size_t(2));
  std::vector<std::string> paths{chosen->at(0).path(), chosen->at(1).path()};
  // Sorted because the order in which the dialog returns the folders is not part of what is
  // tested.
  std::sort(paths.begin(), paths.end());
  QCOMPARE(paths[0], dir.path("one"));
  QCOMPARE(paths[1], dir.path("two"));
  QVERIFY(chosen->at(0).isDirectory() && chosen->at(1).isDirectory());
}

void QtPlatformTest::cancelledPanels() {
  QtPanels panels;
  whenDialogShown([](QFileDialog& dialog) { dialog.reject(); });
  // Cancelling gives no value at all, which differs from an empty list of choices.
  QCOMPARE(panels.runOpenPanel(OpenPanel{}), std::nullopt);
  // Each queued answer serves one dialog, so the second panel needs its own.
  whenDialogShown([](QFileDialog& dialog) { dialog.reject(); });
  QCOMPARE(panels.runSavePanel(SavePanel{}), std::nullopt);
}

void QtPlatformTest::savePanelProposesTheName() {
  testing::TempDir dir;
  QtPanels panels;
  SavePanel panel;
  panel.title = QStringLiteral("Export draft preview");
  panel.nameFieldValue = QStringLiteral("Velotrim-draft-preview.html");
  panel.nameFilters = {QStringLiteral("HTML document (*.html *.htm)")};
  QString title;
  whenDialogShown([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    // The panel was given no folder, so the dialog is moved into the temporary one. The proposed
    // name has to survive the move, since nothing is typed before accepting.
    dialog.setDirectory(QString::fromStdString(dir.path()));
    static_cast<QDialog&>(dialog).accept();
  });
  const auto chosen = panels.runSavePanel(panel);
  QCOMPARE(title, panel.title);
  QVERIFY(chosen.has_value());
  QCOMPARE(chosen->path(), dir.path("Velotrim-draft-preview.html"));
}

void QtPlatformTest::userDefaults() {
  testing::TempDir dir;
  const QString file = QString::fromStdString(dir.path("settings.ini"));
  {
    QtUserDefaults defaults(file);
    // A key that was never written gives no value for data and false for a flag.
    QCOMPARE(defaults.data(savedRecipesKey), std::nullopt);
    QVERIFY(!defaults.boolValue(hasSeenTutorialKey));
    // The explicit length keeps the zero byte: twelve characters of JSON, the newline and the zero
    // make 14. Without it the array would end before the zero.
    defaults.setData(savedRecipesKey, QByteArray("[{\"a\":\"\\/\"}]\n\0x", 14));
    defaults.setBool(hasSeenTutorialKey, true);
  }
  // The first object is gone by now, so the values must have outlived it under the same file name.
  QtUserDefaults reopened(file);
  QCOMPARE(reopened.data(savedRecipesKey), QByteArray("[{\"a\":\"\\/\"}]\n\0x", 14));
  QVERIFY(reopened.boolValue(hasSeenTutorialKey));
}

void QtPlatformTest::systemPaths() {
  testing::TempDir dir;
  const QByteArray before = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path("missing/data")));
  QtSystemPaths paths;
  const Url support = paths.applicationSupportDirectory();
  // Set back before the first comparison, because a failed one returns at once and would leave the
  // changed value to later tests.
  qputenv("XDG_DATA_HOME", before);
  // Neither "missing" nor "data" existed, so the lookup has to create the parents too. The result
  // is the data folder itself, with no application name added.
  QCOMPARE(support.path(), dir.path("missing/data"));
  QVERIFY(support.isDirectory());
  QVERIFY(testing::exists(dir.path("missing/data")));
  QCOMPARE(QString::fromStdString(paths.temporaryDirectory().path()), QDir::tempPath());
  QtSecurityScope scope;
  // False is the normal answer here even for a folder that exists and was just created.
  QVERIFY(!scope.startAccessing(support));
}

// The message names the folder at which creation stopped, not always the last one: for
// "blocker/share/data" it is "blocker", because a file is in the way there.
void QtPlatformTest::applicationSupportFailureSaysWhy_data() {
  QTest::addColumn<QString>("dataHome");  // XDG_DATA_HOME, inside the temporary folder
  QTest::addColumn<QString>("expected");
  QTest::newRow("not a folder/the data folder is a file")
      << "data" << QStringLiteral("The folder “data” could not be created: Not a directory.");
  QTest::newRow("not a folder/a parent is a file")
      << "blocker/share/data" << QStringLiteral("The folder “blocker” could not be created: Not a directory.");
  QTest::newRow("no permission/the parent is read-only")
      << "locked/data" << QStringLiteral("The folder “data” could not be created: Permission denied.");
}

void QtPlatformTest::applicationSupportFailureSaysWhy() {
  QFETCH(QString, dataHome);
  QFETCH(QString, expected);
  testing::TempDir dir;
  // All the obstacles are set up for every row; dataHome picks the one that is met.
  dir.write("data");
  dir.write("blocker");
  ::chmod(dir.mkdir("locked").c_str(), 0555);
  testing::allowUnprivilegedAccess(dir);
  // Unprivileged, so that the read-only folder refuses; the child reports by its exit status.
  const int status = testing::runUnprivileged([&] {
    // Set inside the child, so the test process keeps its own value.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path(dataHome.toStdString())));
    try {
      QtSystemPaths().applicationSupportDirectory();
      std::fprintf(stderr, "no failure\n");
      // The exit statuses differ by cause: 1 when nothing was thrown, 2 when the text was wrong,
      // with the actual text on the error stream.
      return 1;
    } catch (const Error& error) {
      if (QString::fromStdString(error.localizedDescription()) == expected) return 0;
      std::fprintf(stderr, "description: %s\n", error.localizedDescription().c_str());
      return 2;
    }
  });
  QCOMPARE(status, 0);
}

void QtPlatformTest::environment() {
  QtProcessEnvironment environment;
  qputenv("VELOTRIM_TEST_VARIABLE", "");
  // A variable set to nothing still has a value, the empty string; only an unset one gives no
  // value.
  QCOMPARE(environment.variable("VELOTRIM_TEST_VARIABLE"), QString());
  qunsetenv("VELOTRIM_TEST_VARIABLE");
  QCOMPARE(environment.variable("VELOTRIM_TEST_VARIABLE"), std::nullopt);
  QCOMPARE(environment.arguments(), QCoreApplication::arguments());
}

void QtPlatformTest::urls() {
  // The trailing slash marks a folder even though the second argument is false, and it is dropped
  // from the path.
  QVERIFY(fromQUrl(QUrl::fromLocalFile("/tmp/x/"), false).isDirectory());
  QCOMPARE(fromQUrl(QUrl::fromLocalFile("/tmp/x/"), false).path(), std::string("/tmp/x"));
  QVERIFY(!fromQUrl(QUrl::fromLocalFile("/tmp/x.txt"), false).isDirectory());
  QVERIFY(!fromQUrl(QUrl("https://example.com/a"), false).isFileURL());
  // The space goes through as a plain character, with no percent encoding in the path.
  QCOMPARE(toQUrl(Url::file("/tmp/a b.txt")), QUrl::fromLocalFile("/tmp/a b.txt"));
}

QTEST_MAIN(QtPlatformTest)
#include "qt_platform_test.moc"
