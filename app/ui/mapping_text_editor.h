#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>

class QSyntaxHighlighter;

namespace velotrim {

// The spreadsheet editor's text area: exact, unformatted characters (tabs stay tabs, nothing is
// substituted, linked or styled; pasting inserts plain text), wrapped at the view's width.
//
// It holds no text of its own that matters: every edit is offered through textEdited() as the
// whole text, and showText() brings the view back in step with the owner's text. showText() leaves
// the view alone (selection, undo history, layout) when the text is what the view already shows,
// so a large text is laid out again only when it really changed elsewhere. Main thread only.
//
// Qt lays out a paragraph whole, and each edit lays its paragraph out again, so a line of
// megabytes would stall the window. The view therefore holds a line longer than pieceLength
// characters as several paragraphs ("pieces", cut after a blank or tab where there is one), the
// later ones marked as continuing the line. The cuts are the view's alone: text(), copying and
// every edit see the line whole; at a cut the caret moves, deletes and breaks the line as anywhere
// else. A piece shows as a wrapped line that ends a little early.
//
// Tab types a tab character; Ctrl+Tab and Ctrl+Shift+Tab move the focus to the next and the
// previous control.
//
// Tabs stop every 4 characters of the monospaced font, and each one leaves at least 2 characters
// of space after the text before it, so that tab-separated cells never run together.
class MappingTextEditor : public QPlainTextEdit {
  Q_OBJECT

 public:
  // The most characters of a line that the view keeps in one piece when it shows or inserts text;
  // a piece that typing makes twice as long is cut again.
  static constexpr int pieceLength = 4096;
  static constexpr int tabStopCharacters = 4;
  static constexpr int minimumTabCharacters = 2;

  explicit MappingTextEditor(QWidget* parent = nullptr);

  // The view's text, with line breaks as line feeds and without the cuts between pieces.
  QString text() const;
  // Replaces the whole view text with `text` unless the view already shows it. Emits nothing.
  void showText(const QString& text);
  // Inserts `text` at the cursor in place of the selection, as one edit that can be undone.
  // Hides QPlainTextEdit's, which would put a long line into one paragraph.
  void insertPlainText(const QString& text);

 signals:
  // After every change the user makes (typing, pasting, cutting, undo): the whole new text.
  void textEdited(const QString& text);

 protected:
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The text between two positions of the document, as text() gives it.
  QString textBetween(int from, int to) const;
  // Inserts `text` at `cursor` in place of its selection, in pieces, as one edit.
  void insertAt(QTextCursor& cursor, const QString& text);
  // Cuts a paragraph that edits made longer than two pieces; part of the caller's edit.
  void cutIfLong(QTextBlock block);
  void onContentsChanged();
  void replaceText(const QString& text);
  void setTabStops();

  QSyntaxHighlighter* tabSpacing_ = nullptr;  // made once the font is set
  // The text the view shows as far as the owner knows: what was last shown or last offered.
  QString synced_;
  bool settingText_ = false;
  bool inEdit_ = false;
  bool focusRequested_ = false;
  // Whether the document may hold pieces; false only while it surely holds none.
  bool pieced_ = false;
};

}  // namespace velotrim
