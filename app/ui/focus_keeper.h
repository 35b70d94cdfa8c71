#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QApplication;
class QWidget;

namespace velotrim {

// Keeps the keyboard focus on a control of the active window. A control that has the focus can
// vanish under it: it is hidden (the empty state's buttons once files arrive) or disabled (every
// batch control while an import runs), often while a panel has the keys, so that Qt finds nothing
// to give the focus to when the window is active again. The keeper then gives it back to the
// control the window last had focused once that one can take it again, else to the next control
// after it in the Tab order that can. A focus that the program or the user takes away on purpose
// (clearFocus on a control still shown and enabled) is left as it is.
//
// Qt itself can lose the activation of a window whose dialog closes while the window manager
// already gives the keys back (a screen reader's listener slows the closing down enough): the
// window then has the keys on screen and no focus inside. The keeper asks the X server which
// window has the keys and makes that one Qt's active window again.
//
// It follows QApplication::focusChanged and, while the focus is lost, the application's
// activation, show and enabled-change events. A control disabled while it has the focus (the
// header's Add files while files are imported) gets it back once it is enabled again, unless the
// user has moved it meanwhile. Main thread only; install once.
class FocusKeeper : public QObject {
  Q_OBJECT
 public:
  static void install(QApplication& app);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FocusKeeper(QApplication& app);
  void focusChanged(QWidget* old, QWidget* now);
  // Looks again once the events in hand are handled.
  void schedule();
  void restore();

  // The control that each window last had focused, while the window lives.
  QHash<QWidget*, QPointer<QWidget>> last_;
  // A control that Qt took the focus from as it was disabled, and the one it gave it to.
  QPointer<QWidget> displaced_;
  QPointer<QWidget> standIn_;
  bool lost_ = false;
  bool scheduled_ = false;
  int activationTries_ = 0;
};

}  // namespace velotrim
