#pragma once

#include <QObject>
#include <QPointer>

class QApplication;
class QStyle;
class QWidget;

namespace velotrim {

class FocusRingFrame;

// Keyboard focus, shown the same way for every control of every window: one violet ring around
// the focused control, drawn only while the user last moved the focus by keyboard (Tab,
// Shift+Tab, the arrow keys between buttons, a shortcut). A mouse press anywhere takes the ring
// away until the keyboard moves the focus again, so mouse users see nothing of it; a sheet opened
// from the keyboard shows the ring on its first control at once. Text fields and text areas show
// it too, instead of the style's own focus frame; their caret shows where typing goes.
//
// It follows QApplication::focusChanged and the focus events' reasons, and mirrors its state into
// the focused window's Qt::WA_KeyboardFocusChange, so the style's own hints agree with it. Main
// thread only; install once, after the QApplication exists.
class FocusRing : public QObject {
  Q_OBJECT
 public:
  static void install(QApplication& app);
  // The installed helper, or nullptr.
  static FocusRing* instance();
  ~FocusRing() override;

  // `base` (owned by the result) with its own keyboard-focus hints left out wherever the ring
  // shows the focus, so no control shows it twice: text fields lose their focus frame. Item views
  // keep the marker of their current item.
  static QStyle* wrapStyle(QStyle* base);

  // Whether the ring is the one that shows `widget`'s keyboard focus.
  static bool covers(const QWidget* widget);

  // The corner radius of a control's own outline, which the ring follows (when not set: 0 for a
  // list or table, 2 for a text field, as the style draws it, else 6).
  static void setOutlineRadius(QWidget* control, qreal radius);
  // Draws the ring just inside the control's edge, for a control that fills a card to its
  // outline, where a ring outside would run over the card's edge. Its content keeps clear of
  // that band. Every other control has the ring around it wherever there is room.
  static void setRingInside(QWidget* control);

  // The control the ring is drawn around now, or nullptr when no ring shows.
  QWidget* target() const;
  // The ring's widget, a child of the target's window (nullptr until first shown).
  QWidget* frame() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FocusRing(QApplication& app);
  void place();
  bool follows(QObject* watched) const;

  QPointer<QWidget> focus_;
  QPointer<FocusRingFrame> frame_;
  bool byKeyboard_ = false;
  bool inKeyEvent_ = false;
};

}  // namespace velotrim
