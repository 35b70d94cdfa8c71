#pragma once

// The real main window over a real app model on a real temporary folder (model_fixture.h), shown
// on the offscreen platform. The tutorial counts as seen unless a test says otherwise.

#include <QAbstractButton>
#include <QMainWindow>
#include <QMessageBox>

#include <memory>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "ui/content_view.h"

namespace velotrim::testing {

struct WindowFixture {
  ModelFixture f;
  std::unique_ptr<AppModel> model;
  AppDelegate delegate;
  std::unique_ptr<MainWindow> window;

  explicit WindowFixture(bool tutorialSeen = true, std::optional<Url> journal = std::nullopt) {
    if (tutorialSeen) f.defaults->setBool(platform::hasSeenTutorialKey, true);
    model = f.make(journal ? *journal : f.journal());
    window = std::make_unique<MainWindow>(*model, delegate);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
  }

  ~WindowFixture() {
    // Let a running batch finish before the model goes away.
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), 20000);
    window.reset();
    model.reset();
  }

  template <typename T>
  T* find(const char* name) const {
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    if (!widget) qWarning("no widget named %s", name);
    return widget;
  }

  // Writes the files into `folder` and adds that folder through the folder panel.
  void addFolder(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) f.dir.write(folder + "/" + name, name);
    f.fakes.panels->answerOpen({f.dir.folderUrl(folder)});
    model->openFiles(true);
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy() && !model->previewing(), 20000);
  }

  void setRules(const RenameRules& rules) {
    model->setRules(rules);
    QTRY_VERIFY_WITH_TIMEOUT(!model->previewing(), 20000);
  }

  // A real rename of the whole previewed batch.
  void renameAll() {
    QVERIFY(model->canRename());
    model->rename();
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), 20000);
    QCOMPARE(model->error(), std::nullopt);
  }
};

inline RenameRules baseNamed(const char* base, bool sequence = true) {
  RenameRules rules;
  rules.baseName = base;
  rules.sequence = sequence;
  return rules;
}

// The visible alert of the given object name, or nullptr.
inline QMessageBox* visibleAlert(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->objectName() == QLatin1String(name))
      return box;
  return nullptr;
}

}  // namespace velotrim::testing
