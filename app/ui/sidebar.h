#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <vector>

#include "velotrim/rename_rules.h"

class QLabel;
class QVBoxLayout;

namespace velotrim {

class AppModel;
class LinkButton;
class SymbolButton;

// One row of the sidebar: a symbol and a title, drawn violet on faint when selected.
class NavRow : public QAbstractButton {
  Q_OBJECT
 public:
  NavRow(const QString& symbol, const QString& title, QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool selected() const { return selected_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  bool selected_ = false;
};

// The left column: naming method, quick recipes, saved recipes, the tutorial link and the
// privacy line. Reads the model and calls its actions; keeps nothing of its own.
class Sidebar : public QWidget {
  Q_OBJECT
 public:
  explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

 private:
  void sync();
  void rebuildSavedRows();
  bool isSelected(const Recipe& recipe) const;

  AppModel& model_;
  NavRow* rulesRow_;
  NavRow* spreadsheetRow_;
  QWidget* quickSection_;
  QWidget* savedSection_;
  std::vector<std::pair<NavRow*, Recipe>> builtInRows_;
  NavRow* freshRow_;
  SymbolButton* addRecipe_;
  QLabel* savedHint_;
  QVBoxLayout* savedRows_;
  std::vector<std::pair<NavRow*, Recipe>> savedRowButtons_;
  std::vector<Uuid> savedIds_;
  LinkButton* tutorial_;
};

}  // namespace velotrim
