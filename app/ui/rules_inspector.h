#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QButtonGroup;

namespace velotrim {

class AppModel;
class LineLimitedLabel;
class LumoButton;
class WindowsCheckControl;

// The right-hand panel in rules mode: every field of AppModel::rules() as a control, written
// back whole through AppModel::setRules() on every edit; the recipe the rules come from; the
// Windows check and "Save recipe" at its foot.
class RulesInspector : public QWidget {
  Q_OBJECT
 public:
  explicit RulesInspector(AppModel& model, QWidget* parent = nullptr);

  // The start-number clamp: 0 … 999,999,999.
  static int64_t clampStart(int64_t value);

 private:
  void sync();
  template <typename Change>
  void edit(Change change);

  AppModel& model_;
  LineLimitedLabel* recipeTitle_;
  QLineEdit* baseName_;
  QLineEdit* find_;
  QLineEdit* replacement_;
  QLineEdit* prefix_;
  QLineEdit* suffix_;
  QComboBox* nameCase_;
  QButtonGroup* separator_;
  QCheckBox* sequence_;
  QWidget* sequenceDetails_;
  QLineEdit* start_;
  QComboBox* digits_;
  WindowsCheckControl* windowsCheck_;
  LumoButton* saveRecipe_;
};

}  // namespace velotrim
