#pragma once

#include <deque>
#include <functional>
#include <map>

#include "platform/platform.h"

// Scripted stand-ins for the platform services, for tests. Each records what it was asked and
// answers from a queue the test fills beforehand.
namespace velotrim::platform {

class FakePanels : public Panels {
 public:
  // Queue the next answers. A panel without a queued answer is cancelled.
  void answerOpen(std::vector<Url> urls) { openAnswers.push_back(std::move(urls)); }
  void cancelOpen() { openAnswers.push_back(std::nullopt); }
  void answerSave(Url url) { saveAnswers.push_back(std::move(url)); }
  void cancelSave() { saveAnswers.push_back(std::nullopt); }

  std::optional<std::vector<Url>> runOpenPanel(const OpenPanel& panel) override;
  std::optional<Url> runSavePanel(const SavePanel& panel) override;

  std::deque<std::optional<std::vector<Url>>> openAnswers;
  std::deque<std::optional<Url>> saveAnswers;
  std::vector<OpenPanel> openRequests;  // every panel shown, in order
  std::vector<SavePanel> saveRequests;
  // Runs while a panel is "on screen", before it answers (to look at the model meanwhile).
  std::function<void(const OpenPanel&)> whileOpen;
  std::function<void(const SavePanel&)> whileSaving;
};

class FakePasteboard : public Pasteboard {
 public:
  std::optional<QString> text() const override { return contents; }
  std::optional<QString> contents;
};

class FakeUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<QUrl> opened;
};

// An in-memory store.
class FakeUserDefaults : public UserDefaults {
 public:
  std::optional<QByteArray> data(const QString& key) const override;
  void setData(const QString& key, const QByteArray& value) override { values[key] = value; }
  bool boolValue(const QString& key) const override;
  void setBool(const QString& key, bool value) override { flags[key] = value; }

  std::map<QString, QByteArray> values;
  std::map<QString, bool> flags;
};

class FakeSecurityScope : public SecurityScope {
 public:
  bool startAccessing(const Url& url) override {
    started.push_back(url);
    return grants;
  }
  void stopAccessing(const Url& url) override { stopped.push_back(url); }

  bool grants = false;  // what startAccessing reports
  std::vector<Url> started;
  std::vector<Url> stopped;
};

class FakeSystemPaths : public SystemPaths {
 public:
  Url applicationSupportDirectory() override;
  Url temporaryDirectory() override { return temporary; }

  std::optional<Url> applicationSupport;  // nullopt: the lookup fails
  Url temporary;
};

class FakeProcessEnvironment : public ProcessEnvironment {
 public:
  QStringList arguments() const override { return args; }
  std::optional<QString> variable(const char* name) const override;

  QStringList args{QStringLiteral("/usr/bin/velotrim")};
  std::map<QString, QString> variables;
};

// A whole set of fakes, with typed access for the test and the bundle for the model.
struct FakePlatform {
  FakePlatform();
  Platform platform() const;

  std::shared_ptr<FakePanels> panels;
  std::shared_ptr<FakePasteboard> pasteboard;
  std::shared_ptr<FakeUrlOpener> urlOpener;
  std::shared_ptr<FakeSecurityScope> securityScope;
  std::shared_ptr<FakeSystemPaths> paths;
  std::shared_ptr<FakeProcessEnvironment> environment;
};

}  // namespace velotrim::platform
