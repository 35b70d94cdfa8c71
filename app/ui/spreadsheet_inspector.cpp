#include "ui/spreadsheet_inspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/inspector_card.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/popover.h"  // WindowsCheckControl holds a guarded Popover
#include "ui/sheet_parts.h"
#include "ui/symbols.h"
#include "ui/windows_check_control.h"

namespace velotrim {

// The label of a disclosure group: a chevron that points right when closed and down when open,
// then the title, both in the accent colour.
class DisclosureButton : public QAbstractButton {
 public:
  // Being checkable is what makes this a disclosure: a click flips isChecked(), which selects the
  // chevron, and emits toggled(), which the inspector uses to show or hide the content.
  DisclosureButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFont(Lumo::font(11, 500));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  // Room for the chevron column, a gap of 6 and the title, with 2 pixels of air above and below. A
  // title 70 wide and 13 high gives 14 + 6 + 70 = 90 by max(13, 14) + 4 = 18.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {kChevron + 6 + metrics.horizontalAdvance(text()), std::max(metrics.height(), kChevron) + 4};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a button disabled while held down is drawn at 0.45 rather than
    // 0.72.
    painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.45);
    // The platform's disclosure triangle, drawn as a small chevron.
    QPen pen(Lumo::violet(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Centred in the chevron column and on the widget's height, so at height 18 the centre is (7,
    // 9) and the open chevron runs from (3.5, 7.2) through (7, 10.8) to (10.5, 7.2).
    const QPointF centre(kChevron / 2.0, height() / 2.0);
    if (isChecked())
      painter.drawPolyline(QVector<QPointF>{centre + QPointF(-3.5, -1.8), centre + QPointF(0, 1.8),
                                            centre + QPointF(3.5, -1.8)});
    else
      painter.drawPolyline(QVector<QPointF>{centre + QPointF(-1.8, -3.5), centre + QPointF(1.8, 0),
                                            centre + QPointF(-1.8, 3.5)});
    painter.setFont(font());
    painter.setPen(Lumo::ink());
    // The left inset must equal the chevron width plus gap counted in sizeHint(); if only one of
    // them changes, the title is cut off or leaves a blank strip.
    painter.drawText(rect().adjusted(kChevron + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static constexpr int kChevron = 14;
};

// Makes one numbered row, with the number in a small badge and the text beside it. The row is
// returned without a parent, so the caller has to put it into a layout, which then takes
// ownership.
QWidget* SpreadsheetInspector::instruction(const QString& number, const QString& text) {
  auto* line = new QWidget;
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* badge = new RoundedPanel(Lumo::faint(), 9, line);
  // The fixed size keeps the badge square, and the top alignment below keeps it beside the first
  // line when the text is taller than it.
  badge->setFixedSize(18, 18);
  auto* badgeLayout = column(badge, 0);
  QLabel* digit = Lumo::label(number, 10, 600, Lumo::violet(), badge);
  digit->setAlignment(Qt::AlignCenter);
  badgeLayout->addWidget(digit);
  layout->addWidget(badge, 0, Qt::AlignTop);
  layout->addWidget(wrapped(Lumo::label(text, 11, 400, Lumo::ink(), line)), 1, Qt::AlignTop);
  return line;
}

SpreadsheetInspector::SpreadsheetInspector(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("spreadsheetInspector"));

  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->addWidget(Lumo::label(QStringLiteral("Spreadsheet"), 13, 600, Lumo::ink(), header));
  headerRow->addStretch(1);
  headerRow->addWidget(new SymbolView(QStringLiteral("tablecells"), 13, Lumo::violet(), header));

  auto* content = new QWidget;
  auto* contentColumn = column(content, 14);
  contentColumn->addWidget(wrapped(Lumo::label(
      QStringLiteral("Match original filenames to your client's new names."), 11, 400,
      Lumo::secondary(), content)));

  mainButton_ = new LumoButton(QStringLiteral("Add spreadsheet"), QStringLiteral("square.and.pencil"),
                               true, LumoButton::SymbolPlacement::leading, content);
  mainButton_->setObjectName(QStringLiteral("spreadsheetMainButton"));
  // The button spans the column; its label stays centred in it.
  mainButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(mainButton_, &QPushButton::clicked, &model_, &AppModel::editSpreadsheet);
  contentColumn->addWidget(mainButton_);

  // Status panel.
  auto* panel = new RoundedPanel(Lumo::withAlpha(Lumo::faint(), 0.6), 9, content);
  panel->setObjectName(QStringLiteral("spreadsheetStatusPanel"));
  auto* panelColumn = column(panel, 6, 11);
  statusLine_ = wrapped(Lumo::label(QString(), 11, 600, Lumo::ink(), panel));
  statusLine_->setObjectName(QStringLiteral("spreadsheetStatusLine"));
  panelColumn->addWidget(statusLine_);
  issuesButton_ = new TextButton(QString(), Lumo::font(11, 500), Lumo::violet(), panel);
  issuesButton_->setObjectName(QStringLiteral("spreadsheetIssuesButton"));
  connect(issuesButton_, &QAbstractButton::clicked, &model_, &AppModel::editSpreadsheet);
  panelColumn->addWidget(issuesButton_);
  matchLabel_ = new SymbolLabel(QStringLiteral("checkmark.circle"),
                                QStringLiteral("Every file has a match"), 10, 400, Lumo::secondary(),
                                panel);
  matchLabel_->setObjectName(QStringLiteral("spreadsheetMatchLabel"));
  panelColumn->addWidget(matchLabel_);
  hint_ = wrapped(Lumo::label(QStringLiteral("Paste two columns or open CSV / TSV."), 10, 400,
                              Lumo::secondary(), panel));
  hint_->setObjectName(QStringLiteral("spreadsheetHint"));
  panelColumn->addWidget(hint_);
  contentColumn->addWidget(panel);

  contentColumn->addWidget(wrapped(Lumo::label(
      QStringLiteral("Exact, case-sensitive matches. Row order does not matter. Include extensions."),
      10, 400, Lumo::secondary(), content)));

  // "How it works".
  auto* disclosureGroup = new QWidget(content);
  auto* disclosureColumn = column(disclosureGroup, 0);
  disclosure_ = new DisclosureButton(QStringLiteral("How it works"), disclosureGroup);
  disclosure_->setObjectName(QStringLiteral("howItWorksToggle"));
  Accessibility::setKind(disclosure_, Accessibility::ButtonKind::disclosure);
  connect(disclosure_, &QAbstractButton::toggled, this, &SpreadsheetInspector::setShowInstructions);
  disclosureColumn->addWidget(disclosure_);
  instructions_ = new QWidget(disclosureGroup);
  instructions_->setObjectName(QStringLiteral("howItWorksContent"));
  auto* instructionColumn = column(instructions_, 10);
  instructionColumn->setContentsMargins(0, 8, 0, 0);
  instructionColumn->addWidget(instruction(QStringLiteral("1"),
                                           QStringLiteral("Add the original files or folder.")));
  instructionColumn->addWidget(instruction(
      QStringLiteral("2"), QStringLiteral("Paste old and new filenames, or open CSV / TSV.")));
  instructionColumn->addWidget(instruction(
      QStringLiteral("3"), QStringLiteral("Resolve issues, then confirm the preview.")));
  instructionColumn->addWidget(wrapped(Lumo::label(
      QStringLiteral("Naming rules are inactive in this mode. Everything runs locally."), 10, 400,
      Lumo::secondary(), instructions_)));
  instructions_->setVisible(false);
  disclosureColumn->addWidget(instructions_);
  contentColumn->addWidget(disclosureGroup);

  windowsCheck_ = new WindowsCheckControl(model_);

  auto* card = new InspectorCard(header, content, windowsCheck_, this);
  auto* layout = column(this, 0);
  layout->addWidget(card);

  connect(&model_, &AppModel::stateChanged, this, &SpreadsheetInspector::refresh);
  // The workspace keeps this inspector while rules mode shows the other one; the section is
  // nevertheless closed again the next time spreadsheet mode is entered.
  connect(&model_, &AppModel::modeChanged, this, [this] {
    if (model_.mode() != RenameMode::spreadsheet && showInstructions_) setShowInstructions(false);
  });
  refresh();
}

// Single entry point for opening and closing, used by the button's signal, the mode change and
// outside callers; it may be called repeatedly with the same value.
void SpreadsheetInspector::setShowInstructions(bool show) {
  showInstructions_ = show;
  // setChecked() emits toggled(), which calls this method again. By then the button already agrees
  // with `show`, so the inner call skips this line and the recursion ends after one level.
  if (disclosure_->isChecked() != show) disclosure_->setChecked(show);
  instructions_->setVisible(show);
}

void SpreadsheetInspector::refresh() {
  // Disabling the whole inspector also disables its children, so neither the editor buttons nor
  // the disclosure can be used while work or a folder request is under way.
  setEnabled(!model_.busy() && !model_.authorizingFolders());
  mainButton_->setText(model_.mappingText().isEmpty() ? QStringLiteral("Add spreadsheet")
                                                      : QStringLiteral("Edit spreadsheet"));

  const bool previewing = model_.previewing();
  // During a preview the counts are withheld. Otherwise 12 mappings and 30 files read "12 mappings
  // · 30 files".
  statusLine_->setText(previewing ? QStringLiteral("Checking the list…")
                                  : QString::number(model_.mappingCount()) +
                                        QStringLiteral(" mappings · ") +
                                        QString::number(model_.files().size()) +
                                        QStringLiteral(" files"));

  // Exactly one of the issues button, the match label and the hint is visible after this: the
  // first two exclude each other and the hint takes the remaining cases, including a running
  // preview.
  const auto issues = static_cast<qsizetype>(model_.mappingDiagnostics().size());
  // Diagnostics count only when there is text or the input itself failed. With empty text, no
  // input error and 2 diagnostics, the button stays hidden and the hint is shown instead.
  const bool showIssues = !previewing && issues > 0 &&
                          (!model_.mappingText().isEmpty() || model_.mappingInputError());
  // The two counts are not compared with each other. The label rests on there being no issue to
  // show, plus at least one file and one mapping, so an empty list never claims a full match.
  const bool allMatched = !previewing && !showIssues && !model_.files().empty() &&
                          model_.mappingCount() >= 1;
  // The text is updated only when it will be seen: 1 gives "Review 1 spreadsheet issue", 3 gives
  // "Review 3 spreadsheet issues".
  if (showIssues)
    issuesButton_->setText(QStringLiteral("Review ") + QString::number(issues) +
                           (issues == 1 ? QStringLiteral(" spreadsheet issue")
                                        : QStringLiteral(" spreadsheet issues")));
  issuesButton_->setVisible(showIssues);
  matchLabel_->setVisible(allMatched);
  hint_->setVisible(!showIssues && !allMatched);
}

}  // namespace velotrim
