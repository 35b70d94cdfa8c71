#include "ui/focus_ring.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTimer>

#include "ui/lumo.h"

namespace velotrim {
namespace {

constexpr char kRadiusProperty[] = "velotrimOutlineRadius";
constexpr char kInsideProperty[] = "velotrimRingInside";
constexpr qreal kDefaultRadius = 6;
constexpr qreal kTextFieldRadius = 2;  // as the style draws a text field
constexpr qreal kStroke = 2;
// The ring stands 1 pixel off the control's outline, so its outer edge is 3 pixels outside it.
constexpr int kReach = 3;

FocusRing* theRing = nullptr;

bool isTextEntry(const QWidget* widget) {
  if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
      qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget))
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(widget);
  return combo && combo->isEditable();
}

qreal outlineRadius(const QWidget* widget) {
  const QVariant radius = widget->property(kRadiusProperty);
  if (radius.isValid()) return radius.toReal();
  // Lists and tables end square at their edges.
  if (qobject_cast<const QAbstractItemView*>(widget)) return 0;
  const bool field = qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
                     qobject_cast<const QComboBox*>(widget);
  return field && isTextEntry(widget) ? kTextFieldRadius : kDefaultRadius;
}

// Clears the focus states of a style option while the base style draws it: the keyboard-focus
// hint of every control the ring covers, and the focus itself of a text field, whose frame the
// style would otherwise draw in the accent after a click too.
class WithoutKeyboardFocus {
 public:
  WithoutKeyboardFocus(const QStyleOption* option, const QWidget* widget)
      : option_(const_cast<QStyleOption*>(option)), saved_(option ? option->state : QStyle::State()) {
    QStyle::State cleared;
    if (option_ && widget && FocusRing::covers(widget)) {
      if (!qobject_cast<const QAbstractItemView*>(widget)) cleared |= QStyle::State_KeyboardFocusChange;
      if (isTextEntry(widget)) cleared |= QStyle::State_HasFocus;
    }
    if (saved_ & cleared)
      option_->state &= ~cleared;
    else
      option_ = nullptr;
  }
  ~WithoutKeyboardFocus() {
    if (option_) option_->state = saved_;
  }
  WithoutKeyboardFocus(const WithoutKeyboardFocus&) = delete;
  WithoutKeyboardFocus& operator=(const WithoutKeyboardFocus&) = delete;

 private:
  QStyleOption* option_;
  QStyle::State saved_;
};

class RingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    WithoutKeyboardFocus plain(option, widget);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    WithoutKeyboardFocus plain(option, widget);
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    WithoutKeyboardFocus plain(option, widget);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
};

}  // namespace

// A QFocusFrame, so that accessibility leaves it out of the window's tree as it does Qt's own
// focus frame; it is placed by FocusRing, never through QFocusFrame::setWidget.
class FocusRingFrame : public QFocusFrame {
 public:
  explicit FocusRingFrame(QWidget* window) : QFocusFrame(window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

  void setRadius(qreal radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = kStroke / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius_, radius_);
    painter.strokePath(path, QPen(Lumo::violet(), kStroke));
  }

 private:
  qreal radius_ = kDefaultRadius;
};

void FocusRing::install(QApplication& app) {
  if (!theRing) theRing = new FocusRing(app);
}

FocusRing* FocusRing::instance() { return theRing; }

FocusRing::FocusRing(QApplication& app) : QObject(&app) {
  app.installEventFilter(this);
  connect(&app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    focus_ = now;
    place();
  });
}

FocusRing::~FocusRing() { theRing = nullptr; }

QStyle* FocusRing::wrapStyle(QStyle* base) { return new RingStyle(base); }

bool FocusRing::covers(const QWidget* widget) {
  if (!widget || widget->isWindow() || widget->focusPolicy() == Qt::NoFocus) return false;
  return !qobject_cast<const QMenu*>(widget) && !qobject_cast<const QMenuBar*>(widget);
}

void FocusRing::setOutlineRadius(QWidget* control, qreal radius) { control->setProperty(kRadiusProperty, radius); }

void FocusRing::setRingInside(QWidget* control) { control->setProperty(kInsideProperty, true); }

QWidget* FocusRing::target() const { return frame_ && frame_->isVisible() ? focus_.data() : nullptr; }

QWidget* FocusRing::frame() const { return frame_; }

bool FocusRing::follows(QObject* watched) const {
  if (!focus_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  return widget == focus_ || widget->isAncestorOf(focus_);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
      if (watched->isWidgetType()) {
        switch (static_cast<QFocusEvent*>(event)->reason()) {
          case Qt::TabFocusReason:
          case Qt::BacktabFocusReason:
          case Qt::ShortcutFocusReason:
            // Qt gives the same reasons when it moves the focus off a control that was disabled
            // or hidden; only a move made while a key is being handled is the keyboard's.
            if (inKeyEvent_) byKeyboard_ = true;
            break;
          case Qt::MouseFocusReason: byKeyboard_ = false; break;
          // Focus that comes back from a menu or another window, or that a sheet gives its first
          // control, keeps the way the user last moved it.
          default: break;
        }
      }
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Not only the window system's own events: while any assistive technology listens, Qt's
      // accessibility bridge holds every key back, asks the registry about it and then posts a
      // copy, which is not spontaneous.
      if (!inKeyEvent_) {
        inKeyEvent_ = true;
        // Reset once the key's delivery (and all it does at once) is over.
        QTimer::singleShot(0, this, [this] { inKeyEvent_ = false; });
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (event->spontaneous() && byKeyboard_) {
        byKeyboard_ = false;
        place();
      }
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
      // The target or a scroll area's content under it moved.
      if (follows(watched)) place();
      break;
    default: break;
  }
  return false;
}

void FocusRing::place() {
  QWidget* widget = focus_;
  if (widget && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange) != byKeyboard_) {
    widget->window()->setAttribute(Qt::WA_KeyboardFocusChange, byKeyboard_);
    widget->update();
  }
  const bool wanted = byKeyboard_ && widget && covers(widget) && widget->isVisible() && widget->isEnabled();
  if (!wanted) {
    if (frame_) frame_->hide();
    return;
  }
  QWidget* window = widget->window();
  const QRect own(widget->mapTo(window, QPoint(0, 0)), widget->size());

  // Only the viewports of scroll areas hide what lies outside them, and only in the directions
  // they scroll in; elsewhere the ring may stand in the margin around its control.
  QRect clip = window->rect();
  for (QWidget* p = widget->parentWidget(); p && p != window; p = p->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
    if (!area || area->viewport() != p) continue;
    const QRect port(p->mapTo(window, QPoint(0, 0)), p->size());
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      clip.setTop(qMax(clip.top(), port.top()));
      clip.setBottom(qMin(clip.bottom(), port.bottom()));
    }
    if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
      clip.setLeft(qMax(clip.left(), port.left()));
      clip.setRight(qMin(clip.right(), port.right()));
    }
  }

  // Outside the control where there is room, so that it never covers what the control shows;
  // inside its edge where there is not, and for a control that asked for it.
  const qreal radius = outlineRadius(widget);
  const QRect outer = own.adjusted(-kReach, -kReach, kReach, kReach);
  QRect ring;
  qreal ringRadius = 0;
  if (!widget->property(kInsideProperty).toBool() && clip.contains(outer)) {
    ring = outer;
    ringRadius = radius + kReach - kStroke / 2;
  } else {
    ring = own & clip;
    ringRadius = qMax<qreal>(0, radius - kStroke / 2);
  }
  if (ring.width() < 2 * kReach || ring.height() < 2 * kReach) {
    if (frame_) frame_->hide();
    return;
  }

  if (!frame_) frame_ = new FocusRingFrame(window);
  else if (frame_->parentWidget() != window) frame_->setParent(window);
  frame_->setRadius(ringRadius);
  frame_->setGeometry(ring);
  frame_->raise();
  frame_->show();
}

}  // namespace velotrim
