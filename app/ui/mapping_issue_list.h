#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

#include "velotrim/mapping.h"

namespace velotrim {

// The spreadsheet's diagnostics as list items: a heading ("Row 12 · name.pdf") and the message.
// Holds its own copy of the list; setDiagnostics() resets it only when the list differs, so the
// scroll position survives a preview that found the same issues again.
class MappingIssueModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { MessageRole = Qt::UserRole + 1 };

  using QAbstractListModel::QAbstractListModel;

  void setDiagnostics(const std::vector<MappingDiagnostic>& diagnostics);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // The present ones of "Row n" and the filename, joined by " · "; empty when neither is there.
  static QString heading(const MappingDiagnostic& diagnostic);

 private:
  std::vector<MappingDiagnostic> diagnostics_;
};

// Draws one issue: the heading in 11 pt semibold over the message in 11 pt secondary text, both
// wrapped to the list's width. Only the items in view are drawn or measured when asked.
class MappingIssueDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit MappingIssueDelegate(QColor secondary, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QFont headingFont() const;
  QFont messageFont() const;

  QColor secondary_;
};

// The scrolling issue list; Ctrl+C copies the selected issue's heading and message.
class MappingIssueList : public QListView {
  Q_OBJECT

 public:
  explicit MappingIssueList(QColor secondary, QWidget* parent = nullptr);

  MappingIssueModel* issues() const { return model_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MappingIssueModel* model_;
};

}  // namespace velotrim
