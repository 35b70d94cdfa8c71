#pragma once

#include <QWidget>

namespace velotrim {

class AppModel;
class LumoButton;

// The top strip: the application tile, the title and "Add files".
class HeaderView : public QWidget {
  Q_OBJECT
 public:
  explicit HeaderView(AppModel& model, QWidget* parent = nullptr);

 private:
  void sync();

  AppModel& model_;
  LumoButton* add_;
};

}  // namespace velotrim
