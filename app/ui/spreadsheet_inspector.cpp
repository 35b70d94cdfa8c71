#include "ui/spreadsheet_inspector.h"

namespace velotrim {

SpreadsheetInspector::SpreadsheetInspector(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) { (void)model_; }

}  // namespace velotrim
