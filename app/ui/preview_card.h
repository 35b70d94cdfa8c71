#pragma once

#include <QPointer>

#include "ui/popover.h"
#include <QWidget>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QAction;

namespace velotrim {

class AppModel;
class ConflictDetails;
class EmptyPreview;
class LinkButton;
class Popover;
class PreviewTable;
class SymbolView;

// A small indeterminate progress indicator (a turning arc).
class Spinner : public QWidget {
  Q_OBJECT
 public:
  explicit Spinner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int timer_ = 0;
  int angle_ = 0;
};

// The centre of the workspace: "Live preview" with the file count and the batch menu, then the
// table of rows with the summary bar, or the empty state while the batch is empty. Owns the
// conflicts popover's flag.
class PreviewCard : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewCard(AppModel& model, QWidget* parent = nullptr);

  bool showConflicts() const { return showConflicts_; }
  void setShowConflicts(bool show);
  PreviewTable* table() const { return table_; }
  QMenu* batchMenu() const { return batchMenu_; }
  Popover* conflictsPopover() const { return conflictsPopover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();

  AppModel& model_;
  bool showConflicts_ = false;
  QLabel* count_;
  Spinner* spinner_;
  QToolButton* batchButton_;
  QMenu* batchMenu_;
  QAction* removeSelectedAction_;
  QAction* clearAction_;
  QStackedWidget* body_;
  EmptyPreview* empty_;
  QWidget* filled_;
  PreviewTable* table_;
  SymbolView* summarySymbol_;
  QLabel* summaryText_;
  LinkButton* issuesButton_;
  LinkButton* conflictsButton_;
  LinkButton* removeButton_;
  QPointer<Popover> conflictsPopover_;
  ConflictDetails* conflictDetails_ = nullptr;
};

}  // namespace velotrim
