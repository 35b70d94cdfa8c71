#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

class QAbstractScrollArea;
class QApplication;
class QLabel;
class QMessageBox;
class QPainter;
class QRect;
class QWidget;

// The window's one visual vocabulary: colours, fonts and small label helpers. Sizes are in
// device-independent pixels. All of it is main-thread only (it touches QFontDatabase).
namespace velotrim::Lumo {

QColor ink();
QColor violet();
QColor coral();
QColor canvas();
QColor faint();
QColor border();     // black at 7.5 % opacity: outlines and rules
QColor secondary();
QColor red();        // the system red of problems and conflicts
QColor orange();     // the system orange of the recovery banner
QColor ready();      // the green of a row that is ready to rename

// violet → coral from the top-left to the bottom-right corner of `rect`.
QLinearGradient gradient(const QRectF& rect);

QColor withAlpha(QColor colour, qreal opacity);

// Inter (else the desktop's sans font) at `pixelSize`, weight 400/500/600/700.
QFont font(qreal pixelSize, int weight = 400);
// JetBrains Mono (else the system's fixed font).
QFont monoFont(qreal pixelSize, int weight = 400);
// The font with the emoji font behind its own family, so that a file name's emoji and symbols
// that the family lacks are drawn in colour, never as boxes or in whatever font the desktop's
// fallback happens to pick.
QFont withEmojiFallback(QFont font);
inline const QString emojiFamily = QStringLiteral("Noto Color Emoji");

// Fusion style, the fixed light palette and Inter as the application font, whatever the desktop
// theme says, and the keyboard focus ring (focus_ring.h). Call once, after the QApplication exists.
void install(QApplication& app);

// A plain-text label (never rich text: names and messages are shown verbatim).
QLabel* label(const QString& text, qreal pixelSize, int weight = 400,
              const QColor& colour = ink(), QWidget* parent = nullptr);
void setLabelColour(QLabel* label, const QColor& colour);

// The application's alert look: the app tile as its icon, a semibold title, the message shown
// verbatim (plain text), a comfortable width. Call after the texts are set.
void styleAlert(QMessageBox* alert);

// Slim scroll bars without arrows, for the window's scroll areas.
void styleScrollBars(QAbstractScrollArea* scrollArea);

// A 1-pixel rule filled with border().
QWidget* hRule(QWidget* parent = nullptr);
QWidget* vRule(QWidget* parent = nullptr);

// Fills the strip at the foot of a rounded card (canvas at 70 % over the card's white), its lower
// corners following the card's outline of the given radius.
void paintCardFoot(QPainter& painter, const QRect& rect, qreal cardRadius);

}  // namespace velotrim::Lumo
