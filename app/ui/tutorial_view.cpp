#include "ui/tutorial_view.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/file_glyph.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/sheet_parts.h"
#include "ui/symbols.h"
#include "web_pages.h"
#include "text.h"

namespace velotrim {

// The four capsules above the pages; one element for accessibility, named after the step.
class TutorialProgress : public QWidget {
 public:
  explicit TutorialProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorialProgress"));
    setFixedHeight(3);
    Accessibility::makeElement(this, QAccessible::StaticText);
    setStep(0);
  }

  // Takes a zero-based step and names it one-based: step 2 becomes "Tutorial step 3 of 4". The
  // total in that text is fixed, as is the count in paintEvent, so another page would need both
  // changed.
  void setStep(int step) {
    step_ = step;
    setAccessibleName(QStringLiteral("Tutorial step ") + QString::number(step + 1) +
                      QStringLiteral(" of 4"));
    update();
  }
  // Mirrors the fill test in paintEvent, where a capsule is violet when its index is at most the
  // step. Step 2 fills capsules 0, 1 and 2, hence 3 here.
  int violetSegments() const { return step_ + 1; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int count = 4;
    constexpr qreal spacing = 6;
    // Four capsules have three gaps, so 18 pixels go to spacing before the rest is divided. At a
    // width of 596 each capsule is 144.5 wide and they start at 0, 150.5, 301 and 451.5. Keeping
    // fractions lets the last one end exactly at the right edge.
    const qreal segment = (width() - spacing * (count - 1)) / count;
    for (int index = 0; index < count; ++index) {
      const QRectF capsule(index * (segment + spacing), 0, segment, height());
      QPainterPath path;
      // A radius of half the height turns both ends into half circles: 1.5 at the fixed height of
      // 3.
      path.addRoundedRect(capsule, height() / 2.0, height() / 2.0);
      painter.fillPath(path, step_ >= index ? Lumo::violet() : Lumo::faint());
    }
  }

 private:
  int step_ = 0;
};

namespace {

// The file-type tile of the welcome card, as the preview table draws it.
class FileGlyphView : public QWidget {
 public:
  explicit FileGlyphView(QString extension) : glyph_{std::move(extension)} {
    setFixedSize(FileGlyph::width, FileGlyph::height);
    // The tile is decoration: the file name beside it already carries the extension as text.
    Accessibility::hide(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    glyph_.paint(painter, QPointF(0, 0));
  }

 private:
  FileGlyph glyph_;
};

// The sparkles tile of the header: the gradient in a rounded square.
QWidget* gradientTile(QWidget* parent) {
  auto* tile = new RoundedPanel(Lumo::violet(), 12, parent);
  tile->setGradient(true);
  tile->setFixedSize(38, 38);
  auto* layout = column(tile, 0);
  layout->addWidget(new SymbolView(QStringLiteral("sparkles"), 18, Qt::white, tile), 0,
                    Qt::AlignCenter);
  return tile;
}

// Gives the text after the last dot, without the dot: "Logo Final FINAL.png" gives "png" and
// "a.tar.gz" gives "gz". A name with no dot (position -1) or with its last dot in front (position
// 0, as in ".profile") counts as having no extension and gives a null string.
QString pathExtension(std::string_view name) {
  const QString text = qs(name);
  const qsizetype dot = text.lastIndexOf(u'.');
  return dot > 0 ? text.mid(dot + 1) : QString();
}

// A borderless text button, for "Skip tutorial" and the guide link.
QPushButton* textButton(const QString& title, qreal pixelSize, int weight, QColor colour,
                        QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Lumo::font(pixelSize, weight));
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                       "padding: 0; color: %1; }")
                            .arg(colour.name(QColor::HexArgb)));
  return button;
}

}  // namespace

TutorialView::TutorialView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("tutorialView"));
  setWindowTitle(QStringLiteral("A quick tour of Velotrim"));
  setFixedSize(640, 500);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Lumo::canvas());
  colours.setColor(QPalette::WindowText, Lumo::ink());
  setPalette(colours);

  auto* layout = column(this, 0);

  // Header.
  auto* header = new QWidget(this);
  auto* headerRow = row(header, 10, 22);
  headerRow->addWidget(gradientTile(header));
  auto* titles = new QWidget(header);
  auto* titleColumn = column(titles, 4);
  titleColumn->addWidget(Lumo::label(QStringLiteral("A quick tour of Velotrim"), 14, 600,
                                     Lumo::ink(), titles));
  QLabel* subtitle = Lumo::label(QStringLiteral("SAFE PRACTICE · ABOUT A MINUTE"), 9, 500,
                                 Lumo::secondary(), titles);
  subtitle->setFont(tracked(subtitle->font(), 0.8));
  titleColumn->addWidget(subtitle);
  headerRow->addWidget(titles);
  headerRow->addStretch(1);
  QPushButton* skip = textButton(QStringLiteral("Skip tutorial"), 11, 400, Lumo::secondary(), header);
  skip->setObjectName(QStringLiteral("skipTutorialButton"));
  connect(skip, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  headerRow->addWidget(skip);
  layout->addWidget(header);

  // Progress.
  auto* progressStrip = new QWidget(this);
  auto* progressRow = row(progressStrip, 0);
  progressRow->setContentsMargins(22, 0, 22, 0);
  progress_ = new TutorialProgress(progressStrip);
  progressRow->addWidget(progress_);
  layout->addWidget(progressStrip);

  // Pages.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("tutorialPages"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, not the area
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Lumo::styleScrollBars(scroll_);
  auto* pageArea = new QWidget(scroll_);
  pageArea->setAutoFillBackground(false);
  auto* pageColumn = column(pageArea, 16, 22);
  pages_ = {welcomePage(), previewPage(), undoPage(), finishPage()};
  for (QWidget* page : pages_) pageColumn->addWidget(page);
  pageColumn->addStretch(1);
  scroll_->setWidget(pageArea);
  scroll_->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll_, 1);

  layout->addWidget(Lumo::hRule(this));

  // Footer.
  auto* footer = new QWidget(this);
  auto* footerRow = row(footer, 12);
  footerRow->setContentsMargins(22, 16, 22, 16);
  footerRow->addWidget(new SymbolLabel(QStringLiteral("lock.shield"),
                                       QStringLiteral("Sample names only"), 10, 400,
                                       Lumo::secondary(), footer));
  footerRow->addStretch(1);
  back_ = new LumoButton(QStringLiteral("Back"), false, footer);
  back_->setObjectName(QStringLiteral("backButton"));
  connect(back_, &QPushButton::clicked, this, &TutorialView::goBack);
  footerRow->addWidget(back_);
  action_ = new LumoButton(QString(), true, footer);
  action_->setObjectName(QStringLiteral("actionButton"));
  action_->setDefault(true);
  connect(action_, &QPushButton::clicked, this, &TutorialView::advance);
  footerRow->addWidget(action_);
  layout->addWidget(footer);

  refresh();
  // The sheet opens with the focus where Return acts: on the first page's action.
  action_->setFocus(Qt::OtherFocusReason);
}

// A null detail leaves the second label out, while an empty but non-null one still creates it, to
// be filled later. The finish page uses the first case and the undo page the second. The optional
// out pointers receive the labels; detailLabel is set to null when no detail label was made. The
// block has no parent until the caller adds it to a layout.
QWidget* TutorialView::heading(const QString& title, const QString& detail, QLabel** titleLabel,
                               QLabel** detailLabel) {
  auto* block = new QWidget;
  auto* layout = column(block, 7);
  auto* titleText = new HeadingLabel(title, block);
  titleText->setFont(tracked(Lumo::font(23, 600), -0.6));
  Lumo::setLabelColour(titleText, Lumo::ink());
  titleText->setWordWrap(true);
  layout->addWidget(titleText);
  QLabel* detailText = nullptr;
  if (!detail.isNull()) {
    detailText = wrapped(Lumo::label(detail, 12, 400, Lumo::secondary(), block));
    layout->addWidget(detailText);
  }
  if (titleLabel) *titleLabel = titleText;
  if (detailLabel) *detailLabel = detailText;
  return block;
}

QWidget* TutorialView::welcomePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("welcomePage"));
  auto* layout = column(page, 18);
  layout->addWidget(heading(QStringLiteral("Your first rename, without the worry."),
                            QStringLiteral("Try three sample files. See how a naming style works, "
                                           "confirm a rename, then undo it. Your own files and "
                                           "previous undo batch stay untouched.")));
  auto* card = new RoundedPanel(Qt::white, 14, page);
  auto* cardColumn = column(card, 12, 16);
  // Reads the same constant that the practice renames, so the card and the preview table cannot
  // list different samples.
  for (std::string_view sample : TutorialPractice::originals) {
    auto* line = new QWidget(card);
    auto* lineRow = row(line, 10);
    lineRow->addWidget(new FileGlyphView(pathExtension(sample)));
    lineRow->addWidget(Lumo::label(qs(sample), 12, 400, Lumo::ink(), line));
    lineRow->addStretch(1);
    lineRow->addWidget(Lumo::label(QStringLiteral("SAMPLE"), 9, 500, Lumo::secondary(), line));
    cardColumn->addWidget(line);
  }
  layout->addWidget(card);
  auto* labels = new QWidget(page);
  auto* labelRow = row(labels, 20);
  labelRow->addWidget(new SymbolLabel(QStringLiteral("eye"), QStringLiteral("Preview"), 11, 500,
                                      Lumo::violet(), labels));
  labelRow->addWidget(new SymbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("Confirm"),
                                      11, 500, Lumo::violet(), labels));
  labelRow->addWidget(new SymbolLabel(QStringLiteral("arrow.uturn.backward"),
                                      QStringLiteral("Undo"), 11, 500, Lumo::violet(), labels));
  labelRow->addStretch(1);
  layout->addWidget(labels, 0, Qt::AlignLeft);
  return page;
}

QWidget* TutorialView::previewPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("previewPage"));
  auto* layout = column(page, 13);
  layout->addWidget(heading(QStringLiteral("See the new names first."),
                            QStringLiteral("Try either method below. Check every original and "
                                           "proposed name before continuing.")));

  // The naming method as two joined segments.
  auto* picker = new QWidget(page);
  picker->setObjectName(QStringLiteral("namingMethodPicker"));
  picker->setAccessibleName(QStringLiteral("Naming method"));
  auto* pickerRow = row(picker, 0);
  method_ = new QButtonGroup(this);
  const QString segmentStyle = QStringLiteral(
      "QPushButton { background: white; color: %1; border: 1px solid %2; padding: 4px 14px; }"
      "QPushButton:checked { background: %3; color: white; border-color: %3; }")
                                   .arg(Lumo::ink().name(), Lumo::withAlpha(Qt::black, 0.15).name(QColor::HexArgb),
                                        Lumo::violet().name());
  const std::array<std::pair<QString, RenameMode>, 2> segments{
      std::pair{QStringLiteral("Naming rules"), RenameMode::rules},
      std::pair{QStringLiteral("Spreadsheet"), RenameMode::spreadsheet}};
  for (const auto& [title, mode] : segments) {
    auto* segment = new QPushButton(title, picker);
    segment->setObjectName(mode == RenameMode::rules ? QStringLiteral("methodRulesButton")
                                                     : QStringLiteral("methodSpreadsheetButton"));
    segment->setCheckable(true);
    segment->setFont(Lumo::font(12, 500));
    segment->setStyleSheet(segmentStyle +
                           (mode == RenameMode::rules
                                ? QStringLiteral("QPushButton { border-top-left-radius: 6px; "
                                                 "border-bottom-left-radius: 6px; }")
                                : QStringLiteral("QPushButton { border-top-right-radius: 6px; "
                                                 "border-bottom-right-radius: 6px; }")));
    method_->addButton(segment, static_cast<int>(mode));
    pickerRow->addWidget(segment);
  }
  method_->button(static_cast<int>(RenameMode::rules))->setChecked(true);
  Accessibility::makeRadioGroup(picker, method_);
  connect(method_, &QButtonGroup::idClicked, this, [this](int id) {
    practice_.method = static_cast<RenameMode>(id);
    refresh();
  });
  layout->addWidget(picker, 0, Qt::AlignLeft);

  // Rules: the project name and the recipe line.
  rulesBlock_ = new QWidget(page);
  auto* rulesColumn = column(rulesBlock_, 13);
  auto* nameRow = new QWidget(rulesBlock_);
  auto* nameLayout = row(nameRow, 12);
  nameLayout->addWidget(Lumo::label(QStringLiteral("Project name"), 11, 500, Lumo::ink(), nameRow));
  projectName_ = new QLineEdit(nameRow);
  projectName_->setObjectName(QStringLiteral("projectNameField"));
  projectName_->setPlaceholderText(QStringLiteral("Studio North"));
  projectName_->setAccessibleName(QStringLiteral("Sample project name"));
  projectName_->setText(QString::fromStdString(practice_.projectName));
  projectName_->setFont(Lumo::font(12));
  connect(projectName_, &QLineEdit::textChanged, this, [this](const QString& text) {
    practice_.projectName = text.toStdString();
    refresh();
  });
  nameLayout->addWidget(projectName_, 1);
  rulesColumn->addWidget(nameRow);
  rulesColumn->addWidget(
      Lumo::label(QStringLiteral("Client handoff recipe · lowercase · hyphens · 001 sequence"), 10,
                  400, Lumo::secondary(), rulesBlock_));
  layout->addWidget(rulesBlock_);

  // Spreadsheet: the hint and the sample text.
  spreadsheetBlock_ = new QWidget(page);
  auto* sheetColumn = column(spreadsheetBlock_, 6);
  sheetColumn->addWidget(wrapped(Lumo::label(
      QStringLiteral("Paste old and new filenames, or open CSV / TSV. Include extensions. Rows can "
                     "be in any order."),
      11, 400, Lumo::secondary(), spreadsheetBlock_)));
  auto* sampleBox = new RoundedPanel(Lumo::withAlpha(Lumo::faint(), 0.65), 8, spreadsheetBlock_);
  auto* sampleColumn = column(sampleBox, 0, 10);
  auto* sample = new QLabel(qs(TutorialPractice::sampleSpreadsheet), sampleBox);
  sample->setObjectName(QStringLiteral("sampleSpreadsheet"));
  sample->setTextFormat(Qt::PlainText);
  sample->setFont(Lumo::monoFont(10));
  sample->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Lumo::setLabelColour(sample, Lumo::ink());
  sampleColumn->addWidget(sample);
  sheetColumn->addWidget(sampleBox);
  layout->addWidget(spreadsheetBlock_);

  layout->addWidget(namePairs());

  status_ = new SymbolLabel(QStringLiteral("checkmark.shield"), QString(), 11, 400, Lumo::violet(),
                            page);
  status_->setObjectName(QStringLiteral("practiceStatus"));
  status_->setWrap(true);
  layout->addWidget(status_);
  return page;
}

// Builds one row per sample and keeps the labels for the new names in proposed_, in the order of
// the samples. They start empty, because refresh() fills them whenever the method or the project
// name changes.
QWidget* TutorialView::namePairs() {
  auto* table = new RoundedPanel(Qt::white, 12);
  table->setObjectName(QStringLiteral("namePairs"));
  auto* layout = column(table, 0, 14);
  auto* header = new QWidget(table);
  auto* headerRow = row(header, 10);
  for (const QString& title : {QStringLiteral("ORIGINAL NAME"), QStringLiteral("NEW NAME")}) {
    QLabel* caption = Lumo::label(title, 9, 600, Lumo::secondary(), header);
    // Half the width each, whatever the captions' own widths.
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(caption, 1);
  }
  layout->addWidget(header);
  layout->addSpacing(7);
  for (std::size_t index = 0; index < TutorialPractice::originals.size(); ++index) {
    // Separators go between rows and not before the first: three samples get two rules.
    if (index > 0) {
      layout->addSpacing(8);
      layout->addWidget(Lumo::hRule(table));
      layout->addSpacing(8);
    }
    auto* line = new QWidget(table);
    // One element for readers: the sample and its proposed name (refresh() names it); the arrow
    // between them is not read.
    Accessibility::makeElement(line, QAccessible::StaticText);
    auto* lineRow = row(line, 10);
    // Names take at most two lines, and the two columns keep equal shares whatever their length.
    auto* original = new LineLimitedLabel(qs(TutorialPractice::originals[index]), 2, line);
    original->setFont(Lumo::font(11));
    Lumo::setLabelColour(original, Lumo::secondary());
    lineRow->addWidget(original, 1);
    lineRow->addWidget(new SymbolView(QStringLiteral("arrow.right"), 9, Lumo::violet(), line));
    auto* proposed = new LineLimitedLabel(QString(), 2, line);
    proposed->setFont(Lumo::monoFont(11, 500));
    Lumo::setLabelColour(proposed, Lumo::violet());
    proposed->setObjectName(QStringLiteral("proposedName%1").arg(index));
    lineRow->addWidget(proposed, 1);
    // refresh() finds the row to name through this label's parent. The label therefore has to stay
    // a direct child of line; an extra container between them would receive the accessible name
    // instead.
    proposed_[index] = proposed;
    layout->addWidget(line);
  }
  return table;
}

QWidget* TutorialView::undoPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("undoPage"));
  auto* layout = column(page, 18);
  // Empty strings rather than null ones are needed here: with a null detail heading() would leave
  // undoDetail_ null, and the next lines and refresh() dereference it.
  layout->addWidget(heading(QString(""), QString(""), &undoTitle_, &undoDetail_));
  undoTitle_->setObjectName(QStringLiteral("undoTitle"));
  undoDetail_->setObjectName(QStringLiteral("undoDetail"));
  auto* card = new RoundedPanel(Qt::white, 14, page);
  auto* cardColumn = column(card, 13, 18);
  // The card is used both before and after the undo. The rows are created without text, and
  // refresh() gives them either the new names or the originals, with a matching symbol.
  for (std::size_t index = 0; index < undoNames_.size(); ++index) {
    auto* name = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QString(), 12, 500,
                                 Lumo::violet(), card);
    name->setTextFont(Lumo::monoFont(12, 500));
    name->setObjectName(QStringLiteral("undoName%1").arg(index));
    cardColumn->addWidget(name);
    undoNames_[index] = name;
  }
  layout->addWidget(card);
  layout->addWidget(wrapped(Lumo::label(
      QStringLiteral("Undo covers the last batch. A new rename replaces it. Keep files in place "
                     "until you’re happy with their names."),
      11, 400, Lumo::secondary(), page)));
  return page;
}

QWidget* TutorialView::nextStep(const QString& number, const QString& title, const QString& detail) {
  auto* step = new QWidget;
  auto* layout = row(step, 12);
  // The radius is half of the fixed 25 by 25 size, which makes the badge a circle. Changing one
  // means changing the other.
  auto* badge = new RoundedPanel(Lumo::faint(), 12.5, step);
  badge->setFixedSize(25, 25);
  auto* badgeLayout = column(badge, 0);
  QLabel* digit = Lumo::label(number, 11, 600, Lumo::violet(), badge);
  digit->setAlignment(Qt::AlignCenter);
  badgeLayout->addWidget(digit);
  layout->addWidget(badge, 0, Qt::AlignTop);
  auto* texts = new QWidget(step);
  auto* textColumn = column(texts, 4);
  textColumn->addWidget(Lumo::label(title, 12, 600, Lumo::ink(), texts));
  textColumn->addWidget(wrapped(Lumo::label(detail, 11, 400, Lumo::secondary(), texts)));
  layout->addWidget(texts, 1);
  return step;
}

QWidget* TutorialView::finishPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("finishPage"));
  auto* layout = column(page, 16);
  layout->addWidget(heading(QStringLiteral("Ready for your own files."), QString()));
  layout->addWidget(nextStep(
      QStringLiteral("1"), QStringLiteral("Add files or a folder"),
      QStringLiteral("Drop them into the window or click Add files. A folder adds its immediate "
                     "files. If asked, select the indicated containing folder to allow access.")));
  layout->addWidget(nextStep(
      QStringLiteral("2"), QStringLiteral("Choose rules or a spreadsheet"),
      QStringLiteral("Use Client handoff for a consistent naming style. If you already have old "
                     "and new names, choose Spreadsheet and paste two columns from Excel or "
                     "Numbers.")));
  layout->addWidget(nextStep(
      QStringLiteral("3"), QStringLiteral("Check, confirm, and keep a receipt"),
      QStringLiteral("Resolve every warning before Rename. Names change in their current folders. "
                     "Export can save a preview or the last completed rename receipt.")));
  auto* bottom = new QWidget(page);
  auto* bottomRow = row(bottom, 8);
  bottomRow->addWidget(Lumo::label(QStringLiteral("Replay anytime from Help → Quick Tutorial."), 10,
                                   400, Lumo::secondary(), bottom));
  bottomRow->addStretch(1);
  QPushButton* guide = textButton(QStringLiteral("Full guide ↗"), 11, 500, Lumo::violet(), bottom);
  guide->setObjectName(QStringLiteral("guideLink"));
  Accessibility::setKind(guide, Accessibility::ButtonKind::link);
  guide->setToolTip(WebPages::guide());
  connect(guide, &QPushButton::clicked, this, [this] {
    if (const auto& opener = model_.platform().urlOpener) opener->open(QUrl(WebPages::guide()));
  });
  bottomRow->addWidget(guide);
  layout->addWidget(bottom);
  return page;
}

// The undo step has two titles because its button does two things in turn: it first undoes the
// rename and then, once no names are stored, continues to the last page. The return after the
// switch covers only a value outside the enum.
QString TutorialView::actionTitle() const {
  switch (step_) {
    case Step::welcome:
      return QStringLiteral("Try sample files");
    case Step::preview:
      return QStringLiteral("Rename sample files");
    case Step::undo:
      return practice_.renamed() ? QStringLiteral("Undo sample rename") : QStringLiteral("Continue");
    case Step::finish:
      return QStringLiteral("Start using Velotrim");
  }
  return {};
}

void TutorialView::advance() {
  switch (step_) {
    case Step::welcome:
      step_ = Step::preview;
      break;
    // This step returns without a refresh, since opening the alert changes nothing yet.
    // renameSamples() moves on if the user confirms; after a cancel the preview stays as it was.
    case Step::preview:
      if (practice_.problem()) return;
      confirmSampleRename();
      return;
    // The first click clears the names and stays on the page, which then shows the originals and
    // "Continue". The second click finds nothing to undo and goes to the last page.
    case Step::undo:
      if (practice_.renamed())
        practice_.renamedNames.reset();
      else
        step_ = Step::finish;
      break;
    case Step::finish:
      done(QDialog::Accepted);
      return;
  }
  refresh();
}

void TutorialView::goBack() {
  // Leaving the undo page backwards drops the stored names, so they exist only while that page is
  // shown. Without this, renameSamples() would refuse a second try because the practice still
  // counts as renamed. From the last page this line does not apply: the names were cleared on the
  // way there, and the undo page reappears with the originals.
  if (step_ == Step::undo) practice_.renamedNames.reset();
  if (step_ != Step::welcome) step_ = static_cast<Step>(static_cast<int>(step_) - 1);
  refresh();
}

void TutorialView::confirmSampleRename() {
  // The alert is created at the first request and then reused, with the dialog as its owner. The
  // signal is connected inside this block so that a later opening does not add a second connection
  // and handle one click twice.
  if (!alert_) {
    alert_ = new QMessageBox(this);
    alert_->setObjectName(QStringLiteral("sampleRenameAlert"));
    alert_->setIcon(QMessageBox::NoIcon);
    alert_->setWindowTitle(QStringLiteral("Rename these 3 sample files?"));
    alert_->setText(QStringLiteral("Rename these 3 sample files?"));
    alert_->setInformativeText(QStringLiteral(
        "This practice changes sample names on screen only. For your own files, the confirmation "
        "applies the names in their current folders. Contents and extensions stay the same."));
    QPushButton* cancel = alert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("alertCancelButton"));
    QPushButton* rename = alert_->addButton(QStringLiteral("Rename samples"), QMessageBox::AcceptRole);
    rename->setObjectName(QStringLiteral("alertRenameButton"));
    // Return confirms the rename, while Escape counts as Cancel and leaves the practice unchanged.
    alert_->setDefaultButton(rename);
    alert_->setEscapeButton(cancel);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setTextFormat(Qt::PlainText);
    // The look of the application's other alerts.
    Lumo::styleAlert(alert_);
    connect(alert_, &QMessageBox::buttonClicked, this, [this, rename](QAbstractButton* clicked) {
      if (clicked == rename) renameSamples();
    });
  }
  openOver(alert_, this);
}

void TutorialView::renameSamples() {
  // Checks again at the moment of confirmation instead of relying on the check made when the alert
  // opened. A second confirmation or a name that has become invalid changes nothing.
  if (practice_.renamed() || practice_.problem()) return;
  // Stores a copy of the names as they are now. The undo page reads this copy and does not compute
  // the names again.
  practice_.renamedNames = practice_.proposedNames();
  step_ = Step::undo;
  refresh();
}

void TutorialView::refresh() {
  const int index = static_cast<int>(step_);
  // The sheet's focus (its own, also while an alert over it has the keys), before the page it
  // may be on is hidden: Qt would pass it on to the next control in the chain, the Back button,
  // while Return runs the page's action.
  QWidget* focus = focusWidget();
  const QWidget* shownPage = pages_[static_cast<std::size_t>(shownStep_)];
  const bool turning = step_ != shownStep_;
  const bool focusLeaves = turning && (!focus || focus == this || shownPage->isAncestorOf(focus) ||
                                       (focus == back_ && step_ == Step::welcome));
  shownStep_ = step_;
  progress_->setStep(index);
  for (int page = 0; page < static_cast<int>(pages_.size()); ++page)
    pages_[static_cast<std::size_t>(page)]->setVisible(page == index);
  back_->setVisible(step_ != Step::welcome);
  action_->setText(actionTitle());
  const std::optional<std::string> problem = practice_.problem();
  action_->setEnabled(step_ != Step::preview || !problem);
  // A new page takes the focus to the button that Return presses on it.
  if (focusLeaves) action_->setFocus(Qt::OtherFocusReason);

  // Preview page.
  const bool rules = practice_.method == RenameMode::rules;
  rulesBlock_->setVisible(rules);
  spreadsheetBlock_->setVisible(!rules);
  if (QAbstractButton* selected = method_->button(static_cast<int>(practice_.method)))
    selected->setChecked(true);
  const std::vector<std::string> names = practice_.proposedNames();
  for (std::size_t position = 0; position < proposed_.size(); ++position) {
    const QString name = QString::fromStdString(names[position]);
    proposed_[position]->setText(name);
    // Each row is read as one element: the sample and its proposed name.
    proposed_[position]->parentWidget()->setAccessibleName(
        qs(TutorialPractice::originals[position]) + QStringLiteral(", ") + name);
  }
  if (problem) {
    status_->setSymbol(QStringLiteral("exclamationmark.circle.fill"));
    status_->setColour(Lumo::red());
    status_->setText(QString::fromStdString(*problem));
  } else {
    status_->setSymbol(QStringLiteral("checkmark.shield"));
    status_->setColour(Lumo::violet());
    status_->setText(QStringLiteral("3 ready · extensions stay the same"));
  }

  // Undo page.
  const bool renamed = practice_.renamed();
  undoTitle_->setText(renamed ? QStringLiteral("A fresh set of names.")
                              : QStringLiteral("Back to the originals."));
  undoDetail_->setText(renamed ? QStringLiteral("Now try Undo last batch. In the app, it restores "
                                                "the most recent rename, even after you close and "
                                                "reopen Velotrim.")
                               : QStringLiteral("That’s the whole loop: preview, confirm, and undo "
                                                "when you need to. This practice has not changed "
                                                "any files on disk."));
  for (std::size_t position = 0; position < undoNames_.size(); ++position) {
    undoNames_[position]->setSymbol(renamed ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("arrow.uturn.backward.circle"));
    undoNames_[position]->setText(renamed ? QString::fromStdString((*practice_.renamedNames)[position])
                                          : qs(TutorialPractice::originals[position]));
  }
}

void TutorialView::done(int result) {
  // The flag is set before the model is told, so if that call leads back into done(), the model is
  // not told a second time.
  if (!finished_) {
    finished_ = true;
    // However the sheet closes: skip, Escape, the last step or the window's own close button.
    model_.finishTutorial();
  }
  // A dialog that is not on screen has nothing to close, so only the report to the model above
  // takes place and the base class does not emit its finished signal. A repeated call after
  // closing ends here too.
  if (isVisible()) QDialog::done(result);
}

}  // namespace velotrim
