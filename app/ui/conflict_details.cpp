#include "ui/conflict_details.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/lumo.h"
#include "text.h"

namespace velotrim {
namespace {

constexpr int kLineGap = 5;
constexpr int kEntryGap = 16;  // between an entry's divider and the next entry

struct EntryFonts {
  QFont name = Lumo::font(12, 600);
  QFont proposed = Lumo::monoFont(11);
  QFont problem = Lumo::font(12);
  QFont folder = Lumo::font(10);
};

// Built on the first call rather than at program start, since fonts need the running application
// object. Painting and measuring share this one set, which keeps their heights equal.
const EntryFonts& fonts() {
  static const EntryFonts f;
  return f;
}

// Height of the problem text once wrapped to `width`. The 10000 is just ample room to grow
// downwards, and qMax keeps the rectangle at least one pixel wide when the width is zero or
// negative.
int problemHeight(const QString& problem, int width) {
  return QFontMetrics(fonts().problem)
      .boundingRect(QRect(0, 0, qMax(1, width), 10000), Qt::TextWordWrap, problem)
      .height();
}

}  // namespace

ConflictListModel::ConflictListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

// Stores positions, not copies: if rows 0 and 3 of five have problems, the list holds 0 and 3, and
// its second entry reads row 3. The reset calls must enclose the change so that the view drops its
// old indexes, and with them the current entry.
void ConflictListModel::rebuild() {
  beginResetModel();
  problemRows_.clear();
  const auto& rows = model_.rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].problem) problemRows_.push_back(i);
  endResetModel();
}

int ConflictListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows, so a valid parent reports none.
  return parent.isValid() ? 0 : int(problemRows_.size());
}

QVariant ConflictListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || size_t(index.row()) >= problemRows_.size()) return {};
  const auto& rows = model_.rows();
  const size_t at = problemRows_[size_t(index.row())];
  // The rows are read live and may have shrunk since the last rebuild; a position past their end
  // yields an empty value instead of reading out of range.
  if (at >= rows.size()) return {};
  const PreviewRow& row = rows[at];
  const Url& url = row.intent.source.url();
  const QString name = qs(url.lastPathComponent());
  const QString proposed = QStringLiteral("Proposed: ") + qs(row.intent.filename);
  const QString problem = qs(row.problem.value_or(std::string()));
  const QString folder = qs(url.deletingLastPathComponent().path());
  switch (role) {
    case nameRole: return name;
    case proposedRole: return proposed;
    case problemRole: return problem;
    case folderRole: return folder;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    // One text serves the screen reader, the tooltip and the clipboard, so changing its lines
    // changes all three.
    case Qt::ToolTipRole: return QStringList{name, proposed, problem, folder}.join(u'\n');
    default: return {};
  }
}

void ConflictEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::TextAntialiasing);
  const QRect r = option.rect;
  // Stops 8 pixels short of the entry's bottom, just above the divider.
  if (option.state & QStyle::State_Selected) painter->fillRect(r.adjusted(0, 0, 0, -kEntryGap / 2), Lumo::faint());
  const EntryFonts& f = fonts();
  const int width = r.width();
  int y = r.top();
  // Draws at `y` and then moves `y` below the line and its gap, so the order of the calls is the
  // order on screen. Only the problem wraps; the others stay on one line and lose their middle
  // when too long, which keeps the start of a name and its extension visible.
  auto line = [&](const QFont& font, const QColor& colour, const QString& s, bool wrap) {
    painter->setFont(font);
    painter->setPen(colour);
    const QFontMetrics m(font);
    const int h = wrap ? problemHeight(s, width) : m.height();
    painter->drawText(QRect(r.left(), y, width, h), Qt::AlignLeft | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0),
                      wrap ? s : m.elidedText(s, Qt::ElideMiddle, width));
    y += h + kLineGap;
  };
  line(f.name, Lumo::ink(), index.data(ConflictListModel::nameRole).toString(), false);
  line(f.proposed, Lumo::ink(), index.data(ConflictListModel::proposedRole).toString(), false);
  line(f.problem, Lumo::red(), index.data(ConflictListModel::problemRole).toString(), true);
  line(f.folder, Lumo::secondary(), index.data(ConflictListModel::folderRole).toString(), false);
  // The divider that follows every entry, the last one too.
  const int dividerY = y - kLineGap + kEntryGap / 2;
  painter->fillRect(QRect(r.left(), dividerY, width, 1), Lumo::border());
  painter->restore();
}

// Must add up to what paint() uses. With line heights 15, 14, 30 and 12, the sum is 71, plus three
// gaps (15) and the entry gap (16), so 102. Paint leaves `y` at 91 and puts the divider at 91 - 5
// + 8 = 94, with 8 pixels left to the end. A new line needs its height and another gap here.
QSize ConflictEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const EntryFonts& f = fonts();
  const int width = option.rect.width() > 0 ? option.rect.width() : 440;
  const int h = QFontMetrics(f.name).height() + QFontMetrics(f.proposed).height() +
                problemHeight(index.data(ConflictListModel::problemRole).toString(), width) +
                QFontMetrics(f.folder).height() + 3 * kLineGap + kEntryGap;
  return {width, h};
}

ConflictDetails::ConflictDetails(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), listModel_(new ConflictListModel(model, this)) {
  setObjectName(QStringLiteral("conflictDetails"));
  setFixedSize(500, 360);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(Lumo::label(QStringLiteral("Resolve conflicts before renaming"), 16, 600));
  titleRow->addStretch(1);
  auto* doneButton = new QPushButton(QStringLiteral("Done"), this);
  doneButton->setObjectName(QStringLiteral("conflictsDone"));
  doneButton->setAutoDefault(true);  // Return presses it where it has the focus, as Space does
  connect(doneButton, &QPushButton::clicked, this, &ConflictDetails::done);
  titleRow->addWidget(doneButton);
  column->addLayout(titleRow);

  advice_ = Lumo::label(QString(), 12, 400, Lumo::secondary(), this);
  advice_->setObjectName(QStringLiteral("conflictsAdvice"));
  advice_->setWordWrap(true);
  column->addWidget(advice_);

  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("conflictList"));
  list_->setAccessibleName(QStringLiteral("Conflicts"));
  list_->setModel(listModel_);
  list_->setItemDelegate(new ConflictEntryDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  Lumo::styleScrollBars(list_);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(200);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  column->addWidget(list_, 1);

  connect(&model_, &AppModel::rowsChanged, this, [this] {
    if (isVisible()) listModel_->rebuild();
  });
  connect(&model_, &AppModel::modeChanged, this, &ConflictDetails::sync);
  sync();
  listModel_->rebuild();
}

// Only the advice depends on the mode; the entries follow rowsChanged instead.
void ConflictDetails::sync() {
  advice_->setText(model_.mode() == RenameMode::spreadsheet
                       ? QStringLiteral("Edit the spreadsheet or remove affected files and their mappings. "
                                        "Resolve every issue before renaming.")
                       : QStringLiteral("Change the rules or remove affected files from this batch. "
                                        "Resolve every conflict before starting a rename."));
}

void ConflictDetails::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit done();
    return;
  }
  // Copying an entry copies its four lines.
  if (event->matches(QKeySequence::Copy) && list_->currentIndex().isValid()) {
    QApplication::clipboard()->setText(list_->currentIndex().data(Qt::DisplayRole).toString());
    return;
  }
  // Other keys keep the default handling, which passes them on to the parent widget.
  QWidget::keyPressEvent(event);
}

}  // namespace velotrim
