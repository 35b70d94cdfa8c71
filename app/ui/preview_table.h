#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace velotrim {

class AppModel;

// The preview rows as a table: original name, new name, status. Reads AppModel::rows() only and
// resets once per published preview, never per row.
class PreviewTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { originalName = 0, newName = 1, status = 2, columnCount_ = 3 };
  enum Role {
    pathRole = Qt::UserRole + 1,  // the source file's path (the row's identity)
    extensionRole,                // the source's path extension
    problemRole,                  // the problem text, or an invalid QVariant
    symbolRole,                   // the status symbol's name (status column)
  };

  explicit PreviewTableModel(AppModel& model, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row of a path, or -1.
  int rowOf(const QString& path) const;

 private:
  void reset();

  AppModel& model_;
  mutable QHash<QString, int> rowsByPath_;
  mutable bool indexed_ = false;
};

class PreviewRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The fonts of the two name columns, both with the emoji font behind them.
  static QFont originalNameFont();
  static QFont newNameFont();
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The table of the preview card: multiple selection bound to AppModel::selection(), the Delete
// key removes the selected files. It is one Tab stop: Tab and Shift+Tab leave it at once and
// never move the current row or the selection; Home and End go to the first and last row. While
// it has the focus, the current row shows an outline, selected or not. The
// two name columns share the width beside the fixed status column, first in the ratio of their
// ideal widths (160 : 180); the user drags the divider between them, never below the minimums
// (130 and 140), and the share they chose is kept as the window resizes.
class PreviewTable : public QTableView {
  Q_OBJECT
 public:
  explicit PreviewTable(AppModel& model, QWidget* parent = nullptr);

  PreviewTableModel* previewModel() const { return tableModel_; }

  static constexpr int rowHeight = 39;
  static constexpr int statusWidth = 21;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int nameWidth() const;
  void layoutColumns();
  void pushSelection();
  void pullSelection();

  AppModel& model_;
  PreviewTableModel* tableModel_;
  bool syncing_ = false;
  double originalShare_ = 160.0 / 340.0;
  bool layingOut_ = false;
};

}  // namespace velotrim
