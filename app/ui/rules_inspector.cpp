#include "ui/rules_inspector.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/inspector_card.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/picker.h"
#include "ui/sheet_parts.h"
#include "ui/symbols.h"
#include "ui/windows_check_control.h"
#include "text.h"

namespace velotrim {
namespace {

constexpr int64_t kMaximumStart = 999'999'999;

QLabel* caption(const QString& s, QWidget* parent) {
  auto* l = Lumo::label(s, 9, 600, Lumo::secondary(), parent);
  QFont f = l->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
  l->setFont(f);
  return l;
}

QLineEdit* input(const QString& placeholder, const QString& accessibleName, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setPlaceholderText(placeholder);
  e->setAccessibleName(accessibleName);
  e->setFont(Lumo::font(12));
  e->setClearButtonEnabled(false);
  e->setMinimumWidth(40);
  return e;
}

// "BASE NAME" → "Base Name": each word capitalised in the user's locale.
QString capitalisedWords(const QString& s) {
  const QLocale locale;
  QStringList words = s.split(u' ');
  // Consecutive spaces give empty pieces, which stay empty so that join() restores the spacing as
  // it was.
  for (QString& w : words)
    if (!w.isEmpty()) w = locale.toUpper(w.left(1)) + locale.toLower(w.mid(1));
  return words.join(u' ');
}

// Stacks a caption over an input and returns the box that parents both. The input itself comes
// back through out, so a member such as baseName_ has no value until this call has run. The
// accessible name is made from the caption: "PREFIX" becomes "Prefix".
QWidget* field(const QString& captionText, const QString& placeholder, QLineEdit** out, const char* name,
               QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  column->addWidget(caption(captionText, box));
  *out = input(placeholder, capitalisedWords(captionText), box);
  (*out)->setObjectName(QString::fromLatin1(name));
  column->addWidget(*out);
  return box;
}

// Makes an empty box with a column inside and hands the column back through the second argument,
// for the caller to fill. The box owns the layout.
QWidget* group(QWidget* parent, QVBoxLayout** column, int spacing = 6) {
  auto* box = new QWidget(parent);
  *column = new QVBoxLayout(box);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(spacing);
  return box;
}

QLabel* note(const QString& s, QWidget* parent) {
  auto* l = Lumo::label(s, 9, 400, Lumo::secondary(), parent);
  l->setWordWrap(true);
  return l;
}

// A segmented control's segment.
class Segment : public QPushButton {
 public:
  Segment(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoDefault(true);  // Return, like Space, picks the focused segment
    setFont(Lumo::font(11, 500));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(22);
  }
  QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 12, 22}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Draws the segment whole, without the base class, so the enabled and checked states show only
  // through what is painted here. An unchecked segment has no background and lets the track show
  // through.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    if (isChecked()) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
      painter.fillPath(path, Qt::white);
      painter.strokePath(path, QPen(Lumo::withAlpha(Qt::black, 0.12), 1));
    }
    painter.setPen(isChecked() ? Lumo::ink() : Lumo::withAlpha(Lumo::ink(), 0.75));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
};

// The track of the segmented control.
class SegmentTrack : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, QColor(0xee, 0xec, 0xf0));
  }
};

// A small switch, tinted violet when on.
class Switch : public QCheckBox {
 public:
  Switch(const QString& text, QWidget* parent) : QCheckBox(text, parent) { setCursor(Qt::PointingHandCursor); }
  // Track 26, gap 8, the text and 2 spare pixels: a 100-pixel text gives 136. The first two
  // numbers are repeated in paintEvent() and must change together.
  QSize sizeHint() const override {
    return {26 + 8 + fontMetrics().horizontalAdvance(text()) + 2, qMax(16, fontMetrics().height() + 2)};
  }

 protected:
  // Makes the whole widget the target. The default area follows the style's own check box layout,
  // which doesn't fit a track drawn at the right end.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setFont(font());
    painter.setPen(Lumo::ink());
    const int trackW = 26, trackH = 15;
    const int textW = width() - trackW - 8;
    painter.drawText(QRect(0, 0, textW, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QRectF track(width() - trackW, (height() - trackH) / 2.0, trackW, trackH);
    QPainterPath path;
    path.addRoundedRect(track, trackH / 2.0, trackH / 2.0);
    painter.fillPath(path, isChecked() ? Lumo::violet() : QColor(0xdd, 0xda, 0xe2));
    // The knob is 12 wide. Off, it starts 1.5 from the left end of the track; on, it starts at 26
    // - 12 - 1.5 = 12.5, so it travels 11. QRectF::right() is left plus width, without the minus
    // one of QRect.
    const qreal knob = trackH - 3;
    const qreal x = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Lumo::withAlpha(Qt::black, 0.1), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
  }
};

}  // namespace

// -5 becomes 0 and 1,000,000,000 becomes 999,999,999. The type is spelled out because the literal
// 0 is an int, and deduction would fail against int64_t.
int64_t RulesInspector::clampStart(int64_t value) { return std::clamp<int64_t>(value, 0, kMaximumStart); }

// Change is a callable taking RenameRules&. It works on a copy, so the model gets one complete set
// through setRules(), and members the callable leaves alone keep the model's present values. It
// runs before edit() returns, so callers may capture locals by reference.
template <typename Change>
void RulesInspector::edit(Change change) {
  RenameRules rules = model_.rules();
  change(rules);
  model_.setRules(rules);
}

RulesInspector::RulesInspector(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("rulesInspector"));

  // Header.
  auto* header = new QWidget;
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(Lumo::label(QStringLiteral("Naming rules"), 13, 600, Lumo::ink(), header));
  // One line; a name too long for the column ends in "…" and reads in full as the help text.
  recipeTitle_ = new LineLimitedLabel(QString(), 1, header);
  recipeTitle_->setObjectName(QStringLiteral("recipeTitle"));
  recipeTitle_->setFont(Lumo::font(10));
  Lumo::setLabelColour(recipeTitle_, Lumo::secondary());
  titles->addWidget(recipeTitle_);
  headerRow->addLayout(titles, 1);
  headerRow->addWidget(new SymbolView(QStringLiteral("slider.horizontal.3"), 14, Lumo::violet(), header));

  // Content.
  auto* content = new QWidget;
  auto* sections = new QVBoxLayout(content);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(13);

  sections->addWidget(field(QStringLiteral("BASE NAME"), QStringLiteral("Keep original name"), &baseName_,
                            "baseName", content));

  QVBoxLayout* findColumn = nullptr;
  QWidget* findGroup = group(content, &findColumn);
  findColumn->addWidget(caption(QStringLiteral("FIND & REPLACE"), findGroup));
  auto* findRow = new QHBoxLayout;
  findRow->setSpacing(7);
  find_ = input(QStringLiteral("Find"), QStringLiteral("Find"), findGroup);
  find_->setObjectName(QStringLiteral("find"));
  replacement_ = input(QStringLiteral("Replace"), QStringLiteral("Replace with"), findGroup);
  replacement_->setObjectName(QStringLiteral("replacement"));
  findRow->addWidget(find_, 1);
  auto* arrow = new SymbolView(QStringLiteral("arrow.right"), 9, Lumo::secondary(), findGroup);
  Accessibility::hide(arrow);
  findRow->addWidget(arrow);
  findRow->addWidget(replacement_, 1);
  findColumn->addLayout(findRow);
  sections->addWidget(findGroup);

  auto* affixRow = new QHBoxLayout;
  affixRow->setSpacing(10);
  affixRow->addWidget(field(QStringLiteral("PREFIX"), QStringLiteral("e.g. acme-"), &prefix_, "prefix", content), 1,
                      Qt::AlignTop);
  affixRow->addWidget(field(QStringLiteral("SUFFIX"), QStringLiteral("e.g. -final"), &suffix_, "suffix", content), 1,
                      Qt::AlignTop);
  sections->addLayout(affixRow);

  QVBoxLayout* caseColumn = nullptr;
  QWidget* caseGroup = group(content, &caseColumn);
  caseColumn->addWidget(caption(QStringLiteral("LETTER CASE"), caseGroup));
  nameCase_ = new Picker(QStringLiteral("Letter case"), caseGroup);
  nameCase_->setObjectName(QStringLiteral("nameCase"));
  nameCase_->setFont(Lumo::font(11));
  const std::pair<const char*, NameCase> cases[] = {{"Keep original", NameCase::unchanged},
                                                     {"lowercase", NameCase::lower},
                                                     {"UPPERCASE", NameCase::upper},
                                                     {"Title Case", NameCase::title}};
  for (const auto& [shown, value] : cases) nameCase_->addItem(QString::fromUtf8(shown), int(value));
  caseColumn->addWidget(nameCase_);
  sections->addWidget(caseGroup);

  QVBoxLayout* separatorColumn = nullptr;
  QWidget* separatorGroup = group(content, &separatorColumn);
  separatorColumn->addWidget(caption(QStringLiteral("SEPARATORS"), separatorGroup));
  auto* track = new SegmentTrack(separatorGroup);
  track->setObjectName(QStringLiteral("separator"));
  track->setAccessibleName(QStringLiteral("Separators"));
  auto* segments = new QHBoxLayout(track);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  separator_ = new QButtonGroup(this);
  separator_->setExclusive(true);
  const std::tuple<const char*, const char*, NameSeparator> separators[] = {
      {"Original", "Keep original separators", NameSeparator::unchanged},
      {"-", "Hyphens", NameSeparator::hyphen},
      {"_", "Underscores", NameSeparator::underscore},
      {"Space", nullptr, NameSeparator::space}};
  for (const auto& [shown, accessible, value] : separators) {
    auto* segment = new Segment(QString::fromUtf8(shown), track);
    segment->setObjectName(QStringLiteral("separator-") + QString::fromLatin1(rawValue(value).data()));
    if (accessible) segment->setAccessibleName(QString::fromUtf8(accessible));
    separator_->addButton(segment, int(value));
    segments->addWidget(segment);
  }
  Accessibility::makeRadioGroup(track, separator_);
  separatorColumn->addWidget(track);
  separatorColumn->addWidget(note(QStringLiteral("Normalize spaces, hyphens, and underscores."), separatorGroup));
  sections->addWidget(separatorGroup);

  sections->addWidget(Lumo::hRule(content));

  QVBoxLayout* sequenceColumn = nullptr;
  QWidget* sequenceGroup = group(content, &sequenceColumn, 12);
  sequence_ = new Switch(QStringLiteral("Add a sequence"), sequenceGroup);
  sequence_->setObjectName(QStringLiteral("sequence"));
  sequence_->setFont(Lumo::font(12, 500));
  sequenceColumn->addWidget(sequence_, 0, Qt::AlignLeft);

  sequenceDetails_ = new QWidget(sequenceGroup);
  auto* detailsColumn = new QVBoxLayout(sequenceDetails_);
  detailsColumn->setContentsMargins(0, 0, 0, 0);
  detailsColumn->setSpacing(12);
  auto* numbersRow = new QHBoxLayout;
  numbersRow->setSpacing(10);
  QVBoxLayout* startColumn = nullptr;
  QWidget* startGroup = group(sequenceDetails_, &startColumn);
  startColumn->addWidget(caption(QStringLiteral("START AT"), startGroup));
  start_ = input(QStringLiteral("1"), QStringLiteral("Sequence start number"), startGroup);
  start_->setObjectName(QStringLiteral("sequenceStart"));
  start_->setToolTip(QStringLiteral("A whole number from 0 to 999,999,999"));
  // Digits with an optional minus sign; anything typed is clamped into range.
  start_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,12}")), start_));
  startColumn->addWidget(start_);
  numbersRow->addWidget(startGroup, 1, Qt::AlignTop);
  QVBoxLayout* digitsColumn = nullptr;
  QWidget* digitsGroup = group(sequenceDetails_, &digitsColumn);
  digitsColumn->addWidget(caption(QStringLiteral("DIGITS"), digitsGroup));
  digits_ = new Picker(QStringLiteral("Sequence digits"), digitsGroup);
  digits_->setObjectName(QStringLiteral("sequencePadding"));
  digits_->setFont(Lumo::font(11));
  for (int n = 1; n <= 6; ++n) digits_->addItem(QString(n - 1, u'0') + u'1', n);
  digitsColumn->addWidget(digits_);
  numbersRow->addWidget(digitsGroup, 1, Qt::AlignTop);
  detailsColumn->addLayout(numbersRow);
  detailsColumn->addWidget(note(QStringLiteral("Uses the natural filename order in the preview."), sequenceDetails_));
  sequenceColumn->addWidget(sequenceDetails_);
  sections->addWidget(sequenceGroup);

  // Footer.
  auto* footer = new QWidget;
  auto* footerColumn = new QVBoxLayout(footer);
  footerColumn->setContentsMargins(0, 0, 0, 0);
  footerColumn->setSpacing(10);
  windowsCheck_ = new WindowsCheckControl(model_, footer);
  footerColumn->addWidget(windowsCheck_);
  saveRecipe_ = new LumoButton(QStringLiteral("Save recipe"), QStringLiteral("bookmark"), false,
                               LumoButton::SymbolPlacement::leading, footer);
  saveRecipe_->setObjectName(QStringLiteral("inspectorSaveRecipe"));
  // The button spans the column; its label stays centred in it.
  saveRecipe_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  saveRecipe_->setToolTip(
      QStringLiteral("Save the current rules. Rules apply from top to bottom; extensions stay unchanged."));
  footerColumn->addWidget(saveRecipe_);

  auto* card = new InspectorCard(header, content, footer, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(card);

  auto bindText = [this](QLineEdit* editField, std::string RenameRules::*member) {
    connect(editField, &QLineEdit::textEdited, this, [this, member](const QString& value) {
      edit([&](RenameRules& r) { r.*member = value.toStdString(); });
    });
  };
  bindText(baseName_, &RenameRules::baseName);
  bindText(find_, &RenameRules::find);
  bindText(replacement_, &RenameRules::replacement);
  bindText(prefix_, &RenameRules::prefix);
  bindText(suffix_, &RenameRules::suffix);
  connect(nameCase_, &QComboBox::activated, this, [this](int index) {
    edit([&](RenameRules& r) { r.nameCase = NameCase(nameCase_->itemData(index).toInt()); });
  });
  connect(separator_, &QButtonGroup::idClicked, this,
          [this](int id) { edit([&](RenameRules& r) { r.separator = NameSeparator(id); }); });
  connect(sequence_, &QCheckBox::clicked, this, [this](bool on) { edit([&](RenameRules& r) { r.sequence = on; }); });
  connect(start_, &QLineEdit::textEdited, this, [this](const QString& value) {
    bool ok = false;
    const qlonglong typed = value.toLongLong(&ok);
    if (!ok) return;  // an empty or lone "-" field keeps the stored number until a digit comes
    edit([&](RenameRules& r) { r.sequenceStart = clampStart(typed); });
    const QString shown = QString::number(model_.rules().sequenceStart);
    if (start_->text() != shown) start_->setText(shown);
  });
  connect(start_, &QLineEdit::editingFinished, this, [this] {
    const QString shown = QString::number(model_.rules().sequenceStart);
    if (start_->text() != shown) start_->setText(shown);
  });
  connect(digits_, &QComboBox::activated, this, [this](int index) {
    edit([&](RenameRules& r) { r.sequencePadding = digits_->itemData(index).toInt(); });
  });
  connect(saveRecipe_, &QAbstractButton::clicked, &model_, [this] { model_.setShowSaveRecipe(true); });
  connect(&model_, &AppModel::stateChanged, this, &RulesInspector::sync);
  sync();
}

void RulesInspector::sync() {
  const RenameRules& rules = model_.rules();
  auto setText = [](QLineEdit* e, const QString& value) {
    if (e->text() != value) e->setText(value);  // never disturb the cursor of an unchanged field
  };
  setText(baseName_, qs(rules.baseName));
  setText(find_, qs(rules.find));
  setText(replacement_, qs(rules.replacement));
  setText(prefix_, qs(rules.prefix));
  setText(suffix_, qs(rules.suffix));
  // findData() gives -1 for a value not in the list, which leaves the picker with no current item.
  nameCase_->setCurrentIndex(nameCase_->findData(int(rules.nameCase)));
  // Checking one button of an exclusive group unchecks the others. An id without a button gives
  // null and leaves the choice as it was.
  if (auto* segment = separator_->button(int(rules.separator))) segment->setChecked(true);
  sequence_->setChecked(rules.sequence);
  sequenceDetails_->setVisible(rules.sequence);
  // While the field is being typed in, an entry that is not yet a number ("" or "-") stays.
  bool typedNumber = false;
  const qlonglong typed = start_->text().toLongLong(&typedNumber);
  // Without focus the stored number is shown. With focus, the text is replaced only if it is a
  // number that clamps to something else: "12" stays while 12 is stored, but rules that bring 5
  // turn it into "5". Out-of-range text that clamps to the stored number is left to the textEdited
  // handler.
  if (!start_->hasFocus() || (typedNumber && clampStart(typed) != rules.sequenceStart))
    setText(start_, QString::number(rules.sequenceStart));
  digits_->setCurrentIndex(digits_->findData(int(rules.sequencePadding)));

  const QString title = model_.recipeTitle();
  recipeTitle_->setText(title);
  recipeTitle_->setToolTip(title);
  // Disabling the panel disables its child controls too, so the rules can't be edited here while
  // the model is busy or authorizing folders.
  setEnabled(!(model_.busy() || model_.authorizingFolders()));
}

}  // namespace velotrim
