#include "ui/preview_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/conflict_details.h"
#include "ui/empty_preview.h"
#include "ui/link_button.h"
#include "ui/focus_ring.h"
#include "ui/lumo.h"
#include "ui/popover.h"
#include "ui/preview_table.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {

// Shared by the card's outline and the foot of the summary strip, whose curves meet at the lower
// corners and so need one value.
constexpr qreal kRadius = 17;

// Zero takes the plural: 1 gives "1 file", 0 gives "0 files".
QString counted(int64_t n, const char* one, const char* many) {
  return QString::number(n) + u' ' + QString::fromLatin1(n == 1 ? one : many);
}

// The summary strip: canvas at 70 % over the card's white, following the card's lower corners.
class SummaryBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Lumo::paintCardFoot(painter, rect(), kRadius);
  }
};

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(16, 16);
  setObjectName(QStringLiteral("previewProgress"));
  // Read as a busy indicator: an indeterminate progress bar.
  Accessibility::makeElement(this, QAccessible::ProgressBar);
  setAccessibleName(QStringLiteral("In progress"));
}

void Spinner::showEvent(QShowEvent*) {
  // A second start would overwrite timer_, and the first timer could then no longer be killed.
  if (!timer_) timer_ = startTimer(60);
}

void Spinner::hideEvent(QHideEvent*) {
  if (timer_) killTimer(timer_);
  // Zero stands for no timer, so the next showEvent() starts one; angle_ is kept and the arc
  // resumes where it stopped.
  timer_ = 0;
}

void Spinner::timerEvent(QTimerEvent*) {
  // Twelve steps of 30 degrees, 60 ms apart, make a turn in about 720 ms; from 330 the next step
  // wraps to 0.
  angle_ = (angle_ + 30) % 360;
  update();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A small spinner at 0.7 of its size, centred in its 16 × 16 frame.
  const QRectF box = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
  painter.setPen(QPen(Lumo::withAlpha(Lumo::secondary(), 0.25), 1.6));
  painter.drawEllipse(box);
  painter.setPen(QPen(Lumo::secondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
  // QPainter counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
  // the arc clockwise. At angle_ 30 it starts at -480 and spans 1600, which is 100 degrees.
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

PreviewCard::PreviewCard(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("previewCard"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(14, 12, 14, 12);
  headerRow->setSpacing(8);
  headerRow->addWidget(Lumo::label(QStringLiteral("Live preview"), 14, 600));
  count_ = Lumo::label(QString(), 10, 500, Lumo::secondary(), header);
  count_->setObjectName(QStringLiteral("fileCount"));
  // A capsule: 4 above and below the 10-pixel text, so a radius of half its height.
  count_->setStyleSheet(QStringLiteral("QLabel { background: rgb(250,248,245); border-radius: 10px;"
                                       " padding: 4px 8px; color: rgb(117,112,125); }"));
  headerRow->addWidget(count_);
  headerRow->addStretch(1);
  spinner_ = new Spinner(header);
  headerRow->addWidget(spinner_);

  batchButton_ = new QToolButton(header);
  batchButton_->setObjectName(QStringLiteral("batchMenuButton"));
  batchButton_->setAccessibleName(QStringLiteral("Batch actions"));
  batchButton_->setToolTip(QStringLiteral("Add files, remove selected files, or clear the batch"));
  batchButton_->setAutoRaise(true);
  batchButton_->setPopupMode(QToolButton::InstantPopup);
  batchButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  batchButton_->setFont(Symbols::font(17));
  batchButton_->setText(Symbols::glyph(QStringLiteral("ellipsis.circle")));
  batchButton_->setFixedSize(22, 22);
  batchButton_->setStyleSheet(QStringLiteral(
      "QToolButton { border: none; background: transparent; color: rgb(117,112,125); padding: 0; }"
      "QToolButton::menu-indicator { image: none; width: 0; }"
      "QToolButton:disabled { color: rgba(117,112,125,115); }"));
  batchMenu_ = new QMenu(batchButton_);
  batchMenu_->setObjectName(QStringLiteral("batchMenu"));
  batchMenu_->addAction(QStringLiteral("Add files…"), &model_, [this] { model_.openFiles(false); });
  batchMenu_->addAction(QStringLiteral("Add folder…"), &model_, [this] { model_.openFiles(true); });
  batchMenu_->addSeparator();
  removeSelectedAction_ =
      batchMenu_->addAction(QStringLiteral("Remove selected from batch"), &model_, [this] { model_.removeSelected(); });
  clearAction_ = batchMenu_->addAction(QStringLiteral("Clear batch"), &model_, [this] { model_.clear(); });
  batchButton_->setMenu(batchMenu_);
  headerRow->addWidget(batchButton_);
  column->addWidget(header);
  column->addWidget(Lumo::hRule(this));

  // Body: the empty state, or the table with its summary bar.
  body_ = new QStackedWidget(this);
  empty_ = new EmptyPreview(model_, body_);
  body_->addWidget(empty_);

  filled_ = new QWidget(body_);
  auto* filledColumn = new QVBoxLayout(filled_);
  filledColumn->setContentsMargins(0, 0, 0, 0);
  filledColumn->setSpacing(0);
  table_ = new PreviewTable(model_, filled_);
  // The table fills the card from edge to edge; its cells keep clear of the ring's band.
  FocusRing::setRingInside(table_);
  FocusRing::setOutlineRadius(table_, 6);
  filledColumn->addWidget(table_, 1);

  auto* summary = new SummaryBar(filled_);
  summary->setObjectName(QStringLiteral("summaryBar"));
  auto* summaryRow = new QHBoxLayout(summary);
  summaryRow->setContentsMargins(14, 14, 14, 14);
  summaryRow->setSpacing(8);
  summarySymbol_ = new SymbolView(QStringLiteral("checkmark.shield"), 12, Lumo::violet(), summary);
  summarySymbol_->setObjectName(QStringLiteral("summarySymbol"));
  summaryRow->addWidget(summarySymbol_);
  summaryText_ = Lumo::label(QString(), 10, 400, Lumo::secondary(), summary);
  summaryText_->setObjectName(QStringLiteral("summaryText"));
  summaryRow->addWidget(summaryText_);
  issuesButton_ = new LinkButton(QString(), Lumo::font(10), Lumo::violet(), summary);
  issuesButton_->setObjectName(QStringLiteral("spreadsheetIssuesButton"));
  summaryRow->addWidget(issuesButton_);
  conflictsButton_ = new LinkButton(QString(), Lumo::font(10), Lumo::violet(), summary);
  Accessibility::opensPopover(conflictsButton_);
  conflictsButton_->setObjectName(QStringLiteral("conflictsButton"));
  summaryRow->addWidget(conflictsButton_);
  summaryRow->addStretch(1);
  removeButton_ = new LinkButton(QString(), Lumo::font(10), Lumo::violet(), summary);
  removeButton_->setObjectName(QStringLiteral("removeSelectedButton"));
  summaryRow->addWidget(removeButton_);
  filledColumn->addWidget(summary);
  body_->addWidget(filled_);
  column->addWidget(body_, 1);

  connect(issuesButton_, &QAbstractButton::clicked, &model_, [this] { model_.editSpreadsheet(); });
  connect(conflictsButton_, &QAbstractButton::clicked, this, [this] { setShowConflicts(true); });
  connect(removeButton_, &QAbstractButton::clicked, &model_, [this] { model_.removeSelected(); });
  connect(&model_, &AppModel::stateChanged, this, &PreviewCard::sync);
  sync();
}

void PreviewCard::sync() {
  const int64_t fileCount = int64_t(model_.files().size());
  count_->setText(counted(fileCount, "file", "files"));
  const bool working = model_.previewing() || model_.busy();
  spinner_->setVisible(working);
  // A running preview turns the spinner but locks nothing; the batch menu and the table are locked
  // while the model is busy or folders are being authorized.
  const bool locked = model_.busy() || model_.authorizingFolders();
  batchButton_->setEnabled(!locked);
  removeSelectedAction_->setEnabled(!model_.selection().isEmpty());
  clearAction_->setEnabled(fileCount > 0);

  // With no files the summary strip is out of sight, so its texts are left as they were and set
  // again on the next pass that has files. The popover must close here, since its anchor is on the
  // hidden page.
  if (fileCount == 0) {
    body_->setCurrentWidget(empty_);
    if (showConflicts_) setShowConflicts(false);
    return;
  }
  body_->setCurrentWidget(filled_);
  table_->setEnabled(!locked);

  const int64_t conflicts = model_.conflicts();
  // The symbol follows the conflict count alone, not the message chosen below: during an update it
  // can be a red triangle beside "Updating preview…".
  summarySymbol_->setSymbol(conflicts > 0 ? QStringLiteral("exclamationmark.triangle")
                                          : QStringLiteral("checkmark.shield"));
  summarySymbol_->setColour(conflicts > 0 ? Lumo::red() : Lumo::violet());

  // One message shows at a time, the first that applies in the order updating, issues, conflicts,
  // counts. In spreadsheet mode with 3 diagnostics and 2 conflicts the strip offers "Review 3
  // spreadsheet issues", and the conflicts button stays hidden until the diagnostics are gone.
  enum class Message { updating, issues, conflicts, counts } message = Message::counts;
  if (model_.previewing()) message = Message::updating;
  else if (model_.mode() == RenameMode::spreadsheet && !model_.mappingDiagnostics().empty()) message = Message::issues;
  else if (conflicts > 0) message = Message::conflicts;

  summaryText_->setVisible(message == Message::updating || message == Message::counts);
  issuesButton_->setVisible(message == Message::issues);
  conflictsButton_->setVisible(message == Message::conflicts);
  switch (message) {
    case Message::updating: summaryText_->setText(QStringLiteral("Updating preview…")); break;
    case Message::issues:
      issuesButton_->setText(QStringLiteral("Review ") + QString::number(model_.mappingDiagnostics().size()) +
                             QStringLiteral(" spreadsheet issues"));
      issuesButton_->updateGeometry();
      break;
    case Message::conflicts:
      conflictsButton_->setText(QStringLiteral("Review ") + counted(conflicts, "conflict", "conflicts"));
      conflictsButton_->updateGeometry();
      break;
    case Message::counts:
      summaryText_->setText(QString::number(model_.changed()) + QStringLiteral(" ready · ") +
                            QString::number(fileCount - model_.changed()) + QStringLiteral(" unchanged"));
      break;
  }

  const qsizetype selected = model_.selection().size();
  removeButton_->setVisible(selected > 0);
  if (selected > 0) {
    removeButton_->setText(QStringLiteral("Remove ") + QString::number(selected));
    removeButton_->updateGeometry();
  }
  removeButton_->setEnabled(!model_.busy());

  // The popover hangs from the conflicts button; without it there is nothing to hang from.
  if (showConflicts_ && message != Message::conflicts && conflictsPopover_ && conflictsPopover_->isVisible()) {
    // Keep it open while a preview updates; it follows the rows.
    if (message != Message::updating) setShowConflicts(false);
  }
}

void PreviewCard::setShowConflicts(bool show) {
  if (showConflicts_ == show) return;
  showConflicts_ = show;
  if (!show) {
    if (conflictsPopover_) conflictsPopover_->hide();
    return;
  }
  if (!conflictsPopover_) {
    conflictsPopover_ = new Popover(conflictsButton_);
    conflictsPopover_->setObjectName(QStringLiteral("conflictsPopover"));
    conflictsPopover_->setAccessibleName(QStringLiteral("Resolve conflicts before renaming"));
    auto* layout = new QVBoxLayout(conflictsPopover_);
    layout->setContentsMargins(0, 0, 0, 0);
    conflictDetails_ = new ConflictDetails(model_, conflictsPopover_);
    layout->addWidget(conflictDetails_);
    connect(conflictDetails_, &ConflictDetails::done, this, [this] { setShowConflicts(false); });
    connect(conflictsPopover_, &Popover::closed, this, [this] { showConflicts_ = false; });
  }
  conflictDetails_->listModel()->rebuild();
  conflictsPopover_->present(QSize(500, 360));
}

void PreviewCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset puts the 1-pixel pen on whole pixels: on a card 600 wide the path runs
  // from 0.5 to 599.5, and the stroke covers the first and last pixel columns.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(path, Qt::white);
  painter.strokePath(path, QPen(Lumo::border(), 1));
}

}  // namespace velotrim
