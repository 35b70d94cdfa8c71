#pragma once

#include <QSettings>

#include <memory>

#include "platform/platform.h"

// The Qt implementations of the platform services.
namespace velotrim::platform {

// QFileDialog, run modally over the active window.
class QtPanels : public Panels {
 public:
  std::optional<std::vector<Url>> runOpenPanel(const OpenPanel& panel) override;
  std::optional<Url> runSavePanel(const SavePanel& panel) override;
};

class QtPasteboard : public Pasteboard {
 public:
  std::optional<QString> text() const override;
};

class QtUrlOpener : public UrlOpener {
 public:
  bool open(const QUrl& url) override;
};

// QSettings: the application's own store ("Velotrim"), or an INI file of the caller's choice.
class QtUserDefaults : public UserDefaults {
 public:
  QtUserDefaults();
  explicit QtUserDefaults(const QString& iniFile);
  std::optional<QByteArray> data(const QString& key) const override;
  void setData(const QString& key, const QByteArray& value) override;
  bool boolValue(const QString& key) const override;
  void setBool(const QString& key, bool value) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

class QtSecurityScope : public SecurityScope {
 public:
  bool startAccessing(const Url& url) override;
  void stopAccessing(const Url& url) override;
};

// GenericDataLocation for application support, QDir::tempPath() for temporary files.
class QtSystemPaths : public SystemPaths {
 public:
  Url applicationSupportDirectory() override;
  Url temporaryDirectory() override;
};

class QtProcessEnvironment : public ProcessEnvironment {
 public:
  QStringList arguments() const override;
  std::optional<QString> variable(const char* name) const override;
};

// Converts between the core's file URLs and Qt's.
Url fromQUrl(const QUrl& url, bool isDirectory);
QUrl toQUrl(const Url& url);

}  // namespace velotrim::platform
