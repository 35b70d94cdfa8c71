#pragma once

#include <QWidget>

namespace velotrim {

class AppModel;

class SpreadsheetInspector : public QWidget {
  Q_OBJECT
 public:
  explicit SpreadsheetInspector(AppModel& model, QWidget* parent = nullptr);

 private:
  AppModel& model_;
};

}  // namespace velotrim
