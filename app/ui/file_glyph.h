#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace velotrim {

// The file-type tile of a preview row: a picture or document symbol on a light tint, chosen by
// the file's extension (compared in lower case).
struct FileGlyph {
  QString extensionName;  // as found, without the dot

  static constexpr int width = 25;
  static constexpr int height = 29;

  QString symbol() const;  // "photo" or "doc.text"
  QColor tint() const;     // coral or violet
  // Paints the tile into a 25 × 29 rectangle at `topLeft`.
  void paint(QPainter& painter, QPointF topLeft) const;
};

}  // namespace velotrim
