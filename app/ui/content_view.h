#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <QSize>
#include <QWindow>

class QScrollArea;

namespace velotrim {

class AppModel;
class FooterView;
class HeaderView;
class Sidebar;
class WorkspaceView;

// The content of the main window: header, sidebar, workspace and footer; the whole of it is a
// drop target for files and folders, text fields included: a drag of files over any text field
// of the window or of its sheets is the window's drag, never text for the field. Presents the three sheets and the two alerts while the
// model's flags ask for them, and offers the tutorial on a first launch.
class ContentView : public QWidget {
  Q_OBJECT
 public:
  explicit ContentView(AppModel& model, QWidget* parent = nullptr);

  // The smallest size of the view's own choosing; at most this, and less when the screen is
  // smaller, is what the window is kept to (the main window sets it to fit its screen).
  static constexpr QSize minimum{900, 600};

  // The size at which the sidebar and the workspace show whole, unscrolled.
  QSize unscrolledSize() const;

  bool dropTarget() const { return dropTarget_; }
  WorkspaceView* workspace() const { return workspace_; }
  QMessageBox* confirmationAlert() const { return confirmation_; }
  QMessageBox* errorAlert() const { return errorAlert_; }
  QDialog* saveRecipeSheet() const { return saveRecipe_; }
  QDialog* mappingEditorSheet() const { return editor_; }
  QDialog* tutorialSheet() const { return tutorial_; }

  // "Rename 1 file in place?"
  static QString confirmationTitle(int64_t changed);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Watches the whole application: the window's exposure, and file drags over text fields.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool routeFieldDrag(QWidget* field, QEvent* event);
  void setDropTarget(bool on);
  // Whether the window is shown and exposed, so that a sheet or alert can open over it.
  bool windowOnScreen() const;
  void sync();
  void syncSheets(bool canOpen);
  void syncAlerts(bool canOpen);

  AppModel& model_;
  bool dropTarget_ = false;
  HeaderView* header_;
  QScrollArea* body_;
  Sidebar* sidebar_;
  WorkspaceView* workspace_;
  FooterView* footer_;
  QWidget* overlay_;
  // The text field whose file drag is being handled as the window's, until it leaves or drops.
  QPointer<QWidget> routedField_;
  QPointer<QDialog> editor_;
  QPointer<QDialog> saveRecipe_;
  QPointer<QDialog> tutorial_;
  QPointer<QMessageBox> confirmation_;
  QPointer<QMessageBox> errorAlert_;
};

}  // namespace velotrim
