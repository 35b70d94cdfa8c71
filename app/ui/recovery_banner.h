#pragma once

#include <QWidget>

namespace velotrim {

class AppModel;
class LinkButton;
class LumoButton;

// Shown at the top of the workspace while an interrupted batch waits: offers to roll it back
// and to show the journal folder.
class RecoveryBanner : public QWidget {
  Q_OBJECT
 public:
  explicit RecoveryBanner(AppModel& model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();

  AppModel& model_;
  LinkButton* journal_;
  LumoButton* recover_;
};

}  // namespace velotrim
