/*
 * Turns symbol names into characters of an icon font and paints them as text, either into a QIcon
 * or directly in the two widgets. Each drawing path takes its character from glyph() and its
 * typeface from font(), so the fallbacks for an unknown name or an absent font apply everywhere
 * alike. The name table and the font family are built on first use and then shared for the life of
 * the process. The widgets keep only their drawing parameters, and their setters schedule a
 * repaint, with the actual drawing left to paintEvent().
 */
#include "ui/symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "ui/lumo.h"

namespace velotrim::Symbols {
namespace {

// Material Icons code points (Material Design Icons 6.x).
const QHash<QString, char16_t>& table() {
  // Built on the first call, so it does not depend on the order in which static objects are
  // initialised. Values are char16_t, so a code point above 0xffff cannot be entered here, and
  // glyph() can rely on one QChar per symbol.
  static const QHash<QString, char16_t> t{
      {QStringLiteral("tag.fill"), 0xf05b},                          // sell
      {QStringLiteral("plus"), 0xe145},                              // add
      {QStringLiteral("slider.horizontal.3"), 0xe429},               // tune
      {QStringLiteral("tablecells"), 0xe265},                        // table_chart
      {QStringLiteral("shippingbox"), 0xe1a1},                       // inventory_2
      {QStringLiteral("camera"), 0xe412},                            // photo_camera
      {QStringLiteral("globe"), 0xe80b},                             // public
      {QStringLiteral("bookmark"), 0xe867},                          // bookmark_border
      {QStringLiteral("bookmark.fill"), 0xe866},                     // bookmark
      {QStringLiteral("ellipsis"), 0xe5d3},                          // more_horiz
      {QStringLiteral("ellipsis.circle"), 0xef64},                   // pending
      {QStringLiteral("questionmark.circle"), 0xe8fd},               // help_outline
      {QStringLiteral("lock.shield"), 0xe32a},                       // security
      {QStringLiteral("checkmark.shield"), 0xe8e8},                  // verified_user
      {QStringLiteral("arrow.uturn.backward"), 0xe166},              // undo
      {QStringLiteral("arrow.uturn.backward.circle"), 0xe8b3},       // restore
      {QStringLiteral("arrow.uturn.backward.circle.fill"), 0xe9d8},  // replay_circle_filled
      {QStringLiteral("square.and.arrow.up"), 0xe6b8},               // ios_share
      {QStringLiteral("square.and.pencil"), 0xe745},                 // edit_note
      {QStringLiteral("arrow.right"), 0xe5c8},                       // arrow_forward
      {QStringLiteral("info.circle"), 0xe88f},                       // info_outline
      {QStringLiteral("hourglass"), 0xe88b},                         // hourglass_empty
      {QStringLiteral("exclamationmark.circle.fill"), 0xe000},       // error
      {QStringLiteral("exclamationmark.circle"), 0xe001},            // error_outline
      {QStringLiteral("exclamationmark.triangle"), 0xf083},          // warning_amber
      {QStringLiteral("minus.circle"), 0xe15d},                      // remove_circle_outline
      {QStringLiteral("checkmark.circle.fill"), 0xe86c},             // check_circle
      {QStringLiteral("checkmark.circle"), 0xe92d},                  // check_circle_outline
      {QStringLiteral("photo"), 0xe3f4},                             // image
      {QStringLiteral("doc.text"), 0xe873},                          // description
      {QStringLiteral("doc.on.doc"), 0xe173},                        // file_copy
      {QStringLiteral("sparkle"), 0xe3e4},                           // flare
      {QStringLiteral("sparkles"), 0xe65f},                          // auto_awesome
      {QStringLiteral("eye"), 0xe8f4},                               // visibility
      {QStringLiteral("xmark"), 0xe5cd},                             // close
      {QStringLiteral("trash"), 0xe872},                             // delete
      {QStringLiteral("doc.on.clipboard"), 0xe14f},                  // content_paste
      {QStringLiteral("folder"), 0xe2c7},                            // folder
  };
  return t;
}

// Finds the family once and caches the answer, including the fallback, so a font installed while
// the program runs is not picked up. The font database needs a QGuiApplication, so the first
// symbol must be requested after that exists.
QString materialFamily() {
  static const QString family = [] {
    const QString name = QStringLiteral("Material Icons");
    if (QFontDatabase::hasFamily(name)) return name;
    for (const char* path : {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"}) {
      // Returns -1 when the file is absent or unusable, in which case the loop goes on to the next
      // path, if there is one.
      const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
      if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // Uses the family name reported by the file itself, which need not equal the name looked
        // up above.
        if (!families.isEmpty()) return families.first();
      }
    }
    // Text in this family still draws, but an ordinary font usually has no icons at these
    // private-use code points, so symbols may appear as empty boxes.
    return QGuiApplication::font().family();
  }();
  return family;
}

}  // namespace

// Always returns one character: "plus" gives U+E145, while a misspelt "plsu" gives the dot U+E061.
// A wrong name therefore shows up only on screen; known() tells the two cases apart.
QString glyph(const QString& name) {
  const auto it = table().constFind(name);
  return QString(QChar(it == table().constEnd() ? char16_t(0xe061) : *it));  // fiber_manual_record
}

bool known(const QString& name) { return table().contains(name); }

QFont font(qreal pixelSize) {
  QFont f(materialFamily());
  // Qt accepts only whole pixel sizes above zero, so 10.5 becomes 11 and 0.3, which rounds to 0,
  // is raised to 1.
  f.setPixelSize(qMax(1, qRound(pixelSize)));
  // Keeps Qt from taking a missing glyph from some other installed font, which could show an
  // unrelated picture for the same private-use code point.
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

QIcon icon(const QString& name, qreal pixelSize, const QColor& colour) {
  // The scale is fixed when the icon is made; an existing icon is not redrawn if the display scale
  // changes later.
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  const int side = qCeil(pixelSize);
  // The pixmap is allocated in device pixels but drawn in logical ones. A size of 15.5 at a ratio
  // of 1.5 gives side 16 and a 24 by 24 pixmap, and setting the ratio before painting lets the
  // code below keep using 16.
  QPixmap pixmap(QSize(side, side) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  // A new pixmap has undefined contents, so it must be cleared before the glyph is drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font(pixelSize));
  painter.setPen(colour);
  painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, glyph(name));
  // Painting has to finish before the pixmap is copied into the icon, because a pixmap should not
  // be shared while a painter is active on it.
  painter.end();
  QIcon result(pixmap);
  return result;
}

}  // namespace velotrim::Symbols

namespace velotrim {

SymbolView::SymbolView(const QString& name, qreal pixelSize, const QColor& colour, QWidget* parent)
    : QWidget(parent), name_(name), pixelSize_(pixelSize), colour_(colour) {
  // With a fixed policy a layout gives the widget exactly its sizeHint(), unless setFrame()
  // overrides it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

// An unchanged name costs no repaint. The size hint does not depend on the name, so the layout
// need not be told.
void SymbolView::setSymbol(const QString& name) {
  if (name_ == name) return;
  name_ = name;
  update();
}

void SymbolView::setColour(const QColor& colour) {
  if (colour_ == colour) return;
  colour_ = colour;
  update();
}

void SymbolView::setPixelSize(qreal pixelSize) {
  pixelSize_ = pixelSize;
  // sizeHint() is derived from the pixel size, so the layout must ask for it again; a repaint
  // alone would leave the larger glyph in the old frame.
  updateGeometry();
  update();
}

void SymbolView::setGradient(bool on) {
  gradient_ = on;
  update();
}

// Positive angles turn clockwise, and the value is not reduced to one turn. The widget's size
// stays as it was, so parts turned outside the frame are clipped.
void SymbolView::setRotation(qreal degrees) {
  rotation_ = degrees;
  update();
}

void SymbolView::setOffset(QPointF offset) {
  offset_ = offset;
  update();
}

void SymbolView::setFrame(QSize size) { setFixedSize(size); }

QSize SymbolView::sizeHint() const {
  // Adds 5 percent around the glyph and rounds up, so a size of 13 gives 13.65 and a side of 14.
  const int side = qCeil(pixelSize_ * 1.05);
  return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QFont f = Symbols::font(pixelSize_);
  painter.setFont(f);
  const QRectF frame = rect();
  // Moving the origin comes before rotating it. The glyph then turns about its own centre and the
  // offset keeps its direction on screen; in the reverse order the offset would swing round with
  // the angle.
  painter.translate(frame.center() + offset_);
  painter.rotate(rotation_);
  // Centred on the new origin with one spare pixel on each side, so size 16 gives a box from -9 to
  // 9. The gradient is built from the same box and so lines up with the glyph.
  const QRectF box(-pixelSize_ / 2 - 1, -pixelSize_ / 2 - 1, pixelSize_ + 2, pixelSize_ + 2);
  if (gradient_) {
    painter.setPen(QPen(QBrush(Lumo::gradient(box)), 1));
  } else {
    painter.setPen(colour_);
  }
  painter.drawText(box, Qt::AlignCenter, Symbols::glyph(name_));
}

// The frame is fixed independently of the glyph size, which makes the clickable area as large as
// the caller wishes. With tab focus only, a mouse click leaves the keyboard focus where it was.
SymbolButton::SymbolButton(const QString& symbol, qreal pixelSize, const QColor& colour, QSize frame,
                           QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), pixelSize_(pixelSize), colour_(colour), frame_(frame) {
  setFixedSize(frame);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
}

void SymbolButton::setSymbol(const QString& symbol) {
  symbol_ = symbol;
  update();
}

void SymbolButton::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The pressed look is only a drop in opacity, and a disabled button uses 0.45 even if it is held
  // down.
  painter.setOpacity(isEnabled() ? (isDown() ? 0.6 : 1.0) : 0.45);
  painter.setFont(Symbols::font(pixelSize_));
  painter.setPen(colour_);
  painter.drawText(rect(), Qt::AlignCenter, Symbols::glyph(symbol_));
}

}  // namespace velotrim
