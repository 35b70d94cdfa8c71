#include "ui/sheet_parts.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <QMainWindow>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include "ui/accessibility.h"
#include "ui/lumo.h"
#include "ui/symbols.h"
#include "ui/verbatim_tooltips.h"

namespace velotrim {

QVBoxLayout* column(QWidget* owner, int spacing, int margin) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(spacing);
  return layout;
}

QHBoxLayout* row(QWidget* owner, int spacing, int margin) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(spacing);
  return layout;
}

QLabel* wrapped(QLabel* label) {
  label->setWordWrap(true);
  return label;
}

QRect roomOnScreen(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return {0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QWindow* handle = window.windowHandle();
  QMargins frame = handle ? handle->frameMargins() : QMargins();
  // At a fractional scale the frame's edges are rounded to whole units, possibly down.
  if (!frame.isNull() && handle->devicePixelRatio() != std::floor(handle->devicePixelRatio()))
    frame += QMargins(1, 1, 1, 1);
  return screen->availableGeometry().marginsRemoved(frame);
}

QRect keptInside(QRect rect, const QRect& area) {
  rect.moveLeft(std::clamp(rect.left(), area.left(), std::max(area.left(), area.right() + 1 - rect.width())));
  rect.moveTop(std::clamp(rect.top(), area.top(), std::max(area.top(), area.bottom() + 1 - rect.height())));
  return rect;
}

void openOver(QDialog* dialog, QWidget* window) {
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(
      dialog, &QDialog::finished, window,
      [window] {
        // Unless another sheet or alert has taken its place; `window` may be a sheet itself.
        const QWidget* modal = QApplication::activeModalWidget();
        if (window->isVisible() && (!modal || modal == window)) window->activateWindow();
      },
      Qt::SingleShotConnection);
  dialog->open();
  // The dialog's own placement positions a frame that the window manager has not drawn yet, and
  // its inside can end up off centre by the title bar; placing the inside leaves no guess.
  // The window's frame stands for the dialog's, which is not drawn yet.
  const QRect room = roomOnScreen(*window);
  if (dialog->width() > room.width() || dialog->height() > room.height()) {
    const QSize fitted = dialog->size().boundedTo(room.size());
    dialog->setMinimumSize(dialog->minimumSize().boundedTo(fitted));
    dialog->setMaximumSize(dialog->maximumSize().boundedTo(fitted));
    dialog->resize(fitted);
  }
  QRect place(QPoint(), dialog->size());
  place.moveCenter(window->geometry().center());
  place = keptInside(place, room);
  if (dialog->geometry() != place) dialog->setGeometry(place);
  dialog->raise();
  dialog->activateWindow();
}

int runOver(QDialog* dialog, QWidget* window) {
  QEventLoop loop;
  QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  openOver(dialog, window);
  loop.exec(QEventLoop::DialogExec);
  return dialog->result();
}

QWidget* panelOwner() {
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(top) && top->isVisible()) return top;
  return nullptr;
}

RoundedPanel::RoundedPanel(QColor fill, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts a 1-pixel pen on pixel centres and keeps it inside the widget: a 100
  // by 40 panel is traced from (0.5, 0.5) to (99.5, 39.5).
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(area, radius_, radius_);
  if (gradient_)
    painter.fillPath(shape, Lumo::gradient(area));
  else
    painter.fillPath(shape, fill_);
  // The outline starts out transparent, so a panel that never had setOutline() called is filled
  // but not stroked.
  if (outline_.alpha() > 0) {
    painter.setPen(QPen(outline_, 1));
    painter.drawPath(shape);
  }
}

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, qreal pixelSize, int weight,
                         QColor colour, QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(symbol, pixelSize, colour, this)),
      text_(Lumo::label(text, pixelSize, weight, colour, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // The gap grows with the text: 12 pixels give 5.4, rounded to 5.
  row->setSpacing(qRound(pixelSize * 0.45));
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  // The symbol is decoration, so assistive technology should meet the text alone.
  Accessibility::hide(symbol_);
}

void SymbolLabel::setSymbol(const QString& symbol) { symbol_->setSymbol(symbol); }
void SymbolLabel::setText(const QString& text) { text_->setText(text); }
void SymbolLabel::setColour(QColor colour) {
  symbol_->setColour(colour);
  Lumo::setLabelColour(text_, colour);
}
void SymbolLabel::setWrap(bool wrap) { text_->setWordWrap(wrap); }
void SymbolLabel::setTextFont(const QFont& font) { text_->setFont(font); }
QString SymbolLabel::text() const { return text_->text(); }
QString SymbolLabel::symbol() const { return symbol_->symbol(); }

TextButton::TextButton(const QString& text, const QFont& font, QColor colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth() when the size policy carries this flag; without it a wrapped
  // title would get the height of one line.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

namespace {
// Shared by heightForWidth() and paintEvent(). Flags that differed between them would wrap the
// text differently from the height reserved for it.
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}

// The preferred size is the whole title on one line; a narrower layout gets its height from
// heightForWidth() instead.
QSize TextButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 1, metrics.height()};
}

QSize TextButton::minimumSizeHint() const {
  return {QFontMetrics(font()).averageCharWidth() * 6, QFontMetrics(font()).height()};
}

int TextButton::heightForWidth(int width) const {
  // The rectangle is tall enough not to limit the wrapped text, and a width of zero or less is
  // raised to 1 before measuring.
  return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), kTextFlags, text()).height();
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Disabled wins over pressed: 0.45 when disabled, otherwise 0.72 while held down and full
  // opacity at rest.
  painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.45);
  painter.setPen(colour_);
  painter.setFont(font());
  painter.drawText(rect(), kTextFlags, text());
}

// The limit is raised to at least 1 because layoutLines() compares against maximumLines_ - 1. With
// a limit of 0 that would be -1, no line would count as the last, and the text would run on
// unlimited.
LineLimitedLabel::LineLimitedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QLabel(text, parent), maximumLines_(std::max(maximumLines, 1)) {
  setTextFormat(Qt::PlainText);
  // Ignored makes the layout disregard the hinted width, which is how a long text is kept from
  // widening its column.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QStringList LineLimitedLabel::lines(int width) const { return layoutLines(width, nullptr); }

bool LineLimitedLabel::isCut(int width) const {
  bool cut = false;
  layoutLines(width, &cut);
  return cut;
}

// Wraps the text line by line until the limit is reached. With a limit of 2, the first line is
// stored as wrapped; at the second, one line is already stored, so everything from there on is
// elided into it. With a limit of 1 the whole text is elided at once.
QStringList LineLimitedLabel::layoutLines(int width, bool* cut) const {
  // Set before the early return, so empty text reports that nothing is cut.
  if (cut) *cut = false;
  const QString content = text();
  if (content.isEmpty()) return {};
  width = std::max(width, 1);
  QTextLayout layout(content, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList result;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    if (result.size() == maximumLines_ - 1) {
      // The last line allowed holds the rest, shortened when it does not fit.
      const QString rest = content.mid(line.textStart());
      const QString shown = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
      // Elision returns the text unchanged when it fits, so any difference means that some of it
      // was left out.
      if (cut) *cut = shown != rest;
      result << shown;
      break;
    }
    result << content.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return result;
}

QSize LineLimitedLabel::sizeHint() const {
  return {QFontMetrics(font()).averageCharWidth() * 8, heightForWidth(width())};
}

QSize LineLimitedLabel::minimumSizeHint() const {
  return {QFontMetrics(font()).averageCharWidth() * 3, QFontMetrics(font()).lineSpacing()};
}

// Empty text still takes the height of one line, so a row does not collapse when its text is
// cleared.
int LineLimitedLabel::heightForWidth(int width) const {
  const auto count = std::max<qsizetype>(lines(width).size(), 1);
  return static_cast<int>(count) * QFontMetrics(font()).lineSpacing();
}

bool LineLimitedLabel::event(QEvent* event) {
  // A tooltip set on the label takes precedence and is left to QLabel. Otherwise the event ends
  // here, and a tip still on screen is hidden when the text fits.
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (isCut(width()))
      QToolTip::showText(help->globalPos(), VerbatimToolTips::markup(text()), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(event);
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  // The same line spacing as in heightForWidth(), so the lines fill exactly the height that was
  // asked for.
  const int lineHeight = QFontMetrics(font()).lineSpacing();
  const QStringList shown = lines(width());
  // Centred vertically like the label it replaces, should the row be taller than the text.
  int top = std::max(0, (height() - static_cast<int>(shown.size()) * lineHeight) / 2);
  for (const QString& line : shown) {
    painter.drawText(QRect(0, top, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
    top += lineHeight;
  }
}

namespace {

// Gives a label the heading role. An accessible name set on the widget is announced in preference
// to its text, and the other kinds of text come from the base class.
class HeadingAccessible : public QAccessibleWidget {
 public:
  explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) {
      const QString name = widget()->accessibleName();
      return name.isEmpty() ? static_cast<QLabel*>(widget())->text() : name;
    }
    return QAccessibleWidget::text(kind);
  }
};

// Qt offers each installed factory the object's class name and then those of its base classes.
// Returning null for the others lets Qt go on to the next factory.
QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(HeadingLabel::staticMetaObject.className()))
    if (auto* label = qobject_cast<HeadingLabel*>(object)) return new HeadingAccessible(label);
  return nullptr;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  // The initialiser of a local static runs once per process, at the first heading, so later
  // headings do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(headingFactory);
    return true;
  }();
  (void)installed;
}

// The font is taken by value, so the caller's font keeps its spacing until the result is assigned
// back.
QFont tracked(QFont font, qreal tracking) {
  font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
  return font;
}

}  // namespace velotrim
