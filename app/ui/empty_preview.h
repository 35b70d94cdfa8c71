#pragma once

#include <QWidget>

class QAbstractButton;

namespace velotrim {

class AppModel;
class LumoButton;

// What the preview card shows while the batch is empty: an illustration, an invitation to drop
// files, the two pickers, what an import takes, and the tutorial link.
class EmptyPreview : public QWidget {
  Q_OBJECT
 public:
  explicit EmptyPreview(AppModel& model, QWidget* parent = nullptr);

 private:
  void sync();

  AppModel& model_;
  QWidget* pickers_;
  QAbstractButton* tutorial_;
};

}  // namespace velotrim
