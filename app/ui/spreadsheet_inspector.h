#pragma once

#include <QWidget>

class QLabel;

namespace velotrim {

class AppModel;
class DisclosureButton;
class LumoButton;
class SymbolLabel;
class SymbolView;
class TextButton;
class WindowsCheckControl;

// The inspector of spreadsheet mode: what the mode does, the button that opens the editor, a
// status panel of the current mapping, the matching rules, and the Windows check. It chooses
// texts from the model's state after every change and calls editSpreadsheet(); nothing else.
class SpreadsheetInspector : public QWidget {
  Q_OBJECT

 public:
  explicit SpreadsheetInspector(AppModel& model, QWidget* parent = nullptr);

  bool showInstructions() const { return showInstructions_; }
  void setShowInstructions(bool show);

 private:
  void refresh();
  static QWidget* instruction(const QString& number, const QString& text);

  AppModel& model_;
  bool showInstructions_ = false;

  LumoButton* mainButton_;
  QLabel* statusLine_;
  TextButton* issuesButton_;
  SymbolLabel* matchLabel_;
  QLabel* hint_;
  QWidget* instructions_;
  DisclosureButton* disclosure_;
  WindowsCheckControl* windowsCheck_;
};

}  // namespace velotrim
