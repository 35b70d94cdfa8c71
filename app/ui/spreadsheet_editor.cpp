#include "ui/spreadsheet_editor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/focus_ring.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/mapping_issue_list.h"
#include "ui/mapping_text_editor.h"
#include "ui/picker.h"
#include "ui/sheet_parts.h"
#include "ui/symbols.h"

namespace velotrim {
SpreadsheetEditor::SpreadsheetEditor(AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("spreadsheetEditor"));
  setWindowTitle(QStringLiteral("Names from your spreadsheet"));
  setFixedSize(760, 660);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Lumo::canvas());
  colours.setColor(QPalette::WindowText, Lumo::ink());
  setPalette(colours);

  auto* outer = column(this, 0);
  body_ = new QWidget(this);
  outer->addWidget(body_);
  auto* layout = column(body_, 16, 26);

  // Header.
  auto* header = new QWidget(body_);
  auto* headerRow = row(header, 8);
  auto* titles = new QWidget(header);
  auto* titleColumn = column(titles, 6);
  QLabel* title = Lumo::label(QStringLiteral("Names from your spreadsheet"), 25, 600, Lumo::ink(), titles);
  title->setFont(tracked(title->font(), -0.5));
  titleColumn->addWidget(title);
  titleColumn->addWidget(Lumo::label(
      QStringLiteral("Two columns. Full filenames. Every selected file needs exactly one matching row."),
      12, 400, Lumo::secondary(), titles));
  headerRow->addWidget(titles, 0, Qt::AlignTop);
  headerRow->addStretch(1);
  auto* symbol = new SymbolView(QStringLiteral("tablecells"), 26, Lumo::violet(), header);
  symbol->setGradient(true);
  headerRow->addWidget(symbol, 0, Qt::AlignTop);
  layout->addWidget(header);

  // Controls.
  auto* controls = new QWidget(body_);
  auto* controlRow = row(controls, 8);
  auto* paste = new LumoButton(QStringLiteral("Paste columns"), false, controls);
  paste->setObjectName(QStringLiteral("pasteColumnsButton"));
  connect(paste, &QPushButton::clicked, &model_, &AppModel::pasteMapping);
  controlRow->addWidget(paste);
  auto* open = new LumoButton(QStringLiteral("Open CSV / TSV…"), false, controls);
  open->setObjectName(QStringLiteral("openMappingButton"));
  connect(open, &QPushButton::clicked, &model_, &AppModel::openMappingFile);
  controlRow->addWidget(open);
  controlRow->addStretch(1);
  format_ = new Picker(QStringLiteral("Spreadsheet format"), controls);
  format_->setObjectName(QStringLiteral("formatPicker"));
  format_->setToolTip(QString());
  format_->setFixedWidth(145);
  format_->setFont(Lumo::font(13));
  format_->addItem(QStringLiteral("Detect format"), static_cast<int>(MappingFormat::automatic));
  format_->addItem(QStringLiteral("CSV (commas)"), static_cast<int>(MappingFormat::csv));
  format_->addItem(QStringLiteral("TSV (tabs)"), static_cast<int>(MappingFormat::tsv));
  connect(format_, &QComboBox::activated, this, [this](int index) {
    model_.setMappingFormat(static_cast<MappingFormat>(format_->itemData(index).toInt()));
  });
  controlRow->addWidget(format_);
  clear_ = new QPushButton(QStringLiteral("Clear"), controls);
  clear_->setObjectName(QStringLiteral("clearButton"));
  clear_->setFlat(true);
  clear_->setCursor(Qt::PointingHandCursor);
  clear_->setFont(Lumo::font(12));
  clear_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                       "padding: 2px 4px; color: %1; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(Lumo::violet().name(),
                                 Lumo::withAlpha(Lumo::violet(), 0.45).name(QColor::HexArgb)));
  connect(clear_, &QPushButton::clicked, this, &SpreadsheetEditor::clear);
  controlRow->addWidget(clear_);
  layout->addWidget(controls);

  // Text area.
  auto* textArea = new QWidget(body_);
  auto* textColumn = column(textArea, 8);
  auto* caption = new QWidget(textArea);
  auto* captionRow = row(caption, 8);
  QLabel* columns = Lumo::label(QStringLiteral("OLD FILENAME  →  NEW FILENAME"), 9, 600,
                                Lumo::secondary(), caption);
  columns->setFont(tracked(columns->font(), 1));
  captionRow->addWidget(columns);
  captionRow->addStretch(1);
  captionRow->addWidget(Lumo::label(QStringLiteral("UTF-8 · 4 MiB · 5,000 rows maximum"), 10, 400,
                                    Lumo::secondary(), caption));
  textColumn->addWidget(caption);
  auto* box = new RoundedPanel(Qt::white, 10, textArea);
  box->setOutline(Lumo::border());
  box->setMinimumHeight(180);
  // The editor fills the box inside its outline; it draws no background of its own, so the box's
  // white and its rounded corners show around the text.
  auto* boxLayout = column(box, 0, 1);
  editor_ = new MappingTextEditor(box);
  // The ring goes round the box, whose outline is the editor's.
  FocusRing::setOutlineRadius(editor_, 10);
  boxLayout->addWidget(editor_);
  textColumn->addWidget(box, 1);
  QLabel* help = wrapped(Lumo::label(
      QStringLiteral("Optional header: old_name,new_name. Paste tab-separated cells or use CSV such "
                     "as \"draft,1.pdf\",final.pdf. Whitespace is preserved."),
      10, 400, Lumo::secondary(), textArea));
  help->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textColumn->addWidget(help);
  layout->addWidget(textArea, 1);

  // Diagnostics panel.
  panel_ = new RoundedPanel(Lumo::withAlpha(Lumo::faint(), 0.65), 11, body_);
  panel_->setObjectName(QStringLiteral("diagnosticsPanel"));
  panel_->setFixedHeight(160);
  auto* panelColumn = column(panel_, 8, 14);
  auto* summaryRow = new QWidget(panel_);
  auto* summaryLayout = row(summaryRow, 7);
  summarySymbol_ = new SymbolView(QStringLiteral("checkmark.circle"), 12, Lumo::violet(), summaryRow);
  summarySymbol_->setObjectName(QStringLiteral("diagnosticsSymbol"));
  summaryLayout->addWidget(summarySymbol_);
  summary_ = Lumo::label(QString(), 12, 600, Lumo::ink(), summaryRow);
  summary_->setObjectName(QStringLiteral("diagnosticsSummary"));
  summaryLayout->addWidget(summary_, 1);
  panelColumn->addWidget(summaryRow);
  bodyText_ = wrapped(Lumo::label(QString(), 11, 400, Lumo::secondary(), panel_));
  bodyText_->setObjectName(QStringLiteral("diagnosticsBody"));
  panelColumn->addWidget(bodyText_);
  panelColumn->addStretch(1);
  layout->addWidget(panel_);

  // Footer.
  auto* footer = new QWidget(body_);
  auto* footerRow = row(footer, 8);
  QLabel* rules = wrapped(Lumo::label(
      QStringLiteral("Matches are case-sensitive and ignore row order. Extensions must stay exactly "
                     "the same. No paths, fuzzy matching, formulas or spreadsheet code are executed; "
                     "formula-like names remain literal text."),
      10, 400, Lumo::secondary(), footer));
  rules->setMaximumWidth(535);
  rules->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  footerRow->addWidget(rules, 1, Qt::AlignBottom);
  footerRow->addStretch(0);
  done_ = new LumoButton(QStringLiteral("Done"), true, footer);
  done_->setObjectName(QStringLiteral("doneButton"));
  connect(done_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  footerRow->addWidget(done_, 0, Qt::AlignBottom);
  layout->addWidget(footer);

  connect(editor_, &MappingTextEditor::textEdited, this, [this](const QString& text) {
    model_.updateMappingText(text);
    // A refused text leaves the model's text as it was; the view shows that again.
    editor_->showText(model_.mappingText());
  });
  connect(&model_, &AppModel::stateChanged, this, &SpreadsheetEditor::refresh);
  editor_->showText(model_.mappingText());
  refresh();
}

// Returns both the text and the format to their starting state; with the text alone cleared, a
// fixed choice such as TSV would still apply to the next list. It does nothing while the model is
// busy or authorizing folders.
void SpreadsheetEditor::clear() {
  if (model_.busy() || model_.authorizingFolders()) return;
  model_.setMappingText(QString());
  model_.setMappingFormat(MappingFormat::automatic);
}

// Switches the panel between its message and the issue list. The list is created the first time
// there are issues to show and is kept and hidden afterwards, so issues_ may be used only after a
// call with true.
void SpreadsheetEditor::showIssues(bool issues) {
  if (issues && !issues_) {
    issues_ = new MappingIssueList(Lumo::secondary(), panel_);
    auto* panelColumn = static_cast<QVBoxLayout*>(panel_->layout());
    // In place of the trailing spacer: the list takes the panel's remaining height.
    panelColumn->insertWidget(2, issues_, 1);
  }
  if (issues_) {
    issues_->setVisible(issues);
    // With the list inserted the column holds four items, and the last, at index 3, is the
    // stretch. It gives up its height while the list shows and expands again for the message,
    // which keeps the message at the top.
    if (QLayoutItem* spacer = panel_->layout()->itemAt(panel_->layout()->count() - 1))
      if (spacer->spacerItem())
        spacer->spacerItem()->changeSize(0, 0, QSizePolicy::Minimum,
                                         issues ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    // A spacer changed in place is not noticed by its layout, so the cached sizes have to be
    // dropped for the change to take effect.
    panel_->layout()->invalidate();
  }
  bodyText_->setVisible(!issues);
}

// Redraws everything that depends on the model. It runs at each state change, including those
// caused by the user's own typing, so it has to be harmless to repeat.
void SpreadsheetEditor::refresh() {
  const bool locked = model_.busy() || model_.authorizingFolders();
  body_->setEnabled(!locked);
  editor_->showText(model_.mappingText());

  {
    // Keeps listeners of the picker quiet while the index follows the model; the blocker ends with
    // this scope.
    const QSignalBlocker blocker(format_);
    const int index = format_->findData(static_cast<int>(model_.mappingFormat()));
    if (index != format_->currentIndex()) format_->setCurrentIndex(index);
  }
  // An input error can be present while the text is empty, and Clear has to stay available then to
  // start over.
  clear_->setEnabled(!model_.mappingText().isEmpty() || model_.mappingInputError().has_value());

  const auto& diagnostics = model_.mappingDiagnostics();
  // Tested first because any diagnostics still held while a preview is running may describe
  // earlier text; showing them would pass old results off as current.
  if (model_.previewing()) {
    summarySymbol_->setSymbol(QStringLiteral("hourglass"));
    summary_->setText(QStringLiteral("Checking the newest text…"));
    bodyText_->setText(QStringLiteral("Rename is disabled until the preview is current."));
    showIssues(false);
  } else if (!diagnostics.empty()) {
    summarySymbol_->setSymbol(QStringLiteral("exclamationmark.circle"));
    summary_->setText(QString::number(diagnostics.size()) +
                      QStringLiteral(" spreadsheet issues to resolve"));
    // Must come before the next line, which uses the list that this call creates on first need.
    showIssues(true);
    issues_->issues()->setDiagnostics(diagnostics);
  } else {
    summarySymbol_->setSymbol(QStringLiteral("checkmark.circle"));
    summary_->setText(QString::number(model_.mappingCount()) + QStringLiteral(" mappings checked"));
    // Without files there is nothing to match the list against, so the message asks for them
    // before it mentions the preview.
    bodyText_->setText(model_.files().empty()
                           ? QStringLiteral("Add your original files to match this list.")
                           : QStringLiteral("Return to the live preview to review proposed names "
                                            "and any filesystem conflicts. Nothing changes until "
                                            "you confirm Rename."));
    showIssues(false);
  }
}

void SpreadsheetEditor::keyPressEvent(QKeyEvent* event) {
  // Escape is "Done"; like the button it does nothing while the sheet is disabled. Return is
  // left to the text editor.
  if (event->key() == Qt::Key_Escape && (model_.busy() || model_.authorizingFolders())) {
    event->accept();
    return;
  }
  // Consumed here, because QDialog would otherwise answer Return by clicking its default button
  // and might close the sheet.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Common end of the Done button, Escape and the window's close button. A call on a dialog that is
// already hidden skips the base class, so finished is not emitted a second time, but the flag is
// still brought up to date. The dialog is hidden before the flag changes, so a reaction to the
// flag that calls done() again finds nothing left to close.
void SpreadsheetEditor::done(int result) {
  if (isVisible()) QDialog::done(result);
  // Closed however it closes: the model's flag follows.
  if (model_.showMappingEditor()) model_.setShowMappingEditor(false);
}

}  // namespace velotrim
