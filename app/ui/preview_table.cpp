#include "ui/preview_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "model/app_model.h"
#include "ui/file_glyph.h"
#include "ui/lumo.h"
#include "ui/symbols.h"
#include "text.h"

namespace velotrim {
namespace {

// A problem outranks a change, so a row that would be renamed but has a problem shows the problem.
// statusColour() and statusText() test in the same order and must keep doing so, or symbol, colour
// and text would disagree.
QString statusSymbol(const PreviewRow& row) {
  if (row.problem) return QStringLiteral("exclamationmark.circle.fill");
  if (!row.changed()) return QStringLiteral("minus.circle");
  return QStringLiteral("checkmark.circle.fill");
}

QColor statusColour(const PreviewRow& row) {
  if (row.problem) return Lumo::red();
  if (!row.changed()) return Lumo::secondary();
  return Lumo::ready();
}

QString statusText(const PreviewRow& row) {
  if (row.problem) return qs(*row.problem);
  if (!row.changed()) return QStringLiteral("Unchanged");
  return QStringLiteral("Ready to rename");
}

// The name columns' minimum widths; their ideal widths, 160 and 180, give the first share.
constexpr int originalMinimum = 130;
constexpr int newMinimum = 140;

}  // namespace

PreviewTableModel::PreviewTableModel(AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {
  connect(&model_, &AppModel::rowsChanged, this, &PreviewTableModel::reset);
}

void PreviewTableModel::reset() {
  beginResetModel();
  // The index must be dropped before endResetModel(): that emits modelReset, on which
  // PreviewTable::pullSelection() calls rowOf() and needs row numbers from the new rows.
  rowsByPath_.clear();
  indexed_ = false;
  endResetModel();
}

int PreviewTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(model_.rows().size());
}

int PreviewTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// The index is built on the first lookup after a reset, and a path without a row gives -1. Its
// keys are the rows' id() strings, while the table's selection is gathered from pathRole; the two
// must be equal for a row to be selected again after a reset. If two rows shared an id, the later
// one would be found.
int PreviewTableModel::rowOf(const QString& path) const {
  if (!indexed_) {
    const auto& rows = model_.rows();
    rowsByPath_.reserve(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) rowsByPath_.insert(qs(rows[size_t(i)].id()), i);
    indexed_ = true;
  }
  return rowsByPath_.value(path, -1);
}

QVariant PreviewTableModel::data(const QModelIndex& index, int role) const {
  const auto& rows = model_.rows();
  // Rows are read live, so an index made before the list shrank may point past its end; it gets an
  // empty value.
  if (!index.isValid() || index.row() >= int(rows.size())) return {};
  const PreviewRow& row = rows[size_t(index.row())];
  const Url& url = row.intent.source.url();
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case originalName: return qs(url.lastPathComponent());
        case newName: return qs(row.intent.filename);
        default: return {};
      }
    case Qt::ToolTipRole:
      switch (index.column()) {
        case originalName: return qs(url.path());
        // A problem takes the place of the name here; otherwise the tooltip gives the whole name,
        // which the cell may have shortened.
        case newName: return row.problem ? qs(*row.problem) : qs(row.intent.filename);
        default: return statusText(row);
      }
    // A reader gets a cell's name and then its description, which on Linux is where help text
    // goes: a name cell reads the name it shows and the help that its tooltip adds.
    case Qt::AccessibleTextRole:
      switch (index.column()) {
        case originalName: return qs(url.lastPathComponent());
        case newName: return qs(row.intent.filename);
        default: return statusText(row);
      }
    case Qt::AccessibleDescriptionRole:
      switch (index.column()) {
        case originalName: return qs(url.path());
        case newName: return row.problem ? QVariant(qs(*row.problem)) : QVariant();
        default: return {};
      }
    case Qt::ForegroundRole:
      switch (index.column()) {
        case originalName: return Lumo::secondary();
        case newName: return row.problem ? Lumo::red() : Lumo::violet();
        default: return statusColour(row);
      }
    case pathRole: return qs(url.path());
    case extensionRole: return qs(url.pathExtension());
    case problemRole: return row.problem ? QVariant(qs(*row.problem)) : QVariant();
    case symbolRole: return index.column() == status ? QVariant(statusSymbol(row)) : QVariant();
    default: return {};
  }
}

QVariant PreviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case originalName: return QStringLiteral("Original name");
      case newName: return QStringLiteral("New name");
      default: return QString();
    }
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  // The status column shows no title; a reader names it all the same.
  if (role == Qt::AccessibleTextRole && section == status) return QStringLiteral("Status");
  return {};
}

QFont PreviewRowDelegate::originalNameFont() {
  // Built on the first call and kept, because paint() asks for it for each name cell it draws.
  static const QFont font = Lumo::withEmojiFallback(Lumo::font(11));
  return font;
}

QFont PreviewRowDelegate::newNameFont() {
  static const QFont font = Lumo::withEmojiFallback(Lumo::monoFont(11, 500));
  return font;
}

void PreviewRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  // The row the keyboard is on, while the table has the keys: where the arrows, Home and End
  // start from, selected or not.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  const bool current = view && view->hasFocus() && view->currentIndex().row() == index.row();
  if (selected || current) {
    // Inset selection: one rounded band across the row, drawn piecewise per cell; the current
    // row is outlined in the same shape.
    const int col = index.column();
    const int last = index.model()->columnCount() - 1;
    QRectF band = QRectF(r).adjusted(col == 0 ? 6 : 0, 1, col == last ? -2 : 0, -1);
    QPainterPath path;
    path.addRoundedRect(band.adjusted(col == 0 ? 0 : -8, 0, col == last ? 0 : 8, 0), 6, 6);
    painter->setClipRect(r);
    if (selected) painter->fillPath(path, Lumo::faint());
    if (current) {
      QPainterPath outline;
      outline.addRoundedRect(band.adjusted(col == 0 ? 0.75 : -8, 0.75, col == last ? -0.75 : 8, -0.75), 5.25, 5.25);
      painter->strokePath(outline, QPen(Lumo::withAlpha(Lumo::violet(), 0.6), 1.5));
    }
    painter->setClipping(false);
  }
  if (!(option.state & QStyle::State_Enabled)) painter->setOpacity(0.45);
  const QColor colour = index.data(Qt::ForegroundRole).value<QColor>();
  const QString display = index.data(Qt::DisplayRole).toString();
  switch (index.column()) {
    case PreviewTableModel::originalName: {
      const qreal x = r.left() + 10;
      FileGlyph{index.data(PreviewTableModel::extensionRole).toString()}.paint(
          *painter, QPointF(x, r.top() + (r.height() - FileGlyph::height) / 2.0));
      const QFont font = originalNameFont();
      painter->setFont(font);
      painter->setPen(colour);
      const QRectF textBox(x + FileGlyph::width + 8, r.top(), r.right() - (x + FileGlyph::width + 8) - 4, r.height());
      painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(font).elidedText(display, Qt::ElideMiddle, int(textBox.width())));
      break;
    }
    case PreviewTableModel::newName: {
      painter->setPen(colour);
      painter->setFont(Symbols::font(9));
      const QRectF arrow(r.left() + 4, r.top(), 10, r.height());
      painter->drawText(arrow, Qt::AlignCenter, Symbols::glyph(QStringLiteral("arrow.right")));
      const QFont font = newNameFont();
      painter->setFont(font);
      const QRectF textBox(arrow.right() + 5, r.top(), r.right() - arrow.right() - 5 - 4, r.height());
      painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                        QFontMetrics(font).elidedText(display, Qt::ElideMiddle, int(textBox.width())));
      break;
    }
    default: {
      painter->setPen(colour);
      painter->setFont(Symbols::font(14));
      // The column reaches the table's trailing edge; the symbol keeps to its last 21 pixels.
      const QRectF box(r.right() + 1 - PreviewTable::statusWidth, r.top(), PreviewTable::statusWidth, r.height());
      painter->drawText(box.adjusted(0, 0, -4, 0), Qt::AlignCenter,
                        Symbols::glyph(index.data(PreviewTableModel::symbolRole).toString()));
      break;
    }
  }
  painter->restore();
}

// The width is nominal: layoutColumns() sets the columns, and the vertical header fixes the height
// to the same rowHeight.
QSize PreviewRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {100, PreviewTable::rowHeight};
}

PreviewTable::PreviewTable(AppModel& model, QWidget* parent)
    : QTableView(parent), model_(model), tableModel_(new PreviewTableModel(model, this)) {
  setObjectName(QStringLiteral("previewTable"));
  setAccessibleName(QStringLiteral("Filename preview"));
  // Must come before selectionModel() is used below, because setModel() gives the view a new
  // selection model; connections made to an earlier one would not follow.
  setModel(tableModel_);
  setItemDelegate(new PreviewRowDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setShowGrid(false);
  setAlternatingRowColors(false);
  setFrameShape(QFrame::NoFrame);
  Lumo::styleScrollBars(this);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table instead of walking its cells (and selecting the row it lands on).
  setTabKeyNavigation(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  // The delegate draws the inset selection band; the style's full-width fill would cover it.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    p.setColor(group, QPalette::Highlight, Qt::transparent);
  setPalette(p);
  setStyleSheet(QString());

  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  verticalHeader()->setMinimumSectionSize(rowHeight);

  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Fixed);
  // The divider between the two names is the one the user drags; "New name" takes what is left
  // beside the fixed status column, so the table always ends at its trailing edge.
  header->setSectionResizeMode(PreviewTableModel::originalName, QHeaderView::Interactive);
  header->setHighlightSections(false);
  header->setSectionsClickable(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setFont(Lumo::font(11, 500));
  header->setMinimumSectionSize(statusWidth);
  header->setFixedHeight(28);
  header->setStyleSheet(QStringLiteral(
      "QHeaderView { background: transparent; border: none; }"
      "QHeaderView::section { background: transparent; border: none; color: rgb(117,112,125);"
      " padding-left: 10px; border-bottom: 1px solid rgba(0,0,0,19); }"));

  // A drag is stored as a share of the width, not in pixels, so it holds when the table is
  // resized. With 500 pixels for the names, a drag to 400 is clamped to 360, giving a share of
  // 0.72 and leaving "New name" its 140. layoutColumns() raises this same signal, which layingOut_
  // filters out.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (layingOut_ || column != PreviewTableModel::originalName) return;
    const int available = nameWidth();
    if (available > 0) originalShare_ = double(std::clamp(width, originalMinimum, qMax(originalMinimum, available - newMinimum))) / available;
    layoutColumns();
  });
  layoutColumns();

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PreviewTable::pushSelection);
  // A model reset clears the view's selection without a selectionChanged, so pushSelection() does
  // not empty the model's set. The view was connected in setModel(), ahead of this line, so its
  // clearing is done before pullSelection() restores the rows.
  connect(tableModel_, &QAbstractItemModel::modelReset, this, &PreviewTable::pullSelection);
  connect(&model_, &AppModel::selectionChanged, this, &PreviewTable::pullSelection);
}

void PreviewTable::keyPressEvent(QKeyEvent* event) {
  // Acts on the model's selection, which pushSelection() has kept equal to the highlighted rows.
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    model_.removeSelected();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

QModelIndex PreviewTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Rows, not cells: Home and End go to the first and the last row, as Ctrl+Home and Ctrl+End do.
  if ((action == MoveHome || action == MoveEnd) && tableModel_->rowCount() > 0) {
    // Without a current cell the column is -1, which becomes 0. An empty table does not get here
    // and is left to the base class.
    const int column = qMax(0, currentIndex().column());
    return tableModel_->index(action == MoveHome ? 0 : tableModel_->rowCount() - 1, column);
  }
  return QTableView::moveCursor(action, modifiers);
}

void PreviewTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // The outline spans the whole row, not only the current cell.
  for (const QModelIndex& index : {previous, current})
    if (index.isValid()) viewport()->update(QRect(0, rowViewportPosition(index.row()), viewport()->width(), rowHeight));
}

void PreviewTable::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  viewport()->update();
}

void PreviewTable::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  viewport()->update();
}

void PreviewTable::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  layoutColumns();
}

int PreviewTable::nameWidth() const { return qMax(0, viewport()->width() - statusWidth); }

void PreviewTable::layoutColumns() {
  // The names keep the share the user gave the first one, and never go below their minimums.
  const int available = nameWidth();
  // The inner qMax keeps the upper limit from falling below the lower one, which std::clamp does
  // not allow. With 500 pixels and a share of 0.5 both names get 250; with 240 the limit is 130,
  // so they get 130 and 140, and the columns run past the edge.
  const int first = std::clamp(int(std::lround(available * originalShare_)), originalMinimum,
                               qMax(originalMinimum, available - newMinimum));
  layingOut_ = true;
  setColumnWidth(PreviewTableModel::originalName, first);
  setColumnWidth(PreviewTableModel::newName, qMax(newMinimum, available - first));
  setColumnWidth(PreviewTableModel::status, statusWidth);
  layingOut_ = false;
}

void PreviewTable::pushSelection() {
  if (syncing_) return;
  QSet<QString> paths;
  // selectedRows() lists rows whose columns are all selected, with the index in column 0; pathRole
  // answers the same in every column.
  const QModelIndexList selected = selectionModel()->selectedRows();
  paths.reserve(selected.size());
  for (const QModelIndex& index : selected) paths.insert(index.data(PreviewTableModel::pathRole).toString());
  // Setting the model's selection may signal selectionChanged at once; the flag keeps
  // pullSelection() from changing the view in the middle of its own change.
  syncing_ = true;
  model_.setSelection(paths);
  syncing_ = false;
}

void PreviewTable::pullSelection() {
  if (syncing_) return;
  const QSet<QString>& wanted = model_.selection();
  QItemSelection selection;
  for (const QString& path : wanted) {
    const int row = tableModel_->rowOf(path);
    // The range reaches to the status column, because selectedRows() in pushSelection() would pass
    // over a row selected in part.
    if (row >= 0) selection.select(tableModel_->index(row, 0), tableModel_->index(row, PreviewTableModel::status));
  }
  syncing_ = true;
  // Replaces the old selection, and an empty set clears it. The flag stops the result from being
  // written back: if the model has 3 paths selected and 2 of them have rows, it still has 3
  // afterwards.
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
}

}  // namespace velotrim
