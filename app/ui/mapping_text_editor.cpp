#include "ui/mapping_text_editor.h"

#include <QAccessible>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextDocument>
#include <QTimer>

#include "ui/lumo.h"
#include "velotrim/mapping.h"

namespace velotrim {
namespace {

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

QFont monospacedFont() { return Lumo::monoFont(12); }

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

  connect(document(), &QTextDocument::contentsChanged, this, &MappingTextEditor::onContentsChanged);
}

QString MappingTextEditor::text() const {
  // The raw text keeps no-break spaces and line separators as typed; only the document's own
  // block separators become line feeds.
  QString raw = document()->toRawText();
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
  setPlainText(text);
  settingText_ = false;
}

void MappingTextEditor::onContentsChanged() {
  if (settingText_) return;
  synced_ = text();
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
  const QTextCursor cursor = textCursor();
  QString projected = text();
  projected.replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), pasted);
  if (utf8Size(projected) > static_cast<qsizetype>(MappingParser::maximumBytes)) {
    emit textEdited(projected);
    return;
  }
  textCursor().insertText(pasted);
  ensureCursorVisible();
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
