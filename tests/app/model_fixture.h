#pragma once

// A real app model on a real temporary folder: the journal lives in it, the defaults are an INI
// file in it, and every desktop service is a scripted fake.

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

#include "model/app_model.h"
#include "platform/fake_platform.h"
#include "platform/qt_platform.h"
#include "temp_dir.h"
#include "text.h"

namespace velotrim {

// Reaches the state that only the model's own actions write, to put a model into a given state.
struct AppModelTesting {
  static void setBusy(AppModel& m, bool v) { m.setBusy(v); }
  static void setAuthorizingFolders(AppModel& m, bool v) { m.setAuthorizingFolders(v); }
  static void setHasRecovery(AppModel& m, bool v) { m.setHasRecovery(v); }
  static void setUndoCount(AppModel& m, int64_t v) { m.setUndoCount(v); }
  static void setFiles(AppModel& m, std::vector<FileRecord> v) { m.setFiles(std::move(v)); }
  static void setNotice(AppModel& m, const QString& v) { m.setNotice(v); }
  static size_t grantCount(const AppModel& m) { return m.folderGrants_.size(); }
  static std::optional<AppModel::FolderGrant> grant(const AppModel& m, const std::string& path) {
    auto it = m.folderGrants_.find(path);
    if (it == m.folderGrants_.end()) return std::nullopt;
    return it->second;
  }
};

namespace testing {

struct ModelFixture {
  TempDir dir;
  platform::FakePlatform fakes;
  std::shared_ptr<platform::QtUserDefaults> defaults;

  ModelFixture() {
    fakes.paths->applicationSupport = Url::file(dir.mkdir("support"), true);
    fakes.paths->temporary = Url::file(dir.mkdir("tmp"), true);
    defaults = std::make_shared<platform::QtUserDefaults>(qs(dir.path("defaults.ini")));
  }

  Url journal() const { return dir.folderUrl("journal"); }

  std::unique_ptr<AppModel> make(std::optional<Url> directory) {
    return std::make_unique<AppModel>(std::move(directory), defaults, fakes.platform());
  }
  std::unique_ptr<AppModel> make() { return make(journal()); }
};

// Waits until no import, batch or preview is under way.
#define VELOTRIM_WAIT_IDLE(model) QTRY_VERIFY_WITH_TIMEOUT(!(model).busy() && !(model).previewing(), 20000)

// Adds a folder through the folder panel and waits until its preview is published.
#define VELOTRIM_ADD_FOLDER(fixture, model, folderUrl)      \
  do {                                                      \
    (fixture).fakes.panels->answerOpen({folderUrl});        \
    (model).openFiles(true);                                \
    VELOTRIM_WAIT_IDLE(model);                              \
  } while (false)

}  // namespace testing
}  // namespace velotrim
