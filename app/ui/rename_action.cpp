/*
 * Shows a single button whose caption counts the files about to be renamed. A click just asks the
 * model to show the confirmation, while stateChanged runs sync() to refresh the caption and the
 * enabled state. The button is created without text, so the constructor calls sync() once to fill
 * it.
 */
#include "ui/rename_action.h"

#include <QHBoxLayout>

#include "model/app_model.h"
#include "ui/lumo_button_style.h"
#include "ui/shortcuts.h"

namespace velotrim {

QString RenameAction::title(bool busy, int64_t changed) {
  // Busy wins over the count. Only exactly 1 is singular, so 0 gives "Rename 0 files".
  if (busy) return QStringLiteral("Working…");
  return QStringLiteral("Rename ") + QString::number(changed) + (changed == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

RenameAction::RenameAction(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  button_ = new LumoButton(QString(), QStringLiteral("arrow.right"), true, LumoButton::SymbolPlacement::trailing, this);
  button_->setObjectName(QStringLiteral("renameButton"));
  button_->setLabelSpacing(9);
  button_->setToolTip(QStringLiteral("Review the confirmation before applying names to your files (") +
                      Shortcuts::text(Shortcuts::renamePreviewed) + QStringLiteral(")."));
  row->addWidget(button_);
  connect(button_, &QAbstractButton::clicked, &model_, [this] { model_.setShowConfirmation(true); });
  connect(&model_, &AppModel::stateChanged, this, &RenameAction::sync);
  sync();
}

void RenameAction::sync() {
  const QString t = title(model_.busy(), model_.changed());
  // An unchanged caption is left alone; a new one can be wider, so the layout is told to measure
  // again.
  if (button_->text() != t) {
    button_->setText(t);
    button_->updateGeometry();
  }
  button_->setEnabled(model_.canRename());
}

}  // namespace velotrim
