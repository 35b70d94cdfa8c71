#pragma once

#include <QDialog>

namespace velotrim {

class AppModel;

class SpreadsheetEditor : public QDialog {
  Q_OBJECT
 public:
  explicit SpreadsheetEditor(AppModel& model, QWidget* parent = nullptr);

 private:
  AppModel& model_;
};

}  // namespace velotrim
