#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QColor>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QDialog;
class QLabel;

namespace velotrim {

// Layout shorthands of the sheets and the spreadsheet inspector: a box layout on owner with the
// given spacing and equal margins, and a label set to wrap.
QVBoxLayout* column(QWidget* owner, int spacing, int margin = 0);
QHBoxLayout* row(QWidget* owner, int spacing, int margin = 0);
QLabel* wrapped(QLabel* label);

// Where the inside of a window of `window`'s kind may lie on its screen: the screen's available
// area less the window manager's frame (known once `window` has been mapped; none before).
QRect roomOnScreen(const QWidget& window);

// `rect` moved as little as needed to lie inside `area`; its top-left corner inside `area` where
// it is larger.
QRect keptInside(QRect rect, const QRect& area);

// Opens a sheet or an alert over `window`, which must be on screen already: a window-modal child
// of it (so that the window manager keeps it above the window), centred on it, raised and
// active, so that it takes the keys at once. Once it has closed, the window has the keys again,
// unless another sheet or alert has taken its place. A dialog larger than its screen (large text)
// is made to fit it and kept inside it, its content giving way.
void openOver(QDialog* dialog, QWidget* window);
// The same for a dialog that the caller waits for: returns once it has closed, with its result.
int runOver(QDialog* dialog, QWidget* window);
// The window that a panel asked for by an action opens over: the sheet or alert in front, else
// the active window, else the main window (an action can run while no window is active, right
// after an earlier panel has closed); nullptr when no window is shown.
QWidget* panelOwner();

// A rounded rectangle behind its children: a fill (a colour or the violet → coral gradient) and
// an optional 1-pixel outline. The layout that holds the children is the caller's.
class RoundedPanel : public QWidget {
  Q_OBJECT
 public:
  RoundedPanel(QColor fill, qreal radius, QWidget* parent = nullptr);

  void setOutline(QColor colour) { outline_ = colour; update(); }
  void setGradient(bool on) { gradient_ = on; update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor outline_ = Qt::transparent;
  qreal radius_;
  bool gradient_ = false;
};

// A symbol followed by a text, the way the window shows a label with an icon. The text is plain
// and wraps when `wrap` is set.
class SymbolLabel : public QWidget {
  Q_OBJECT
 public:
  SymbolLabel(const QString& symbol, const QString& text, qreal pixelSize, int weight,
              QColor colour, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol);
  void setText(const QString& text);
  void setColour(QColor colour);
  void setWrap(bool wrap);
  void setTextFont(const QFont& font);
  QString text() const;
  QString symbol() const;
  QLabel* textLabel() const { return text_; }

 private:
  class SymbolView* symbol_;
  QLabel* text_;
};

// A borderless button whose title is plain text that wraps over as many lines as it needs,
// aligned at the leading edge (the issues link of the spreadsheet inspector).
class TextButton : public QAbstractButton {
  Q_OBJECT
 public:
  TextButton(const QString& text, const QFont& font, QColor colour, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

// Plain text that wraps at word boundaries, or anywhere inside a word too long for the width, and
// takes at most `maximumLines` lines; the last line shown ends in an ellipsis when text is left.
// Its width comes from its layout, never from its text, so a long name cannot widen its column.
// The whole text stays its accessible name; while it is cut, and no tooltip of its own is set,
// hovering shows the whole text.
class LineLimitedLabel : public QLabel {
  Q_OBJECT
 public:
  LineLimitedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

  // The lines drawn at `width`, elision included.
  QStringList lines(int width) const;
  // Whether text is left out at `width`.
  bool isCut(int width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList layoutLines(int width, bool* cut) const;

  int maximumLines_;
};

// A page title that assistive technology announces as a heading; otherwise a plain label.
class HeadingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
};

// The font with letter tracking of `tracking` pixels (negative tightens).
QFont tracked(QFont font, qreal tracking);

}  // namespace velotrim
