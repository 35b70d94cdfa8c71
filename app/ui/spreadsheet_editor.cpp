#include "ui/spreadsheet_editor.h"

namespace velotrim {

SpreadsheetEditor::SpreadsheetEditor(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) { (void)model_; }

}  // namespace velotrim
