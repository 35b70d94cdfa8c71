/*
 * Lays out the bottom strip and keeps its controls in step with the model. Clicks and menu choices
 * go straight to the model; nothing is cached here, so each stateChanged signal makes sync() read
 * the model afresh and reset the enabled states and the undo text. Whether a draft can be exported
 * is worked out separately, through a timer that sync() restarts. The constructor creates the
 * controls first and calls sync() afterwards, because sync() uses their pointers unchecked.
 */
#include "ui/footer_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/rename_action.h"
#include "ui/shortcuts.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {

// Paints its own background, so the 80 % white blends with whatever the footer shows beneath it.
class Strip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Lumo::withAlpha(Qt::white, 0.8));
  }
};

}  // namespace

// Zero and negative counts both give the hint; 1 gives "1 name saved for undo", 2 gives "2 names
// saved for undo".
QString FooterView::undoStatus(int64_t undoCount) {
  if (undoCount < 1) return QStringLiteral("Preview first. Rename when ready.");
  return QString::number(undoCount) + (undoCount == 1 ? QStringLiteral(" name") : QStringLiteral(" names")) +
         QStringLiteral(" saved for undo");
}

FooterView::FooterView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("footer"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(Lumo::hRule(this));
  auto* strip = new Strip(this);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(18, 11, 18, 11);
  row->setSpacing(12);

  undo_ = new LumoButton(QStringLiteral("Undo last batch"), QStringLiteral("arrow.uturn.backward"), false,
                         LumoButton::SymbolPlacement::leading, strip);
  undo_->setObjectName(QStringLiteral("undoButton"));
  undo_->setToolTip(QStringLiteral("Restores the most recent batch, including after relaunch (") +
                    Shortcuts::text(Shortcuts::undoLastBatch) + u')');
  row->addWidget(undo_);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  // Starts empty; sync() fills it before the constructor returns.
  status_ = Lumo::label(QString(), 11, 500, Lumo::ink(), strip);
  status_->setObjectName(QStringLiteral("undoStatus"));
  texts->addWidget(status_);
  texts->addWidget(Lumo::label(QStringLiteral("Contents and extensions stay intact."), 10, 400, Lumo::secondary(), strip));
  row->addLayout(texts);
  row->addStretch(1);

  export_ = new QToolButton(strip);
  export_->setObjectName(QStringLiteral("exportMenuButton"));
  export_->setText(QStringLiteral("Export"));
  export_->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up"), 13, Lumo::ink()));
  export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  export_->setPopupMode(QToolButton::InstantPopup);
  export_->setAutoRaise(true);
  export_->setFont(Lumo::font(12, 500));
  export_->setFixedWidth(88);
  export_->setToolTip(QStringLiteral("Save a standalone HTML draft or the last completed rename receipt"));
  // A style sheet can't call Lumo, so ink() is repeated by hand: 0.141, 0.129 and 0.180 times 255
  // round to 36, 33 and 46. The disabled alpha of 115 is 115/255, about 45 %. Change both places
  // together.
  export_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: rgb(36,33,46); }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"
                                        "QToolButton:disabled { color: rgba(36,33,46,115); }"));
  auto* menu = new QMenu(export_);
  menu->setObjectName(QStringLiteral("exportMenu"));
  // The flag picks the report: false for the draft, true for the receipt. The action belongs to
  // the menu, and so to this view, which keeps the captured `this` valid.
  draft_ = menu->addAction(QStringLiteral("Draft preview…"), &model_, [this] { model_.exportReport(false); });
  receipt_ = menu->addAction(QStringLiteral("Last rename receipt…"), &model_, [this] { model_.exportReport(true); });
  export_->setMenu(menu);
  row->addWidget(export_);

  row->addWidget(new RenameAction(model_, strip));
  column->addWidget(strip);

  connect(undo_, &QAbstractButton::clicked, &model_, [this] { model_.undoLastBatch(); });
  // Whether a draft can be exported means building the draft; do it once per burst of changes.
  draftCheck_.setSingleShot(true);
  // Zero means the timeout waits for control to return to the event loop. Starting a running timer
  // restarts it, so five state changes in a row end in one previewReport() call.
  draftCheck_.setInterval(0);
  connect(&draftCheck_, &QTimer::timeout, this, [this] { draft_->setEnabled(model_.previewReport().has_value()); });
  connect(&model_, &AppModel::stateChanged, this, &FooterView::sync);
  sync();
  // sync() has merely started the timer, so the first state is set here, without waiting for the
  // event loop.
  draft_->setEnabled(model_.previewReport().has_value());
}

void FooterView::sync() {
  // The limit of 1 matches undoStatus(), so an enabled Undo never stands beside the hint.
  undo_->setEnabled(model_.engine() && !model_.batchControlsDisabled() && !model_.hasRecovery() &&
                    model_.undoCount() >= 1);
  status_->setText(undoStatus(model_.undoCount()));
  export_->setEnabled(!(model_.busy() || model_.authorizingFolders()));
  // The draft action keeps its previous state until this timer fires; the others change at once.
  draftCheck_.start();
  receipt_->setEnabled(model_.completedReport().has_value() && !model_.hasRecovery());
}

}  // namespace velotrim
