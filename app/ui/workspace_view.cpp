#include "ui/workspace_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/link_button.h"
#include "ui/lumo.h"
#include "ui/popover.h"
#include "ui/preview_card.h"
#include "ui/recovery_banner.h"
#include "ui/rules_inspector.h"
#include "ui/sheet_parts.h"
#include "ui/spreadsheet_inspector.h"
#include "ui/symbols.h"

namespace velotrim {

WorkspaceView::WorkspaceView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("workspace"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(12);

  banner_ = new RecoveryBanner(model_, this);
  column->addWidget(banner_);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  card_ = new PreviewCard(model_, this);
  row->addWidget(card_, 1);
  inspectors_ = new QStackedWidget(this);
  inspectors_->setObjectName(QStringLiteral("inspectors"));
  inspectors_->setFixedWidth(248);
  rulesInspector_ = new RulesInspector(model_, inspectors_);
  spreadsheetInspector_ = new SpreadsheetInspector(model_, inspectors_);
  spreadsheetInspector_->setObjectName(QStringLiteral("spreadsheetInspector"));
  inspectors_->addWidget(rulesInspector_);
  inspectors_->addWidget(spreadsheetInspector_);
  row->addWidget(inspectors_);
  column->addLayout(row, 1);

  notice_ = new QWidget(this);
  notice_->setObjectName(QStringLiteral("noticeRow"));
  auto* noticeRow = new QHBoxLayout(notice_);
  noticeRow->setContentsMargins(0, 0, 0, 0);
  noticeRow->setSpacing(7);
  noticeSymbol_ = new SymbolView(QStringLiteral("info.circle"), 11, Lumo::violet(), notice_);
  noticeSymbol_->setObjectName(QStringLiteral("noticeSymbol"));
  noticeRow->addWidget(noticeSymbol_, 0, Qt::AlignVCenter);
  // At most two lines; a longer notice ends in "…" and stays whole for the hover and for readers.
  noticeText_ = new LineLimitedLabel(QString(), 2, notice_);
  noticeText_->setObjectName(QStringLiteral("noticeText"));
  noticeText_->setFont(Lumo::font(11));
  Lumo::setLabelColour(noticeText_, Lumo::secondary());
  noticeRow->addWidget(noticeText_, 1);
  details_ = new LinkButton(QStringLiteral("Details"), Lumo::font(11), Lumo::violet(), notice_);
  details_->setObjectName(QStringLiteral("importDetailsButton"));
  Accessibility::opensPopover(details_);
  noticeRow->addWidget(details_);
  column->addWidget(notice_);

  connect(details_, &QAbstractButton::clicked, this, [this] { setShowSkipped(!showSkipped_); });
  connect(&model_, &AppModel::stateChanged, this, &WorkspaceView::sync);
  sync();
}

void WorkspaceView::sync() {
  banner_->setVisible(model_.hasRecovery());
  inspectors_->setCurrentIndex(model_.mode() == RenameMode::spreadsheet ? 1 : 0);

  const QString& notice = model_.notice();
  notice_->setVisible(!notice.isEmpty());
  // sync runs on every state change, also those that leave the notice alone, so an equal text is
  // not set again.
  if (noticeText_->text() != notice) noticeText_->setText(notice);
  noticeSymbol_->setSymbol(model_.busy() ? QStringLiteral("hourglass") : QStringLiteral("info.circle"));
  const bool hasDetails = !model_.importDetails().isEmpty();
  details_->setVisible(hasDetails);
  // Without details the link is hidden, and an open popover would have nothing left to show.
  // Closing it through setShowSkipped also clears the flag.
  if (!hasDetails && showSkipped_) setShowSkipped(false);
  // The label is null until the popover has been opened for the first time.
  if (detailsText_ && detailsText_->text() != model_.importDetails()) detailsText_->setText(model_.importDetails());
}

void WorkspaceView::setShowSkipped(bool show) {
  if (showSkipped_ == show) return;
  showSkipped_ = show;
  if (!show) {
    if (detailsPopover_) detailsPopover_->hide();
    return;
  }
  if (!detailsPopover_) {
    detailsPopover_ = new Popover(details_);
    detailsPopover_->setObjectName(QStringLiteral("importDetailsPopover"));
    detailsPopover_->setAccessibleName(QStringLiteral("Import details"));
    auto* layout = new QVBoxLayout(detailsPopover_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(detailsPopover_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, not the area
    Lumo::styleScrollBars(scroll);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detailsText_ = Lumo::label(QString(), 12);
    detailsText_->setObjectName(QStringLiteral("importDetailsText"));
    detailsText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The popover's one control: the keyboard lands on it, and a reader reads it out.
    detailsText_->setFocusPolicy(Qt::StrongFocus);
    detailsText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detailsText_->setContentsMargins(20, 20, 20, 20);
    detailsText_->setWordWrap(true);
    scroll->setWidget(detailsText_);
    layout->addWidget(scroll);
    connect(detailsPopover_, &Popover::closed, this, [this] { showSkipped_ = false; });
  }
  detailsText_->setText(model_.importDetails());
  detailsPopover_->present(QSize(500, 320));
}

}  // namespace velotrim
