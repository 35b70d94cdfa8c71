#include "ui/lumo_button_style.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/focus_ring.h"
#include "ui/lumo.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {
constexpr qreal kSymbolSize = 13;
}

QColor LumoButtonStyle::foreground() const { return prominent ? QColor(Qt::white) : Lumo::ink(); }

// Disabled is tested first, so a button disabled while held down shows 0.45, not 0.72.
qreal LumoButtonStyle::opacity(bool enabled, bool pressed) {
  if (!enabled) return 0.45;
  return pressed ? 0.72 : 1.0;
}

void LumoButtonStyle::paintBackground(QPainter& painter, const QRectF& rect) const {
  QPainterPath path;
  // The prominent look has no stroke, so its fill takes the whole rectangle and both kinds end at
  // the same outer edge.
  if (prominent) {
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(path, Lumo::gradient(rect));
  } else {
    // The 1-pixel stroke is centred on the outline, so the outline runs half a pixel inside.
    const QRectF outline = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(outline, cornerRadius, cornerRadius);
    painter.fillPath(path, Qt::white);
    QPen pen(Lumo::border(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
  }
}

// An empty symbol name means no symbol, which leaves the placement without effect.
LumoButton::LumoButton(const QString& text, bool prominent, QWidget* parent)
    : LumoButton(text, QString(), prominent, SymbolPlacement::leading, parent) {}

LumoButton::LumoButton(const QString& text, const QString& symbol, bool prominent,
                       SymbolPlacement placement, QWidget* parent)
    : QPushButton(text, parent), symbol_(symbol), placement_(placement) {
  style_.prominent = prominent;
  setFont(Lumo::font(13, 600));
  setCursor(Qt::PointingHandCursor);
  // Return presses the focused button as Space does; in a sheet the focused button is the
  // default while it has the focus, so the ring always shows what Return acts on.
  setAutoDefault(true);
  setDefault(false);
  setFocusPolicy(Qt::TabFocus);
  FocusRing::setOutlineRadius(this, LumoButtonStyle::cornerRadius);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover, false);
}

void LumoButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  updateGeometry();
  update();
}

// The size doesn't depend on this flag, so a repaint is enough and the layout is left alone.
void LumoButton::setProminent(bool prominent) {
  style_.prominent = prominent;
  update();
}

void LumoButton::setLabelSpacing(int spacing) {
  labelSpacing_ = spacing;
  updateGeometry();
  update();
}

QSize LumoButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal width = metrics.horizontalAdvance(text());
  // Spacing counts only between a symbol and a text. A text 60.2 wide with a spacing of 6 gives
  // 79.2, rounded up to 80 before the padding; a symbol alone gives 13.
  if (!symbol_.isEmpty()) width += kSymbolSize + (text().isEmpty() ? 0 : labelSpacing_);
  const qreal height = qMax<qreal>(metrics.height(), kSymbolSize);
  return {qCeil(width) + 2 * LumoButtonStyle::horizontalPadding,
          qCeil(height) + 2 * LumoButtonStyle::verticalPadding};
}

QSize LumoButton::minimumSizeHint() const { return sizeHint(); }

void LumoButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QPushButton::changeEvent(event);
}

void LumoButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Set before anything is drawn, so background, symbol and text fade together.
  painter.setOpacity(LumoButtonStyle::opacity(isEnabled(), isDown()));
  style_.paintBackground(painter, rect());

  const QFontMetricsF metrics(font());
  const qreal textWidth = metrics.horizontalAdvance(text());
  const bool hasSymbol = !symbol_.isEmpty();
  const qreal spacing = hasSymbol && !text().isEmpty() ? labelSpacing_ : 0;
  const qreal contentWidth = textWidth + (hasSymbol ? kSymbolSize + spacing : 0);
  // Centres symbol and text as one block. In a button 120 wide, a text of 60 with a spacing of 6
  // makes 79, so x is 20.5; a leading symbol starts there and the text at 39.5.
  const qreal x = (width() - contentWidth) / 2;
  const QRectF inner(0, 0, width(), height());
  painter.setPen(style_.foreground());

  auto drawSymbol = [&](qreal at) {
    painter.setFont(Symbols::font(kSymbolSize));
    painter.drawText(QRectF(at, 0, kSymbolSize, inner.height()), Qt::AlignCenter, Symbols::glyph(symbol_));
  };
  auto drawText = [&](qreal at) {
    painter.setFont(font());
    // The spare pixel keeps rounding from cutting off the last letter.
    painter.drawText(QRectF(at, 0, textWidth + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  };
  if (hasSymbol && placement_ == SymbolPlacement::leading) {
    drawSymbol(x);
    drawText(x + kSymbolSize + spacing);
  } else {
    drawText(x);
    // Without a symbol, x was computed from the text alone, so the text is already centred.
    if (hasSymbol) drawSymbol(x + textWidth + spacing);
  }
}

}  // namespace velotrim
