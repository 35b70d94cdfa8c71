#pragma once

#include <QPointer>

#include "ui/popover.h"
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace velotrim {

class AppModel;
class LineLimitedLabel;
class LinkButton;
class Popover;
class PreviewCard;
class RecoveryBanner;
class RulesInspector;
class SpreadsheetInspector;
class SymbolView;

// The area right of the sidebar: the recovery banner while a batch waits, the preview card
// beside the inspector of the naming method, and the notice row with the import details.
// Owns the import-details popover's flag.
class WorkspaceView : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspaceView(AppModel& model, QWidget* parent = nullptr);

  PreviewCard* previewCard() const { return card_; }
  bool showSkipped() const { return showSkipped_; }
  void setShowSkipped(bool show);
  Popover* detailsPopover() const { return detailsPopover_; }

 private:
  void sync();

  AppModel& model_;
  bool showSkipped_ = false;
  RecoveryBanner* banner_;
  PreviewCard* card_;
  QStackedWidget* inspectors_;
  RulesInspector* rulesInspector_;
  SpreadsheetInspector* spreadsheetInspector_;
  QWidget* notice_;
  SymbolView* noticeSymbol_;
  LineLimitedLabel* noticeText_;
  LinkButton* details_;
  QPointer<Popover> detailsPopover_;
  QLabel* detailsText_ = nullptr;
};

}  // namespace velotrim
