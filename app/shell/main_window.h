#pragma once

#include <QMainWindow>

class QAction;

namespace velotrim {

class AppDelegate;
class AppModel;
class ContentView;
class EditCommands;

// The one window: "Velotrim", 1000 × 680 by default, holding ContentView, with the menu bar of
// every command. It always fits its screen's available area, frame included: its default size
// (with large text, as large as the content wants) and its minimum size are both bounded by that
// area, and what then lacks room scrolls inside ContentView. Each command's enabled state is read from the model whenever it publishes;
// the actions call model actions or set its dialog flags. Closing the window (and Quit) goes
// through the delegate's quit protection.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(AppModel& model, AppDelegate& delegate, QWidget* parent = nullptr);

  ContentView* contentView() const { return content_; }
  // The menu command with this title ("Add Files…", "Undo Last Rename Batch", …), or nullptr.
  QAction* command(const QString& title) const;

  // Keeps the top-left corner and sets the default size, as far as the screen has room.
  static void compact(QWidget* window);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void sync();
  QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, void (MainWindow::*slot)());
  void openPage(const QString& address);
  // Bounds the minimum size by the room on the window's screen; with `initial`, also takes the
  // default size. Once the window is on screen, it also moves and shrinks the window so that
  // its frame lies inside the available area.
  void fitToScreen(bool initial);

  AppModel& model_;
  AppDelegate& delegate_;
  ContentView* content_;
  EditCommands* editCommands_;
  QAction* addFiles_;
  QAction* addFolder_;
  QAction* editSpreadsheet_;
  QAction* exportDraft_;
  QAction* exportReceipt_;
  QAction* renamePreviewed_;
  QAction* clearBatch_;
  QAction* saveRecipe_;
  QAction* undoLastBatch_;
  QAction* compactWindow_;
  QAction* tutorial_;
  bool watching_ = false;
  bool placed_ = false;
};

}  // namespace velotrim
