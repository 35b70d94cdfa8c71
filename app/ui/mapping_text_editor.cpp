#include "ui/mapping_text_editor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QShowEvent>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <vector>

#include "ui/lumo.h"
#include "velotrim/mapping.h"

namespace velotrim {
namespace {

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

QFont monospacedFont() { return Lumo::monoFont(12); }

// Marks a paragraph that continues the line of the paragraph before it: a cut between pieces.
constexpr int continuesLineProperty = QTextFormat::UserProperty + 1;

bool continuesLine(const QTextBlock& block) {
  return block.isValid() && block.blockFormat().boolProperty(continuesLineProperty);
}

QTextBlockFormat continuationFormat() {
  QTextBlockFormat format;
  format.setProperty(continuesLineProperty, true);
  return format;
}

// The characters at which QTextCursor::insertText() starts a new paragraph (CR LF counts once).
bool breaksLine(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) ||
         c == QChar(0xfdd1);
}

// How far before a full piece a cut looks for a blank or tab to follow, as a wrap would.
constexpr qsizetype blankSearch = 256;

// Where a piece that begins at `from` ends when it may hold the characters before `limit`, which
// lies inside the same line: after the last blank or tab shortly before `limit`, else at the last
// grapheme boundary, so that a character keeps its marks. Always after `from` unless `limit` is.
qsizetype cutBefore(const QString& text, qsizetype from, qsizetype limit) {
  if (limit <= from) return from;
  for (qsizetype i = limit; i > std::max(from, limit - blankSearch); --i)
    if (text[i - 1] == u' ' || text[i - 1] == u'\t') return i;
  const qsizetype windowStart = std::max(from, limit - 64);
  const qsizetype windowEnd = std::min(text.size(), limit + 64);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData() + windowStart,
                                windowEnd - windowStart);
  graphemes.setPosition(limit - windowStart);
  if (graphemes.isAtBoundary()) return limit;
  if (const qsizetype previous = graphemes.toPreviousBoundary(); previous > 0)
    return windowStart + previous;
  // One cluster longer than the window: cut it, but never inside a surrogate pair.
  return text[limit].isLowSurrogate() && text[limit - 1].isHighSurrogate() ? limit + 1 : limit;
}

// Whether a line of `text` runs past a piece; the first continues a paragraph that already holds
// `held` characters.
bool hasLongLine(const QString& text, qsizetype held) {
  qsizetype run = held;
  for (const QChar c : text) {
    run = breaksLine(c) ? 0 : run + 1;
    if (run > MappingTextEditor::pieceLength) return true;
  }
  return false;
}

// `text` as the view holds it: every line cut into pieces of at most pieceLength characters, each
// cut a paragraph separator. `held` is how many characters the paragraph that `text` goes into
// already holds before it. `cuts` receives, for each paragraph break of the result in order,
// whether it is a cut.
QString inPieces(const QString& text, qsizetype held, std::vector<bool>& cuts) {
  QString shown;
  shown.reserve(text.size() + text.size() / MappingTextEditor::pieceLength + 1);
  const QStringView source(text);
  const qsizetype size = text.size();
  qsizetype lineStart = 0;
  while (true) {
    qsizetype lineEnd = lineStart;
    while (lineEnd < size && !breaksLine(text[lineEnd])) ++lineEnd;
    qsizetype from = lineStart;
    while (held + (lineEnd - from) > MappingTextEditor::pieceLength) {
      const qsizetype room = std::max<qsizetype>(0, MappingTextEditor::pieceLength - held);
      const qsizetype cut = cutBefore(text, from, from + room);
      shown.append(source.sliced(from, cut - from));
      shown.append(QChar::ParagraphSeparator);
      cuts.push_back(true);
      from = cut;
      held = 0;
    }
    shown.append(source.sliced(from, lineEnd - from));
    if (lineEnd == size) break;
    const qsizetype breakLength =
        text[lineEnd] == u'\r' && lineEnd + 1 < size && text[lineEnd + 1] == u'\n' ? 2 : 1;
    shown.append(source.sliced(lineEnd, breakLength));
    cuts.push_back(false);
    held = 0;
    lineStart = lineEnd + breakLength;
  }
  return shown;
}

// Keys that delete towards the start or the end of the text when nothing is selected.
bool deletesBackward(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) ||
         event->matches(QKeySequence::Backspace) || event->matches(QKeySequence::DeleteStartOfWord);
}

bool deletesForward(const QKeyEvent* event) {
  return event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord) ||
         event->matches(QKeySequence::DeleteEndOfLine);
}

// Keys that move the caret (or the end of the selection) by a character or a word.
bool stepsCaret(const QKeyEvent* event, bool selection) {
  if (event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectPreviousChar) ||
      event->matches(QKeySequence::SelectNextWord) || event->matches(QKeySequence::SelectPreviousWord))
    return true;
  // With a selection these keys first collapse it, which is no step.
  return !selection &&
         (event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToPreviousChar) ||
          event->matches(QKeySequence::MoveToNextWord) || event->matches(QKeySequence::MoveToPreviousWord));
}

// Whether the caret went from `before` to `after` only across a cut, passing no character.
bool crossedCut(const QTextCursor& before, const QTextCursor& after) {
  if (after.position() == before.position() + 1)
    return before.atBlockEnd() && continuesLine(before.block().next());
  if (after.position() == before.position() - 1)
    return before.atBlockStart() && continuesLine(before.block());
  return false;
}

// Keeps tab-separated cells apart. A tab runs to the next tab stop, which leaves only a sliver when
// the text before it ends just short of a stop; so the character in front of each tab gets
// `spacing` of letter spacing, and the tab begins that much later and still ends on a stop. A tab
// after another tab or at the start of a line spans a whole stop distance and needs none. The
// formats are the view's only: the document stays plain text.
class TabSpacing : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

  void setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    rehighlight();
  }

 protected:
  void highlightBlock(const QString& text) override {
    qsizetype tab = text.indexOf(u'\t');
    if (tab < 0 || spacing_ <= 0) return;
    QTextCharFormat spaced;
    spaced.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    spaced.setFontLetterSpacing(spacing_);
    std::optional<QTextBoundaryFinder> graphemes;
    for (; tab >= 0; tab = text.indexOf(u'\t', tab + 1)) {
      const QChar before = tab > 0 ? text[tab - 1] : QChar(u'\t');
      if (before == u'\t' || before == QChar::LineSeparator) continue;
      qsizetype start = tab - 1;
      // The whole character in front of the tab, with its marks: spacing only a mark would part
      // it from its letter.
      if (before.unicode() >= 0x300) {
        if (!graphemes) graphemes.emplace(QTextBoundaryFinder::Grapheme, text);
        graphemes->setPosition(tab);
        start = std::max<qsizetype>(0, graphemes->toPreviousBoundary());
      }
      setFormat(static_cast<int>(start), static_cast<int>(tab - start), spaced);
    }
  }

 private:
  qreal spacing_ = 0;
};

}  // namespace

MappingTextEditor::MappingTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("mappingTextEditor"));
  setAccessibleName(QStringLiteral("Spreadsheet mapping text"));
  setFrameShape(QFrame::NoFrame);
  setUndoRedoEnabled(true);
  setTabChangesFocus(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A long filename without blanks still wraps instead of running off to the side.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFont(monospacedFont());
  Lumo::styleScrollBars(this);

  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::Text, QColor(0, 0, 0, 217));
  setPalette(colours);
  // White comes from the box that holds the editor, whose rounded corners a square fill would
  // cover.
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);

  // 10 points beside the text and 12 above and below, counting the document's own margin.
  const int documentMargin = 4;
  document()->setDocumentMargin(documentMargin);
  setViewportMargins(10 - documentMargin, 12 - documentMargin, 10 - documentMargin,
                     12 - documentMargin);

  tabSpacing_ = new TabSpacing(document());
  setTabStops();

  connect(document(), &QTextDocument::contentsChanged, this, &MappingTextEditor::onContentsChanged);
}

void MappingTextEditor::setTabStops() {
  const qreal character = QFontMetricsF(font()).horizontalAdvance(u' ');
  setTabStopDistance(tabStopCharacters * character);
  static_cast<TabSpacing*>(tabSpacing_)->setSpacing(minimumTabCharacters * character);
}

QString MappingTextEditor::text() const {
  return textBetween(0, document()->characterCount() - 1);
}

QString MappingTextEditor::textBetween(int from, int to) const {
  // The raw text keeps no-break spaces and line separators as typed; a paragraph separator stands
  // for each line break and each cut. The whole document's is read much faster than a selection's.
  QString raw;
  if (from == 0 && to == document()->characterCount() - 1) {
    raw = document()->toRawText();
  } else {
    QTextCursor range(document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    raw = range.selectedText();
  }
  if (pieced_) {
    QString whole;
    whole.reserve(raw.size());
    qsizetype copied = 0;
    for (QTextBlock block = document()->findBlock(from).next();
         block.isValid() && block.position() <= to; block = block.next()) {
      if (!continuesLine(block)) continue;
      const qsizetype cut = block.position() - 1 - from;
      whole.append(QStringView(raw).sliced(copied, cut - copied));
      copied = cut + 1;
    }
    whole.append(QStringView(raw).sliced(copied));
    raw = std::move(whole);
  }
  raw.replace(QChar::ParagraphSeparator, u'\n');
  return raw;
}

void MappingTextEditor::showText(const QString& text) {
  if (text == synced_) return;
  synced_ = text;
  if (inEdit_) {
    // Called back while the document reports the user's own edit: the text cannot be replaced
    // in the middle of that edit, so it is replaced right after it.
    QMetaObject::invokeMethod(this, [this] { replaceText(synced_); }, Qt::QueuedConnection);
    return;
  }
  replaceText(text);
}

void MappingTextEditor::replaceText(const QString& text) {
  if (text == this->text()) return;
  settingText_ = true;
  if (!hasLongLine(text, 0)) {
    setPlainText(text);
    pieced_ = false;
  } else {
    std::vector<bool> cuts;
    setPlainText(inPieces(text, 0, cuts));
    // Marking the pieces is part of showing the text, not an edit to undo.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    QTextCursor marker(document());
    marker.beginEditBlock();
    QTextBlock block = document()->firstBlock().next();
    for (const bool cut : cuts) {
      if (cut) {
        marker.setPosition(block.position());
        marker.setBlockFormat(continuationFormat());
      }
      block = block.next();
    }
    marker.endEditBlock();
    document()->setUndoRedoEnabled(undo);
    pieced_ = true;
  }
  settingText_ = false;
}

void MappingTextEditor::insertPlainText(const QString& text) {
  QTextCursor cursor = textCursor();
  insertAt(cursor, text);
  setTextCursor(cursor);
}

void MappingTextEditor::insertAt(QTextCursor& cursor, const QString& text) {
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  const int first = cursor.blockNumber();
  // insertText() gives each new paragraph the format of the one the text goes into, so that one
  // starts a line while the text goes in, and the new paragraphs do too unless they are cuts.
  const bool continued = continuesLine(cursor.block());
  if (continued) cursor.setBlockFormat(QTextBlockFormat());
  std::vector<bool> cuts;
  cursor.insertText(inPieces(text, cursor.positionInBlock(), cuts));
  QTextBlock made = document()->findBlockByNumber(first);
  if (continued) QTextCursor(made).setBlockFormat(continuationFormat());
  for (const bool cut : cuts) {
    made = made.next();
    if (cut) QTextCursor(made).setBlockFormat(continuationFormat());
  }
  if (std::find(cuts.begin(), cuts.end(), true) != cuts.end()) pieced_ = true;
  // The last piece also holds the rest of the paragraph the text went into.
  cutIfLong(cursor.block());
  cursor.endEditBlock();
}

void MappingTextEditor::cutIfLong(QTextBlock block) {
  while (block.length() - 1 > 2 * pieceLength) {
    const qsizetype cut = cutBefore(block.text(), 0, pieceLength);
    QTextCursor at(block);
    at.setPosition(block.position() + static_cast<int>(cut));
    at.insertBlock(continuationFormat());
    pieced_ = true;
    block = at.block();
  }
}

void MappingTextEditor::onContentsChanged() {
  if (settingText_) return;
  QString now = text();
  // Cutting a piece changes nothing the owner sees.
  if (now == synced_) return;
  synced_ = std::move(now);
  inEdit_ = true;
  emit textEdited(synced_);
  inEdit_ = false;
}

bool MappingTextEditor::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText();
}

void MappingTextEditor::insertFromMimeData(const QMimeData* source) {
  // Only the plain text of a paste or drop, never its formatting or its links.
  if (!source->hasText()) return;
  const QString pasted = source->text();
  // A paste that takes the text past the largest text the owner takes is offered without being
  // laid out first: laying out megabytes only to take them out again would stall the window.
  // The owner's showText() then shows whatever it kept.
  QTextCursor cursor = textCursor();
  const QString projected = textBetween(0, cursor.selectionStart()) + pasted +
                            textBetween(cursor.selectionEnd(), document()->characterCount() - 1);
  if (utf8Size(projected) > static_cast<qsizetype>(MappingParser::maximumBytes)) {
    emit textEdited(projected);
    return;
  }
  insertAt(cursor, pasted);
  setTextCursor(cursor);
  ensureCursorVisible();
}

QMimeData* MappingTextEditor::createMimeDataFromSelection() const {
  // The selected characters exactly, as the owner would get them.
  const QTextCursor cursor = textCursor();
  auto* data = new QMimeData;
  data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
  return data;
}

void MappingTextEditor::keyPressEvent(QKeyEvent* event) {
  // Tab types a tab; Ctrl+Tab and Ctrl+Shift+Tab move the focus on and back instead, as in
  // Qt's other text editors that keep Tab for the text, so the keyboard is never held here.
  // QPlainTextEdit refuses to pass the focus on while it takes Tab: the widget's own chain does.
  if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
      (event->modifiers() & Qt::ControlModifier)) {
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    QWidget::focusNextPrevChild(!back);
    return;
  }
  if (isReadOnly()) {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  QTextCursor cursor = textCursor();
  // A cut is no character: a key that deletes next to one deletes the character beyond it.
  if (!cursor.hasSelection()) {
    const int at = cursor.position();
    if (deletesBackward(event)) {
      while (cursor.atBlockStart() && continuesLine(cursor.block()) &&
             cursor.movePosition(QTextCursor::PreviousCharacter)) {
      }
    } else if (deletesForward(event)) {
      while (cursor.atBlockEnd() && continuesLine(cursor.block().next()) &&
             cursor.movePosition(QTextCursor::NextCharacter)) {
      }
    }
    if (cursor.position() != at) setTextCursor(cursor);
  }

  // A line break typed in a piece starts a line: the paragraph it makes does not continue one.
  const bool newLine = event->matches(QKeySequence::InsertParagraphSeparator);
  const bool steps = stepsCaret(event, cursor.hasSelection());
  if (newLine) cursor.beginEditBlock();
  QTextCursor before = textCursor();
  QPlainTextEdit::keyPressEvent(event);
  if (newLine) {
    QTextCursor after = textCursor();
    if (continuesLine(after.block())) after.setBlockFormat(QTextBlockFormat());
    cursor.endEditBlock();
    ensureCursorVisible();
  }
  // Stepping across a cut passed no character: step on past one.
  while (steps && crossedCut(before, textCursor())) {
    before = textCursor();
    QPlainTextEdit::keyPressEvent(event);
  }

  // Typing lengthens the piece it goes into; a piece twice as long as it should be is cut again,
  // as part of the same edit.
  const QTextBlock block = textCursor().block();
  if (block.length() - 1 > 2 * pieceLength) {
    QTextCursor edit = textCursor();
    edit.joinPreviousEditBlock();
    cutIfLong(block);
    edit.endEditBlock();
  }
}

void MappingTextEditor::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange && tabSpacing_) setTabStops();
}

void MappingTextEditor::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  if (focusRequested_) return;
  focusRequested_ = true;
  // After the sheet has finished showing, so that the caret is in the editor without a click.
  QTimer::singleShot(0, this, [this] {
    if (window() && isVisible()) setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace velotrim
