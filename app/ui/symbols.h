#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QAbstractButton>
#include <QWidget>

// Symbols are glyphs of the Material Icons font, so a symbol is sized and coloured like text.
// One table maps every symbol name the window uses ("tag.fill", "plus", …) to its glyph.
namespace velotrim::Symbols {

// The glyph for a symbol name; an unknown name gives a neutral dot glyph, never an empty string.
QString glyph(const QString& name);
bool known(const QString& name);
// The Material Icons font at `pixelSize` (the desktop's default font when it is missing).
QFont font(qreal pixelSize);
// A symbol drawn into an icon (for menus and plain Qt buttons).
QIcon icon(const QString& name, qreal pixelSize, const QColor& colour);

}  // namespace velotrim::Symbols

namespace velotrim {

// One symbol, drawn centred in its frame: a colour or the violet → coral gradient, an optional
// rotation about its centre and an optional offset. The accessible name is left to the caller.
class SymbolView : public QWidget {
  Q_OBJECT
 public:
  explicit SymbolView(const QString& name, qreal pixelSize, const QColor& colour,
                      QWidget* parent = nullptr);

  void setSymbol(const QString& name);
  QString symbol() const { return name_; }
  void setColour(const QColor& colour);
  QColor colour() const { return colour_; }
  void setPixelSize(qreal pixelSize);
  void setGradient(bool on);
  void setRotation(qreal degrees);
  void setOffset(QPointF offset);
  // Fixes the frame; without it the frame is the glyph's own size.
  void setFrame(QSize size);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  qreal pixelSize_;
  QColor colour_;
  bool gradient_ = false;
  qreal rotation_ = 0;
  QPointF offset_;
};

// A borderless button whose whole frame is the hit area and whose label is one symbol.
class SymbolButton : public QAbstractButton {
  Q_OBJECT
 public:
  SymbolButton(const QString& symbol, qreal pixelSize, const QColor& colour, QSize frame,
               QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  QString symbol() const { return symbol_; }
  void setColour(const QColor& colour);
  QSize sizeHint() const override { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  qreal pixelSize_;
  QColor colour_;
  QSize frame_;
};

}  // namespace velotrim
