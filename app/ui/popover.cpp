#include "ui/popover.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "ui/accessibility.h"
#include "ui/lumo.h"

namespace velotrim {
namespace {

// The outline's width is 1; the body's content stays clear of it.
constexpr int kEdge = 1;

// The part of the anchor's window that a popover may cover, in global coordinates: the window,
// and of it only what its screen shows, unless the anchor itself lies off that screen.
QRect boundsOf(const QWidget& anchor) {
  const QWidget* window = anchor.window();
  QRect bounds(window->mapToGlobal(QPoint(0, 0)), window->size());
  if (const QScreen* screen = anchor.screen()) {
    const QRect visible = bounds & screen->availableGeometry();
    if (visible.contains(anchor.mapToGlobal(anchor.rect().center()))) bounds = visible;
  }
  return bounds;
}

// The popover's shape (body and arrow) in its own coordinates.
QPainterPath shapeOf(const Popover::Placement& placement) {
  const QSizeF size = placement.frame.size();
  const qreal top = placement.below ? Popover::arrowHeight : 0;
  const QRectF body(0, top, size.width(), size.height() - Popover::arrowHeight);
  QPainterPath path;
  path.addRoundedRect(body, Popover::radius, Popover::radius);
  const qreal x = placement.arrowX;
  // The arrow's base reaches a little into the body, so that the two make one outline.
  const qreal base = placement.below ? body.top() + 1 : body.bottom() - 1;
  const qreal tip = placement.below ? 0 : size.height();
  QPainterPath arrow;
  arrow.moveTo(x - Popover::arrowHalfWidth, base);
  arrow.lineTo(x, tip);
  arrow.lineTo(x + Popover::arrowHalfWidth, base);
  arrow.closeSubpath();
  return path.united(arrow);
}

// Drawn above the content, which would otherwise paint over the outline (a scroll area's
// viewport fills itself), and transparent to the mouse.
class PopoverEdge : public QWidget {
 public:
  explicit PopoverEdge(Popover* popover) : QWidget(popover), popover_(popover) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inner half of a 2-pixel line along the edge: a crisp pixel on the straight edges, and
    // on the arrow's slopes a line that the window's aliased mask does not cut in half.
    const QPainterPath shape = shapeOf(popover_->placement());
    painter.setClipPath(shape);
    painter.setPen(QPen(Lumo::withAlpha(Qt::black, 0.18), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
  }

 private:
  Popover* popover_;
};

}  // namespace

Popover::Popover(QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The click that closes the popover on its own button must not open it again.
  setAttribute(Qt::WA_NoMouseReplay);
  setAutoFillBackground(false);
  // A mask rather than a translucent window gives the arrow its shape: it needs no compositing
  // window manager.
  setAttribute(Qt::WA_TranslucentBackground, false);
  setContentsMargins(kEdge, kEdge, kEdge, kEdge);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  edge_ = new PopoverEdge(this);
  Accessibility::hide(edge_);
  if (auto* button = qobject_cast<QAbstractButton*>(anchor)) Accessibility::attachPopover(button, this);
}

Popover::Placement Popover::place(const QRect& anchor, QSize body, const QRect& bounds) {
  Placement placement;
  const int wanted = body.height() + arrowHeight;
  const int anchorBottom = anchor.y() + anchor.height();
  const int roomBelow = bounds.y() + bounds.height() - windowMargin - (anchorBottom + gap);
  const int roomAbove = anchor.y() - gap - (bounds.y() + windowMargin);
  placement.below = roomBelow >= wanted || (roomAbove < wanted && roomBelow >= roomAbove);
  const int height = qMax(arrowHeight + 2 * radius, qMin(wanted, placement.below ? roomBelow : roomAbove));
  const int width = qMax(2 * (radius + arrowHalfWidth), qMin(body.width(), bounds.width() - 2 * windowMargin));

  const int centre = anchor.x() + anchor.width() / 2;
  const int leftmost = bounds.x() + windowMargin;
  const int rightmost = qMax(leftmost, bounds.x() + bounds.width() - windowMargin - width);
  const int x = qBound(leftmost, centre - width / 2, rightmost);
  const int y = placement.below ? anchorBottom + gap : anchor.y() - gap - height;
  placement.frame = QRect(x, y, width, height);
  placement.arrowX = qBound(radius + arrowHalfWidth, centre - x, width - radius - arrowHalfWidth);
  return placement;
}

void Popover::present(QSize body) {
  if (body.height() <= 0) {
    setContentsMargins(kEdge, kEdge, kEdge, kEdge);
    QLayout* content = layout();
    body.setHeight(!content                        ? sizeHint().height()
                   : content->hasHeightForWidth() ? content->totalHeightForWidth(body.width())
                                                   : content->totalSizeHint().height());
  }
  if (anchor_) {
    placement_ = place(QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size()), body, boundsOf(*anchor_));
  } else {
    placement_ = Placement{QRect(pos(), body + QSize(0, arrowHeight)), true, body.width() / 2};
  }
  const int arrowSide = arrowHeight + kEdge;
  setContentsMargins(kEdge, placement_.below ? arrowSide : kEdge, kEdge, placement_.below ? kEdge : arrowSide);
  setFixedSize(placement_.frame.size());
  setMask(QRegion(shapeOf(placement_).toFillPolygon().toPolygon()));
  edge_->setGeometry(rect());
  edge_->raise();
  move(placement_.frame.topLeft());
  show();
  raise();
  takeFocus();
}

void Popover::takeFocus() {
  if (QWidget* focus = QApplication::focusWidget(); focus && (focus == this || isAncestorOf(focus))) return;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
      w->setFocus(Qt::PopupFocusReason);
      return;
    }
  }
  setFocus(Qt::PopupFocusReason);
}

QPoint Popover::arrowTip() const {
  return placement_.frame.topLeft() +
         QPoint(placement_.arrowX, placement_.below ? 0 : placement_.frame.height());
}

void Popover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  emit closed();
}

void Popover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
}

void Popover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace velotrim
