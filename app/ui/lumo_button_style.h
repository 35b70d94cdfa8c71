#pragma once

#include <QPushButton>
#include <QRectF>
#include <QString>

class QPainter;

namespace velotrim {

// The look of the application's own buttons: a white, outlined capsule-like rounded rectangle
// (plain) or the violet → coral gradient with a white label (prominent); dimmed when disabled
// and while pressed. It only paints; LumoButton is the widget that uses it.
struct LumoButtonStyle {
  bool prominent = false;

  static constexpr qreal cornerRadius = 11;
  static constexpr int horizontalPadding = 13;
  static constexpr int verticalPadding = 8;

  QColor foreground() const;
  // The opacity of the whole button for its state.
  static qreal opacity(bool enabled, bool pressed);
  // Paints the background shape into `rect` (the button's full rectangle).
  void paintBackground(QPainter& painter, const QRectF& rect) const;
};

// A push button drawn in LumoButtonStyle: 13-pixel semibold text, an optional symbol before
// (or after) the text, padding 13 × 8. It has no key equivalent of its own.
class LumoButton : public QPushButton {
  Q_OBJECT
 public:
  enum class SymbolPlacement { leading, trailing };

  explicit LumoButton(const QString& text, bool prominent = false, QWidget* parent = nullptr);
  LumoButton(const QString& text, const QString& symbol, bool prominent = false,
             SymbolPlacement placement = SymbolPlacement::leading, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  QString symbol() const { return symbol_; }
  void setProminent(bool prominent);
  bool prominent() const { return style_.prominent; }
  // Spacing between the symbol and the text (6 by default).
  void setLabelSpacing(int spacing);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  LumoButtonStyle style_;
  QString symbol_;
  SymbolPlacement placement_ = SymbolPlacement::leading;
  int labelSpacing_ = 6;
};

}  // namespace velotrim
