/*
 * Measures and paints a text button without any frame from the style. sizeHint() and paintEvent()
 * add up the same parts, symbol, gap and text, so a change to one needs the same change in the
 * other. Setters that alter the size also tell the layout.
 */
#include "ui/link_button.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/focus_ring.h"
#include "ui/symbols.h"

namespace velotrim {

LinkButton::LinkButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  FocusRing::setOutlineRadius(this, 4);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setSymbol(const QString& symbol, int spacing) {
  symbol_ = symbol;
  spacing_ = spacing;
  updateGeometry();
  update();
}

void LinkButton::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

// Only the width policy changes; the text is drawn left-aligned either way, so extra width stays
// empty on the right.
void LinkButton::setFullWidth(bool on) {
  setSizePolicy(on ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LinkButton::setVerticalPadding(int padding) {
  verticalPadding_ = padding;
  updateGeometry();
}

QSize LinkButton::sizeHint() const {
  const QFontMetricsF m(font());
  qreal w = m.horizontalAdvance(text());
  // The symbol is as wide as the font's pixel size: 12 pixels and a gap of 5 add 17. The font must
  // be sized in pixels, as pixelSize() is -1 for one set in points.
  if (!symbol_.isEmpty()) w += font().pixelSize() + spacing_;
  return {qCeil(w) + 2, qCeil(m.height()) + 2 * verticalPadding_};
}

QSize LinkButton::minimumSizeHint() const { return sizeHint(); }

void LinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Disabled wins over pressed, and the opacity covers symbol and text alike.
  painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.45);
  painter.setPen(colour_);
  qreal x = 0;
  if (!symbol_.isEmpty()) {
    const qreal side = font().pixelSize();
    painter.setFont(Symbols::font(side));
    painter.drawText(QRectF(0, 0, side + 1, height()), Qt::AlignCenter, Symbols::glyph(symbol_));
    x = side + spacing_;
  }
  painter.setFont(font());
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace velotrim
