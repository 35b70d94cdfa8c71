/*
 * Paints a tinted bar with a warning, a link that opens the rename engine's directory and a button
 * that starts recovery. The constructor builds the row and wires both buttons to the model; after
 * that, stateChanged drives sync(), which decides whether recovery can be started. The banner
 * keeps no state of its own and doesn't show or hide itself.
 */
#include "ui/recovery_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "platform/qt_platform.h"
#include "ui/link_button.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/symbols.h"

namespace velotrim {

RecoveryBanner::RecoveryBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("recoveryBanner"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  row->addWidget(new SymbolView(QStringLiteral("arrow.uturn.backward.circle.fill"), 25, Lumo::orange(), this));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(Lumo::label(QStringLiteral("An interrupted batch needs recovery"), 12, 600));
  auto* detail = Lumo::label(
      QStringLiteral("Keep .velotrim files in place. Reconnect any external volumes before continuing."), 11, 400,
      Lumo::secondary());
  detail->setWordWrap(true);
  texts->addWidget(detail);
  row->addLayout(texts, 1);
  journal_ = new LinkButton(QStringLiteral("Show journal"), Lumo::font(11), Lumo::ink(), this);
  journal_->setObjectName(QStringLiteral("showJournal"));
  row->addWidget(journal_);
  recover_ = new LumoButton(QStringLiteral("Recover original names"), false, this);
  recover_->setObjectName(QStringLiteral("recoverButton"));
  row->addWidget(recover_);

  connect(journal_, &QAbstractButton::clicked, this, [this] {
    // The engine can be null, and then a click does nothing; sync() doesn't disable the link for
    // that case.
    if (const RenameEngine* engine = model_.engine())
      model_.platform().urlOpener->open(platform::toQUrl(engine->directory()));
  });
  connect(recover_, &QAbstractButton::clicked, &model_, [this] { model_.recoverInterruptedBatch(); });
  connect(&model_, &AppModel::stateChanged, this, &RecoveryBanner::sync);
  sync();
}

void RecoveryBanner::sync() {
  // Recovery needs an engine, free batch controls and a pending recovery, so the button goes dead
  // as soon as one of them fails.
  recover_->setEnabled(model_.engine() && !model_.batchControlsDisabled() && model_.hasRecovery());
}

void RecoveryBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 13, 13);
  painter.fillPath(path, Lumo::withAlpha(Lumo::orange(), 0.09));
}

}  // namespace velotrim
