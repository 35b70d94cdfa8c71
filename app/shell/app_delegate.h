#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace velotrim {

class AppModel;

// Decides whether the application may quit: not while files on disk are being renamed, undone
// or recovered. Holds the model weakly; until the window hands it over, quitting is always
// allowed. Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT
 public:
  explicit AppDelegate(QObject* parent = nullptr) : QObject(parent) {}

  void setModel(AppModel* model) { model_ = model; }
  AppModel* model() const { return model_; }

  // True when quitting may go ahead. Otherwise shows the "finishing an operation" alert
  // modally over `window` and returns false; the batch keeps running meanwhile.
  bool applicationShouldTerminate(QWidget* window);

  static const char* alertObjectName;

 private:
  QPointer<AppModel> model_;
};

}  // namespace velotrim
