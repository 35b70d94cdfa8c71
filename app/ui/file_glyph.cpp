/*
 * Maps a file extension to a symbol and a colour through two small lists, then paints both as a
 * rounded tile.
 */
#include "ui/file_glyph.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/lumo.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {
// Two lists on purpose: TIFF files get the picture tint but the document symbol.
bool isPicture(const QString& ext) {
  // An exact, case-sensitive match, so callers pass the extension already in lower case.
  return ext == u"jpg" || ext == u"jpeg" || ext == u"png" || ext == u"heic";
}
bool isTinted(const QString& ext) { return isPicture(ext) || ext == u"tiff"; }
}  // namespace

QString FileGlyph::symbol() const {
  return isPicture(extensionName.toLower()) ? QStringLiteral("photo") : QStringLiteral("doc.text");
}

// "PNG" gives coral; an empty or unlisted extension gives violet.
QColor FileGlyph::tint() const { return isTinted(extensionName.toLower()) ? Lumo::coral() : Lumo::violet(); }

void FileGlyph::paint(QPainter& painter, QPointF topLeft) const {
  const QRectF box(topLeft, QSizeF(width, height));
  const QColor colour = tint();
  QPainterPath path;
  path.addRoundedRect(box, 6, 6);
  painter.fillPath(path, Lumo::withAlpha(colour, 0.1));
  // The painter is not saved, so this font and pen stay set for the caller.
  painter.setFont(Symbols::font(11));
  painter.setPen(colour);
  painter.drawText(box, Qt::AlignCenter, Symbols::glyph(symbol()));
}

}  // namespace velotrim
