#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velotrim/error.h"
#include "velotrim/url.h"

// The desktop services the app model reaches, each behind a small interface so that tests can
// script them. Every call runs on the main thread; panels are modal and return only when the
// user has answered.
namespace velotrim::platform {

// A failure of one of these services, shown to the user by its description.
class PlatformError : public Error {
 public:
  explicit PlatformError(std::string description) : description_(std::move(description)) {}
  const std::string& localizedDescription() const noexcept override { return description_; }

 private:
  std::string description_;
};

// What an open panel shows and allows. Empty texts are not shown.
struct OpenPanel {
  QString title;
  QString prompt;    // the accept button's label
  QString message;   // the explanation above the file list
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool canCreateDirectories = false;
  std::optional<Url> directory;  // where the panel starts
  QStringList nameFilters;       // e.g. "CSV text (*.csv)"; empty allows every file
};

struct SavePanel {
  QString title;
  QString nameFieldValue;  // the proposed file name
  QString message;
  bool canCreateDirectories = true;
  QStringList nameFilters;
};

class Panels {
 public:
  virtual ~Panels() = default;
  // nullopt when the panel was cancelled or closed; otherwise the chosen items (possibly none),
  // chosen folders with their directory flag set.
  virtual std::optional<std::vector<Url>> runOpenPanel(const OpenPanel& panel) = 0;
  // nullopt when cancelled.
  virtual std::optional<Url> runSavePanel(const SavePanel& panel) = 0;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The plain text on the clipboard; nullopt when it holds none (an empty text is a text).
  virtual std::optional<QString> text() const = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens a web page or a folder in the desktop's handler; reports whether that was possible.
  virtual bool open(const QUrl& url) = 0;
};

// The user-defaults store: a few values that outlive a run.
class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<QByteArray> data(const QString& key) const = 0;
  virtual void setData(const QString& key, const QByteArray& value) = 0;
  // false when the key is absent.
  virtual bool boolValue(const QString& key) const = 0;
  virtual void setBool(const QString& key, bool value) = 0;
};

inline const QString savedRecipesKey = QStringLiteral("savedRecipes");
inline const QString hasSeenTutorialKey = QStringLiteral("hasSeenTutorial");

// Access to a user-chosen folder or file beyond a sandbox. Linux has none: starting reports
// false, so nothing is ever stopped.
class SecurityScope {
 public:
  virtual ~SecurityScope() = default;
  virtual bool startAccessing(const Url& url) = 0;
  virtual void stopAccessing(const Url& url) = 0;
};

class SystemPaths {
 public:
  virtual ~SystemPaths() = default;
  // The user's application-support folder, created when missing. Throws PlatformError when there
  // is none, the SystemError of the folder that could not be made otherwise.
  virtual Url applicationSupportDirectory() = 0;
  virtual Url temporaryDirectory() = 0;
};

class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;
  // Every command-line argument, the program path first.
  virtual QStringList arguments() const = 0;
  // nullopt when the variable is not set (an empty value is a value).
  virtual std::optional<QString> variable(const char* name) const = 0;
};

// Everything the app model needs from the desktop, shared with the views that need the same.
struct Platform {
  std::shared_ptr<Panels> panels;
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<UrlOpener> urlOpener;
  std::shared_ptr<SecurityScope> securityScope;
  std::shared_ptr<SystemPaths> paths;
  std::shared_ptr<ProcessEnvironment> environment;

  // The real services of a Qt desktop application.
  static Platform qt();
};

}  // namespace velotrim::platform
