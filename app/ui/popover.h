#pragma once

#include <QFrame>
#include <QPointer>

namespace velotrim {

// A popover: a Qt::Popup frame that hangs below its anchor button (above it when the screen has
// no room below). Clicking elsewhere or pressing Escape closes it; `closed` is emitted whenever
// it hides, so the owner can reset its flag.
class Popover : public QFrame {
  Q_OBJECT
 public:
  explicit Popover(QWidget* anchor);

  // Shows the popover at its anchor with `size` (the content's fixed size when invalid).
  void present(QSize size = {});
  QWidget* anchor() const { return anchor_; }

 signals:
  void closed();

 protected:
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<QWidget> anchor_;
};

}  // namespace velotrim
