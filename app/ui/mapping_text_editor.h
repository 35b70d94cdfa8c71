#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace velotrim {

// The spreadsheet editor's text area: exact, unformatted characters (tabs stay tabs, nothing is
// substituted, linked or styled; pasting inserts plain text), wrapped at the view's width.
//
// It holds no text of its own that matters: every edit is offered through textEdited() as the
// whole text, and showText() brings the view back in step with the owner's text. showText() leaves
// the view alone (selection, undo history, layout) when the text is what the view already shows,
// so a large text is laid out again only when it really changed elsewhere. Main thread only.
class MappingTextEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit MappingTextEditor(QWidget* parent = nullptr);

  // The view's text exactly as the user sees it, with line breaks as line feeds.
  QString text() const;
  // Replaces the whole view text with `text` unless the view already shows it. Emits nothing.
  void showText(const QString& text);

 signals:
  // After every change the user makes (typing, pasting, cutting, undo): the whole new text.
  void textEdited(const QString& text);

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void showEvent(QShowEvent* event) override;

 private:
  void onContentsChanged();
  void replaceText(const QString& text);

  // The text the view shows as far as the owner knows: what was last shown or last offered.
  QString synced_;
  bool settingText_ = false;
  bool inEdit_ = false;
  bool focusRequested_ = false;
};

}  // namespace velotrim
