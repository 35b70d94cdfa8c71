#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QListView;
class QPushButton;

namespace velotrim {

class AppModel;

// The rows of the preview that have a problem, in preview order. Rebuilt on every published
// preview while the list is shown.
class ConflictListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { nameRole = Qt::UserRole + 1, proposedRole, problemRole, folderRole };

  explicit ConflictListModel(AppModel& model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void rebuild();

 private:
  AppModel& model_;
  std::vector<size_t> problemRows_;
};

class ConflictEntryDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The content of the conflicts popover: title with "Done", advice for the naming method, and
// the list of every file whose proposed name has a problem. "Done" and Escape emit done().
class ConflictDetails : public QWidget {
  Q_OBJECT
 public:
  explicit ConflictDetails(AppModel& model, QWidget* parent = nullptr);

  QListView* list() const { return list_; }
  ConflictListModel* listModel() const { return listModel_; }

 signals:
  void done();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void sync();

  AppModel& model_;
  QLabel* advice_;
  QListView* list_;
  ConflictListModel* listModel_;
};

}  // namespace velotrim
