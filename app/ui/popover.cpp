#include "ui/popover.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "ui/lumo.h"

namespace velotrim {

Popover::Popover(QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The click that closes the popover on its own button must not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground, false);
  // Room for the outline, which children would otherwise cover.
  setContentsMargins(1, 1, 1, 1);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
}

void Popover::present(QSize size) {
  if (size.isValid()) resize(size);
  else adjustSize();
  if (anchor_) {
    const QRect screen = anchor_->screen() ? anchor_->screen()->availableGeometry() : QRect();
    const QPoint below = anchor_->mapToGlobal(QPoint(anchor_->width() / 2 - width() / 2, anchor_->height() + 4));
    QPoint at = below;
    if (screen.isValid()) {
      if (at.y() + height() > screen.bottom()) at.setY(anchor_->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
      at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() - width())));
      at.setY(qMax(screen.top(), at.y()));
    }
    move(at);
  }
  show();
  raise();
}

void Popover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  emit closed();
}

void Popover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(QPen(Lumo::withAlpha(Qt::black, 0.18), 1));
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void Popover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace velotrim
