#include "ui/focus_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace velotrim {
namespace {

FocusKeeper* installed = nullptr;

// A control of `window` that can take the focus now.
bool canTakeFocus(const QWidget* widget, const QWidget* window) {
  return widget && !widget->isWindow() && widget->window() == window && widget->isVisible() &&
         widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// How long the keeper waits at most for a window to be active again, in tries 100 ms apart.
constexpr int kActivationTries = 30;

// The shown window of the program that the X server gives the keys to, or nullptr (also on any
// other platform).
QWidget* windowWithTheKeys() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return nullptr;
  xcb_connection_t* connection = x11->connection();
  const std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
  if (!reply) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->internalWinId() == reply->focus) return top;
  return nullptr;
}

}  // namespace

void FocusKeeper::install(QApplication& app) {
  if (!installed) installed = new FocusKeeper(app);
}

FocusKeeper::FocusKeeper(QApplication& app) : QObject(&app) {
  connect(&app, &QApplication::focusChanged, this, &FocusKeeper::focusChanged);
  app.installEventFilter(this);
}

void FocusKeeper::focusChanged(QWidget* old, QWidget* now) {
  // Qt passes the focus on from a control it disables: that one takes it back once enabled
  // again, unless the focus has moved on meanwhile.
  if (old && !old->isEnabled() && old->isVisible() && (!now || old->window() == now->window())) {
    // The stand-in may be disabled in turn, or there is none: the first control keeps its claim.
    if (!displaced_ || old != standIn_) displaced_ = old;
    standIn_ = now;
  } else if (now != standIn_) {
    displaced_ = nullptr;
    standIn_ = nullptr;
  }
  if (now) {
    lost_ = false;
    if (now->isWindow()) return;
    QWidget* window = now->window();
    if (!last_.contains(window))
      connect(window, &QObject::destroyed, this, [this, window] { last_.remove(window); });
    last_[window] = now;
    return;
  }
  // Taken away on purpose, or the application no longer active: nothing is lost.
  if (!old || (old->isVisible() && old->isEnabled())) return;
  lost_ = true;
  schedule();
}

bool FocusKeeper::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Hide:
      if (watched->isWidgetType()) {
        auto* hidden = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // A closing dialog hands the keys back to the window under it, which may then miss
        // them; and Qt passes the focus on from a control it hides only while its window is
        // active.
        if ((hidden->isWindow() && !hidden->testAttribute(Qt::WA_DontShowOnScreen) &&
             hidden->windowType() != Qt::ToolTip) ||
            (focus && (hidden == focus || hidden->isAncestorOf(focus)))) {
          lost_ = true;
          schedule();
        }
      }
      break;
    case QEvent::EnabledChange:
      if (watched == displaced_ && displaced_->isEnabled() && QApplication::focusWidget() == standIn_) {
        QWidget* back = displaced_;
        displaced_ = nullptr;
        standIn_ = nullptr;
        back->setFocus(Qt::OtherFocusReason);
        break;
      }
      if (lost_) schedule();
      break;
    case QEvent::WindowActivate:
    case QEvent::Show:
      if (lost_) schedule();
      break;
    default: break;
  }
  return false;
}

void FocusKeeper::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, &FocusKeeper::restore);
}

void FocusKeeper::restore() {
  scheduled_ = false;
  if (!lost_) return;
  // Until a window is active again, and while a menu or popover has the keys, there is nothing
  // to give the focus to.
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    // Qt can miss a window's activation: when the window manager gives the keys back to a
    // window while the dialog over it is still closing, Qt hands them on to the dialog, which
    // is gone, and the window then has the keys on screen with nothing focused inside. The X
    // server says which window has them.
    QWidget* keys = windowWithTheKeys();
    const QWidget* modal = QApplication::activeModalWidget();
    if (keys && (!modal || modal == keys)) {
      QApplication::setActiveWindow(keys);
      window = QApplication::activeWindow();
    }
  }
  if (!window) {
    // The window manager may not have given the keys back yet.
    if (++activationTries_ < kActivationTries) QTimer::singleShot(100, this, &FocusKeeper::schedule);
    return;
  }
  activationTries_ = 0;
  if (QApplication::activePopupWidget()) return;
  if (QWidget* focus = QApplication::focusWidget(); focus && canTakeFocus(focus, window)) {
    lost_ = false;
    return;
  }
  QWidget* from = displaced_ && displaced_->window() == window ? displaced_.data() : last_.value(window).data();
  if (!from || from->window() != window) from = window;
  QWidget* target = canTakeFocus(from, window) ? from : nullptr;
  for (QWidget* next = from->nextInFocusChain(); !target && next && next != from; next = next->nextInFocusChain())
    if (canTakeFocus(next, window)) target = next;
  // Nothing can take it yet (every control is disabled while a batch runs): the next show or
  // enabled change looks again.
  if (!target) return;
  lost_ = false;
  if (target == displaced_) displaced_ = nullptr;
  standIn_ = displaced_ ? target : nullptr;
  target->setFocus(Qt::OtherFocusReason);
}

}  // namespace velotrim
