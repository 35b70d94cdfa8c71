#pragma once

#include <QFrame>
#include <QPointer>

namespace velotrim {

// A popover: a Qt::Popup frame that hangs from its anchor button with an arrow pointing at the
// button's centre. It opens below the button, or above it when there is no room below, always
// inside the button's window and never over the button itself. Clicking elsewhere or pressing
// Escape closes it; `closed` is emitted whenever it hides, so the owner can reset its flag.
//
// It takes the keyboard focus when it opens (its first control, or itself when it has none) and
// Qt gives it back to the window's focus, its button when the keyboard opened it, when it closes.
// A screen reader finds it inside its button, as a dialog named by its accessible name, which
// the owner sets to the popover's title.
class Popover : public QFrame {
  Q_OBJECT
 public:
  explicit Popover(QWidget* anchor);

  // Where a popover goes, in global coordinates.
  struct Placement {
    QRect frame;         // the whole popover, arrow included
    bool below = true;   // it hangs below the anchor, its arrow on its top edge
    int arrowX = 0;      // the arrow's tip, from the frame's left edge
  };
  // A body of `body` size (the popover without its arrow) hanging from `anchor` inside `bounds`:
  // below when the whole popover fits there, else above when it fits there, else on the side
  // with more room, its height cut to that room. Its width is cut to the bounds, it is moved
  // sideways to stay inside them, and its arrow points at the anchor's centre as far as the
  // popover's straight edge reaches.
  static Placement place(const QRect& anchor, QSize body, const QRect& bounds);

  // Shows the popover at its anchor. `body` is its size without the arrow; a height of 0 takes
  // the height its layout needs at that width.
  void present(QSize body);
  QWidget* anchor() const { return anchor_; }
  // Where it went the last time it was presented.
  const Placement& placement() const { return placement_; }
  // The arrow's tip, in global coordinates.
  QPoint arrowTip() const;

  static constexpr int arrowHeight = 8;
  static constexpr int arrowHalfWidth = 9;
  static constexpr int radius = 8;
  static constexpr int windowMargin = 6;  // between the popover and its window's edges
  static constexpr int gap = 2;           // between the arrow's tip and the anchor

 signals:
  void closed();

 protected:
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void takeFocus();

  QPointer<QWidget> anchor_;
  Placement placement_;
  QWidget* edge_;  // the outline, drawn over the content
};

}  // namespace velotrim
