#pragma once

#include <QWidget>

namespace velotrim {

class AppModel;
class LumoButton;

// The main rename button. It only asks for the confirmation; the alert starts the rename.
class RenameAction : public QWidget {
  Q_OBJECT
 public:
  explicit RenameAction(AppModel& model, QWidget* parent = nullptr);
  LumoButton* button() const { return button_; }

  // "Rename 1 file", "Rename 24 files", or "Working…" while busy.
  static QString title(bool busy, int64_t changed);

 private:
  void sync();

  AppModel& model_;
  LumoButton* button_;
};

}  // namespace velotrim
