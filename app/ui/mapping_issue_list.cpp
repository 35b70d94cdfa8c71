/*
 * Shows a list of spreadsheet diagnostics as wrapped heading-and-message entries that can be
 * selected and copied. The list creates its own model and delegate; diagnostics enter through the
 * model, and the delegate reads them back by role, both to measure an entry and to paint it.
 * Measuring and painting share the same fonts, wrap flags and spacing, so a change to one has to
 * be made in the other or text is clipped or misplaced.
 */
#include "ui/mapping_issue_list.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include "ui/lumo.h"
#include "text.h"

namespace velotrim {
namespace {

constexpr int kEntrySpacing = 10;  // between two issues
constexpr int kLineSpacing = 3;    // between heading and message

// Height of `text` wrapped to `width` in `font`.
int wrappedHeight(const QString& text, const QFont& font, int width) {
  // No height for empty text, so an entry without a heading starts directly with its message.
  if (text.isEmpty()) return 0;
  // The rectangle is about a million pixels tall, so only the width limits the text; a width of 0
  // is raised to 1.
  const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                                       Qt::TextWrapAnywhere | Qt::AlignLeft, text);
  return bounds.height();
}

}  // namespace

void MappingIssueModel::setDiagnostics(const std::vector<MappingDiagnostic>& diagnostics) {
  if (diagnostics == diagnostics_) return;
  beginResetModel();
  diagnostics_ = diagnostics;
  endResetModel();
}

int MappingIssueModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is an entry, and entries have no children.
  return parent.isValid() ? 0 : static_cast<int>(diagnostics_.size());
}

QVariant MappingIssueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MappingDiagnostic& diagnostic = diagnostics_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return heading(diagnostic);
    case MessageRole:
      return qs(diagnostic.message);
    // Also the text that copying puts on the clipboard. Without a heading the message stands
    // alone, with no blank line before it.
    case Qt::AccessibleTextRole: {
      const QString head = heading(diagnostic);
      return head.isEmpty() ? qs(diagnostic.message) : head + u'\n' + qs(diagnostic.message);
    }
    case Qt::ToolTipRole:
      return {};
    default:
      return {};
  }
}

QString MappingIssueModel::heading(const MappingDiagnostic& diagnostic) {
  QStringList parts;
  if (diagnostic.row) parts << QStringLiteral("Row ") + QString::number(*diagnostic.row);
  if (diagnostic.name) parts << qs(*diagnostic.name);
  return parts.join(QStringLiteral(" · "));
}

MappingIssueDelegate::MappingIssueDelegate(QColor secondary, QObject* parent)
    : QStyledItemDelegate(parent), secondary_(secondary) {}

QFont MappingIssueDelegate::headingFont() const { return Lumo::font(11, QFont::DemiBold); }
QFont MappingIssueDelegate::messageFont() const { return Lumo::font(11); }

QSize MappingIssueDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // The list measures items before it gives them a rectangle: wrap at the viewport's width.
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Without a view, the width comes from the option's rectangle, but is at least 200.
  const int width = view ? view->viewport()->width() : std::max(option.rect.width(), 200);
  const int headHeight = wrappedHeight(index.data(Qt::DisplayRole).toString(), headingFont(), width);
  // A heading of 14 and a message of 28 give 14 + 3 + 28 = 45, or 55 with the gap below; without
  // the heading it is 28, or 38.
  const int height = headHeight + (headHeight > 0 ? kLineSpacing : 0) +
                     wrappedHeight(index.data(MappingIssueModel::MessageRole).toString(),
                                   messageFont(), width);
  // Every entry but the last carries the gap to the next one below it.
  const bool last = index.row() == index.model()->rowCount() - 1;
  return {width, height + (last ? 0 : kEntrySpacing)};
}

void MappingIssueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  painter->save();
  QRect area = option.rect;
  if (option.state & QStyle::State_Selected) {
    QColor selection = Lumo::faint();
    // The highlight stops 5 pixels short of the entry's bottom, halfway into the gap, so it stays
    // clear of the next entry. The last entry has no gap and is filled whole.
    painter->fillRect(area.adjusted(0, 0, 0, index.row() == index.model()->rowCount() - 1 ? 0 : -kEntrySpacing / 2),
                      selection);
  }
  const QString head = index.data(Qt::DisplayRole).toString();
  const QString message = index.data(MappingIssueModel::MessageRole).toString();

  painter->setFont(headingFont());
  painter->setPen(Lumo::ink());
  // Measured again because the message starts where the wrapped heading ends.
  const int headHeight = wrappedHeight(head, headingFont(), area.width());
  painter->drawText(QRect(area.left(), area.top(), area.width(), headHeight),
                    Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, head);

  painter->setFont(messageFont());
  painter->setPen(secondary_);
  const int top = area.top() + headHeight + (headHeight > 0 ? kLineSpacing : 0);
  // QRect::bottom() is top + height - 1, hence the + 1. For an entry of 55 at 0 with a heading of
  // 14, top is 17 and the height 54 - 17 + 1 = 38: 28 for the message and 10 of gap.
  painter->drawText(QRect(area.left(), top, area.width(), area.bottom() - top + 1),
                    Qt::TextWrapAnywhere | Qt::AlignLeft | Qt::AlignTop, message);
  painter->restore();
}

MappingIssueList::MappingIssueList(QColor secondary, QWidget* parent)
    : QListView(parent), model_(new MappingIssueModel(this)) {
  setObjectName(QStringLiteral("mappingIssueList"));
  setModel(model_);
  // A view does not take ownership of its delegate; the parent passed here deletes it with the
  // list.
  setItemDelegate(new MappingIssueDelegate(secondary, this));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(true);
  setResizeMode(QListView::Adjust);
  // Items are measured in batches as the list is laid out, so thousands of issues do not stall
  // the sheet.
  setLayoutMode(QListView::Batched);
  setBatchSize(100);
  viewport()->setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(QStringLiteral("Spreadsheet issues"));
  Lumo::styleScrollBars(this);
}

void MappingIssueList::keyPressEvent(QKeyEvent* event) {
  // Handled before the base class, whose own copy would take only the display text, here the
  // heading.
  if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
    QApplication::clipboard()->setText(currentIndex().data(Qt::AccessibleTextRole).toString());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

// The layout is scheduled, not run at once, so a quick series of resizes need not measure the
// entries each time.
void MappingIssueList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Wrapped heights depend on the width.
  scheduleDelayedItemsLayout();
}

}  // namespace velotrim
