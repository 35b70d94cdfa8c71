#include "ui/lumo.h"
#include "ui/focus_keeper.h"
#include "ui/focus_ring.h"
#include "ui/symbols.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPainterPath>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

namespace velotrim::Lumo {
namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// The fallback is returned without a check, so callers pass a family that the system itself
// reported.
QString familyOr(const QString& wanted, const QString& fallback) {
  return QFontDatabase::hasFamily(wanted) ? wanted : fallback;
}

}  // namespace

QColor ink() { return rgb(0.141, 0.129, 0.180); }
QColor violet() { return rgb(0.443, 0.286, 0.847); }
QColor coral() { return rgb(0.984, 0.545, 0.486); }
QColor canvas() { return rgb(0.980, 0.973, 0.961); }
QColor faint() { return rgb(0.937, 0.918, 0.976); }
QColor border() { return QColor::fromRgbF(0, 0, 0, 0.075f); }
QColor secondary() { return rgb(0.46, 0.44, 0.49); }
QColor red() { return QColor(255, 59, 48); }
QColor orange() { return QColor(255, 149, 0); }
QColor ready() { return rgb(0.28, 0.57, 0.45); }

// The end points are in the painter's coordinates, so pass the same rectangle that is filled; with
// another one the colours would be shifted or cut off.
QLinearGradient gradient(const QRectF& rect) {
  QLinearGradient g(rect.topLeft(), rect.bottomRight());
  g.setColorAt(0, violet());
  g.setColorAt(1, coral());
  return g;
}

// Scales the alpha the colour already has instead of replacing it: an opaque colour at 0.7 becomes
// 0.7, but border() at 0.5 becomes 0.0375.
QColor withAlpha(QColor colour, qreal opacity) {
  colour.setAlphaF(float(colour.alphaF() * opacity));
  return colour;
}

QFont font(qreal pixelSize, int weight) {
  // Looked up once, on the first call. A font registered after that isn't noticed, and the
  // fallback stays the application font of that moment, even when install() sets another one
  // later.
  static const QString family = familyOr(QStringLiteral("Inter"), QApplication::font().family());
  QFont f(family);
  // Qt takes whole pixels here, so 12.4 becomes 12 and 12.5 becomes 13.
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(QFont::Weight(weight));
  return f;
}

QFont monoFont(qreal pixelSize, int weight) {
  static const QString family = familyOr(QStringLiteral("JetBrains Mono"),
                                         QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  QFont f(family);
  // Steers Qt to another fixed-width font if the family can't be matched.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(qRound(pixelSize));
  f.setWeight(QFont::Weight(weight));
  return f;
}

QFont withEmojiFallback(QFont font) {
  QStringList families = font.families();
  // Qt tries the families in order. Without the font's own family in front, the emoji font would
  // be first in line and could supply the digits too.
  if (families.isEmpty()) families.append(font.family());
  if (!families.contains(emojiFamily)) families.append(emojiFamily);
  font.setFamilies(families);
  return font;
}

void install(QApplication& app) {
  app.setStyle(FocusRing::wrapStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  FocusRing::install(app);
  FocusKeeper::install(app);
  QPalette p;
  const QColor white(Qt::white);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Window, canvas());
    p.setColor(group, QPalette::WindowText, ink());
    p.setColor(group, QPalette::Base, white);
    p.setColor(group, QPalette::AlternateBase, canvas());
    p.setColor(group, QPalette::Text, ink());
    p.setColor(group, QPalette::Button, white);
    p.setColor(group, QPalette::ButtonText, ink());
    p.setColor(group, QPalette::BrightText, white);
    p.setColor(group, QPalette::Highlight, violet());
    p.setColor(group, QPalette::HighlightedText, white);
    p.setColor(group, QPalette::ToolTipBase, white);
    p.setColor(group, QPalette::ToolTipText, ink());
    p.setColor(group, QPalette::PlaceholderText, secondary());
    p.setColor(group, QPalette::Link, violet());
    p.setColor(group, QPalette::LinkVisited, violet());
    p.setColor(group, QPalette::Light, white);
    p.setColor(group, QPalette::Midlight, QColor(0xe8, 0xe6, 0xec));
    p.setColor(group, QPalette::Mid, QColor(0xc8, 0xc5, 0xcf));
    p.setColor(group, QPalette::Dark, QColor(0x9c, 0x98, 0xa6));
    p.setColor(group, QPalette::Shadow, QColor(0x50, 0x4c, 0x5a));
  }
  p.setColor(QPalette::Inactive, QPalette::Highlight, faint());
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, ink());
  const QColor dim = withAlpha(ink(), 0.4);
  p.setColor(QPalette::Disabled, QPalette::Window, canvas());
  p.setColor(QPalette::Disabled, QPalette::Base, canvas());
  p.setColor(QPalette::Disabled, QPalette::Button, white);
  p.setColor(QPalette::Disabled, QPalette::WindowText, dim);
  p.setColor(QPalette::Disabled, QPalette::Text, dim);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
  p.setColor(QPalette::Disabled, QPalette::Highlight, faint());
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, dim);
  p.setColor(QPalette::Disabled, QPalette::PlaceholderText, withAlpha(secondary(), 0.5));
  app.setPalette(p);
  app.setFont(font(13));
}

QLabel* label(const QString& text, qreal pixelSize, int weight, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(font(pixelSize, weight));
  setLabelColour(l, colour);
  return l;
}

void setLabelColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  // Without a group this sets all three, so the disabled shade has to come after it. That shade
  // scales with the colour's own alpha.
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(colour, 0.45));
  label->setPalette(p);
}

namespace {
QPixmap appTile(int side, qreal dpr) {
  // The pixmap is sized in device pixels but painted in logical ones: side 44 at a ratio of 2
  // gives 88 by 88 pixels, while the drawing below still works in 44.
  QPixmap pixmap(QSize(side, side) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  // A new pixmap's contents are undefined, and the corners outside the rounded path are never
  // painted.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(0, 0, side, side);
  QPainterPath path;
  // Proportions follow the header's 24-pixel tile: 24 * 0.29 is about 7 for the radius, and the
  // symbol is 13/24 of the side, so 44 gives about 12.8 and 23.8.
  path.addRoundedRect(box, side * 0.29, side * 0.29);
  painter.fillPath(path, gradient(box));
  painter.translate(box.center());
  painter.rotate(-12);
  painter.setFont(Symbols::font(side * 13.0 / 24));
  painter.setPen(Qt::white);
  painter.drawText(QRectF(-side / 2.0, -side / 2.0, side, side), Qt::AlignCenter,
                   Symbols::glyph(QStringLiteral("tag.fill")));
  return pixmap;
}
}  // namespace

void styleAlert(QMessageBox* alert) {
  alert->setIconPixmap(appTile(44, alert->devicePixelRatioF()));
  // Goes by the object names Qt gives the labels inside a message box. The informative label
  // doesn't exist until its text is set, so a call before that would leave it unstyled.
  for (QLabel* label : alert->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    if (label->objectName() == u"qt_msgbox_label") {
      label->setFont(font(13, 600));
      label->setMinimumWidth(300);
    } else if (label->objectName() == u"qt_msgbox_informativelabel") {
      label->setFont(font(12));
      label->setMinimumWidth(300);
    }
  }
}

void styleScrollBars(QAbstractScrollArea* scrollArea) {
  // On the bars themselves, so the area's content keeps the plain style.
  static const QString sheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 9px; margin: 2px 1px 2px 0; }"
      "QScrollBar:horizontal { background: transparent; height: 9px; margin: 0 2px 1px 2px; }"
      "QScrollBar::handle { background: rgba(36,33,46,70); border-radius: 3px; }"
      "QScrollBar::handle:vertical { min-height: 24px; }"
      "QScrollBar::handle:horizontal { min-width: 24px; }"
      "QScrollBar::handle:hover { background: rgba(36,33,46,110); }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
  // Of the 9 pixels, the margin takes 1 at the outer edge, which leaves a handle 8 pixels thick.
  // Both bars exist even while hidden, so the look holds if the area's scroll bar policy changes
  // later.
  scrollArea->verticalScrollBar()->setStyleSheet(sheet);
  scrollArea->horizontalScrollBar()->setStyleSheet(sheet);
}

namespace {
// Painted rather than filled through the palette, so the translucent border colour blends with
// whatever lies beneath (canvas or white card).
class Rule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), border());
  }
};

// One side is fixed at a pixel and the other expands, so the layout decides the length.
QWidget* rule(QWidget* parent, bool horizontal) {
  auto* w = new Rule(parent);
  if (horizontal) {
    w->setFixedHeight(1);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    w->setFixedWidth(1);
    w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  return w;
}
}  // namespace

QWidget* hRule(QWidget* parent) { return rule(parent, true); }
QWidget* vRule(QWidget* parent) { return rule(parent, false); }

void paintCardFoot(QPainter& painter, const QRect& rect, qreal cardRadius) {
  painter.setRenderHint(QPainter::Antialiasing);
  // The strip stays 1 pixel inside the card at the left, right and bottom, so the outline isn't
  // covered. The radius shrinks by the same pixel to keep the curves parallel: 13 becomes 12.
  const qreal r = cardRadius - 1;
  const QRectF box = QRectF(rect).adjusted(1, 0, -1, -1);
  QPainterPath path;
  path.moveTo(box.topLeft());
  path.lineTo(box.topRight());
  path.lineTo(box.right(), box.bottom() - r);
  // Qt counts angles anticlockwise from three o'clock, so 0 with a sweep of -90 runs clockwise
  // from the right edge to the bottom. The second arc goes on from 270 to 180, up to the left
  // edge, and closing the path draws that edge.
  path.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
  path.lineTo(box.left() + r, box.bottom());
  path.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
  path.closeSubpath();
  painter.fillPath(path, withAlpha(canvas(), 0.7));
}

}  // namespace velotrim::Lumo
