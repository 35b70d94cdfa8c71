#pragma once

#include <QDialog>

class QLineEdit;

namespace velotrim {

class AppModel;
class LumoButton;

// The sheet that names the current rules and saves them as a recipe. The name field is bound
// to AppModel::recipeName(); saving, trimming and closing are the model's.
class SaveRecipeSheet : public QDialog {
  Q_OBJECT
 public:
  explicit SaveRecipeSheet(AppModel& model, QWidget* parent = nullptr);

  QLineEdit* nameField() const { return name_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void sync();

  AppModel& model_;
  QLineEdit* name_;
  LumoButton* save_;
};

}  // namespace velotrim
