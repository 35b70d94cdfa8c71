#include "ui/windows_check_control.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/lumo.h"
#include "ui/popover.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {
constexpr int kBox = 14;
constexpr int kGap = 6;
}  // namespace

LumoCheckBox::LumoCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

QSize LumoCheckBox::sizeHint() const {
  const QFontMetricsF metrics(font());
  // Box, gap and text, with 2 spare pixels: a text 60.3 wide gives 14 + 6 + 61 + 2 = 83. The
  // height fits the taller of the box and the text line.
  return {kBox + kGap + qCeil(metrics.horizontalAdvance(text())) + 2,
          qMax(kBox + 2, qCeil(metrics.height()) + 2)};
}

// The base class tests hits against the style's own layout, which need not match what paintEvent
// draws, so the whole widget takes the click.
bool LumoCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void LumoCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.45);
  // The half-pixel offset puts the 1 px outline on pixel centres, which keeps it sharp: in a
  // widget 22 high the box runs from 4.5 to 17.5.
  const QRectF box(0.5, (height() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);
  QPainterPath path;
  path.addRoundedRect(box, 3.5, 3.5);
  if (isChecked()) {
    painter.fillPath(path, Lumo::violet());
    QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    const QPointF o = box.topLeft();
    painter.drawPolyline(QVector<QPointF>{o + QPointF(3.2, 7.0), o + QPointF(5.8, 9.6), o + QPointF(10.2, 3.8)});
  } else {
    painter.fillPath(path, Qt::white);
    painter.strokePath(path, QPen(Lumo::withAlpha(Qt::black, 0.25), 1));
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(QRectF(kBox + kGap, 0, width() - kBox - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
}

WindowsCheckControl::WindowsCheckControl(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("windowsCheckControl"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);

  checkBox_ = new LumoCheckBox(QStringLiteral("Check Windows filenames"), this);
  checkBox_->setObjectName(QStringLiteral("checkWindows"));
  checkBox_->setFont(Lumo::font(11, 500));
  row->addWidget(checkBox_);
  row->addStretch(1);

  info_ = new SymbolButton(QStringLiteral("info.circle"), 12, Lumo::secondary(), QSize(20, 22), this);
  info_->setObjectName(QStringLiteral("windowsCheckInfo"));
  info_->setAccessibleName(QStringLiteral("About Windows filename checks"));
  info_->setToolTip(QStringLiteral("What Windows filename checks cover"));
  Accessibility::opensPopover(info_);
  row->addWidget(info_);

  connect(checkBox_, &QCheckBox::clicked, this, [this](bool checked) { model_.setCheckWindows(checked); });
  connect(info_, &QAbstractButton::clicked, this, [this] { setShowHelp(!showHelp_); });
  connect(&model_, &AppModel::checkWindowsChanged, this, &WindowsCheckControl::sync);
  sync();
}

void WindowsCheckControl::sync() {
  QSignalBlocker block(checkBox_);
  checkBox_->setChecked(model_.checkWindows());
}

void WindowsCheckControl::setShowHelp(bool show) {
  if (showHelp_ == show) return;
  showHelp_ = show;
  if (!show) {
    if (popover_) popover_->hide();
    return;
  }
  if (!popover_) {
    popover_ = new Popover(info_);
    popover_->setObjectName(QStringLiteral("windowsCheckPopover"));
    popover_->setAccessibleName(QStringLiteral("Windows filename checks"));
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(9);
    column->addWidget(Lumo::label(QStringLiteral("Windows filename checks"), 13, 600));
    auto* first = Lumo::label(QStringLiteral("Flags reserved characters, device names and trailing dots or "
                                             "spaces. Names are never rewritten automatically."),
                              11);
    first->setWordWrap(true);
    column->addWidget(first);
    auto* second = Lumo::label(
        QStringLiteral("Full paths, cloud-service policies and linked project references are not checked."), 11,
        400, Lumo::secondary());
    second->setWordWrap(true);
    column->addWidget(second);
    // Nothing in it takes the focus: a reader reads its sentences with its name.
    popover_->setAccessibleDescription(first->text() + u' ' + second->text());
    connect(popover_, &Popover::closed, this, [this] { showHelp_ = false; });
  }
  popover_->present(QSize(280, 0));
}

}  // namespace velotrim
