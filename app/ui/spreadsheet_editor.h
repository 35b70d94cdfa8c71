#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace velotrim {

class AppModel;
class LumoButton;
class MappingIssueList;
class MappingTextEditor;
class SymbolView;

// The sheet in which the mapping text is typed, pasted, opened, split by a chosen format and
// cleared, with the mapping's issues updating live. It edits the model's state directly and keeps
// nothing of its own, so closing it ("Done", Escape) saves nothing and loses nothing.
class SpreadsheetEditor : public QDialog {
  Q_OBJECT

 public:
  explicit SpreadsheetEditor(AppModel& model, QWidget* parent = nullptr);

  MappingTextEditor* textEditor() const { return editor_; }

  // Clears the text (and with it the input error) and returns to automatic format detection.
  // Does nothing while the model is busy or asking for folder access.
  void clear();

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  void showIssues(bool issues);

  AppModel& model_;
  QWidget* body_;
  QComboBox* format_;
  QPushButton* clear_;
  MappingTextEditor* editor_;
  SymbolView* summarySymbol_;
  QLabel* summary_;
  QLabel* bodyText_;
  QWidget* panel_;
  MappingIssueList* issues_ = nullptr;  // made when the first issue is to be shown
  LumoButton* done_;
};

}  // namespace velotrim
