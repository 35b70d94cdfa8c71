#pragma once

#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QToolButton;

namespace velotrim {

class AppModel;
class LumoButton;
class RenameAction;

// The bottom strip: undo with its status, the Export menu and the rename button.
class FooterView : public QWidget {
  Q_OBJECT
 public:
  explicit FooterView(AppModel& model, QWidget* parent = nullptr);

  // "3 names saved for undo", or the hint when nothing can be undone.
  static QString undoStatus(int64_t undoCount);

  QAction* draftAction() const { return draft_; }
  QAction* receiptAction() const { return receipt_; }

 private:
  void sync();

  AppModel& model_;
  LumoButton* undo_;
  QLabel* status_;
  QToolButton* export_;
  QAction* draft_;
  QAction* receipt_;
  QTimer draftCheck_;
};

}  // namespace velotrim
