#pragma once

#include <QDialog>

namespace velotrim {

class AppModel;

class TutorialView : public QDialog {
  Q_OBJECT
 public:
  explicit TutorialView(AppModel& model, QWidget* parent = nullptr);

 private:
  AppModel& model_;
};

}  // namespace velotrim
