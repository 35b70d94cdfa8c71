#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "model/app_model.h"
#include "shell/app_delegate.h"
#include "shell/edit_commands.h"
#include "ui/accessibility.h"
#include "ui/content_view.h"
#include "ui/sheet_parts.h"
#include "ui/shortcuts.h"
#include "ui/verbatim_tooltips.h"
#include "web_pages.h"

namespace velotrim {
namespace {

// A menu title as the menu shows it: mnemonic markers gone, "&&" shown as "&".
QString shownTitle(QString text) {
  // The pair is parked as a control character first, because removing single markers would
  // otherwise take both halves. "Privacy && Support" ends as "Privacy & Support", and "&File" as
  // "File".
  text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
  text.remove(u'&');
  return text.replace(u'\u0001', u'&');
}

constexpr QSize defaultSize{1000, 680};

}  // namespace

MainWindow::MainWindow(AppModel& model, AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent), model_(model), delegate_(delegate) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Velotrim"));
  new VerbatimToolTips(this);
  // Before the views exist, so that every one of them is read through the application's interfaces.
  Accessibility::install();
  content_ = new ContentView(model_, this);
  setCentralWidget(content_);
  editCommands_ = new EditCommands(this);
  buildMenus();
  fitToScreen(true);
  connect(&model_, &AppModel::stateChanged, this, &MainWindow::sync);
  sync();
}

QAction* MainWindow::add(QMenu* menu, const QString& title, const QKeySequence& shortcut, void (MainWindow::*slot)()) {
  QAction* action = menu->addAction(title);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
  }
  if (slot) connect(action, &QAction::triggered, this, slot);
  return action;
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // Passing the model as the context object ties the connection to its lifetime: once the model is
  // destroyed, the action no longer runs the lambda. The flag picks folders (true) or files
  // (false).
  addFiles_ = file->addAction(QStringLiteral("Add Files…"), Shortcuts::addFiles, &model_, [this] { model_.openFiles(false); });
  addFolder_ = file->addAction(QStringLiteral("Add Folder…"), Shortcuts::addFolder, &model_, [this] { model_.openFiles(true); });
  file->addSeparator();
  editSpreadsheet_ = file->addAction(QStringLiteral("Edit Spreadsheet…"), Shortcuts::editSpreadsheet, &model_,
                                     [this] { model_.editSpreadsheet(); });
  exportDraft_ = file->addAction(QStringLiteral("Export Draft Preview…"), Shortcuts::exportDraft, &model_,
                                 [this] { model_.exportReport(false); });
  exportReceipt_ = file->addAction(QStringLiteral("Export Last Rename Receipt…"), Shortcuts::exportReceipt, &model_,
                                   [this] { model_.exportReport(true); });
  file->addSeparator();
  // Only raises the confirmation flag; choosing this item does not itself start a rename.
  renamePreviewed_ = file->addAction(QStringLiteral("Rename Previewed Files…"), Shortcuts::renamePreviewed, &model_,
                                     [this] { model_.setShowConfirmation(true); });
  clearBatch_ = file->addAction(QStringLiteral("Clear Batch"), Shortcuts::clearBatch, &model_, [this] { model_.clear(); });
  file->addSeparator();
  saveRecipe_ = file->addAction(QStringLiteral("Save Current Recipe…"), Shortcuts::saveRecipe, &model_,
                                [this] { model_.setShowSaveRecipe(true); });
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("Quit Velotrim"), QKeySequence::Quit, this, [this] {
    if (delegate_.applicationShouldTerminate(this)) QApplication::quit();
  });
  quit->setMenuRole(QAction::QuitRole);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  // The standard group acts on the focused text field; the batch undo follows the undo/redo pair.
  using Command = EditCommands::Command;
  editCommands_->add(edit, Command::undo);
  editCommands_->add(edit, Command::redo);
  edit->addSeparator();
  undoLastBatch_ = edit->addAction(QStringLiteral("Undo Last Rename Batch"), Shortcuts::undoLastBatch, &model_,
                                   [this] { model_.undoLastBatch(); });
  edit->addSeparator();
  editCommands_->add(edit, Command::cut);
  editCommands_->add(edit, Command::copy);
  editCommands_->add(edit, Command::paste);
  editCommands_->add(edit, Command::selectAll);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  compactWindow_ = view->addAction(QStringLiteral("Compact Window"), Shortcuts::compactWindow, this, [this] {
    // The key window, else this one; popovers and alerts are never compacted.
    auto* key = qobject_cast<QMainWindow*>(QApplication::activeWindow());
    // The cast gives null when no window is active or the active one is not a QMainWindow, such as
    // a dialog, and this window is then used.
    compact(key ? key : this);
  });

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  tutorial_ = help->addAction(QStringLiteral("Quick Tutorial…"), &model_, [this] { model_.presentTutorial(); });
  help->addSeparator();
  help->addAction(QStringLiteral("Velotrim User Guide"), this, [this] { openPage(WebPages::guide()); });
  help->addAction(QStringLiteral("Velotrim Website"), this, [this] { openPage(WebPages::home()); });
  help->addAction(QStringLiteral("Release Notes"), this, [this] { openPage(WebPages::releases()); });
  // "&&": a single ampersand in a menu title would mark a mnemonic and vanish from the title.
  help->addAction(QStringLiteral("Privacy && Support"), this, [this] { openPage(WebPages::privacy()); });

  // Widens these shortcuts from Qt's default, the window that holds the action, to every window of
  // the application. The items of EditCommands are left out on purpose of their widget context:
  // widened, they would compete with the text field for keys such as Copy. The tutorial and the
  // web pages have no shortcut.
  for (QAction* action : {addFiles_, addFolder_, editSpreadsheet_, exportDraft_, exportReceipt_, renamePreviewed_,
                          clearBatch_, saveRecipe_, undoLastBatch_, compactWindow_, quit})
    action->setShortcutContext(Qt::ApplicationShortcut);
}

// Looks one level deep, through the items of each top-level menu, and compares titles as shown:
// pass "Privacy & Support", with one ampersand. The first match wins.
QAction* MainWindow::command(const QString& title) const {
  for (QAction* menu : menuBar()->actions())
    if (menu->menu())
      for (QAction* action : menu->menu()->actions())
        if (shownTitle(action->text()) == title) return action;
  return nullptr;
}

void MainWindow::openPage(const QString& address) {
  // A base address that does not form a URL opens nothing.
  const QUrl url(address, QUrl::StrictMode);
  // The scheme is checked separately because a relative address such as "guide/start" is a valid
  // QUrl too, yet names nothing that can be opened.
  if (url.isValid() && !url.scheme().isEmpty()) model_.platform().urlOpener->open(url);
}

// Recomputes every state from the model instead of tracking changes, so it may run at any time
// after buildMenus(). A new model-dependent command needs its line here.
void MainWindow::sync() {
  const bool locked = model_.batchControlsDisabled();
  addFiles_->setEnabled(!locked);
  addFolder_->setEnabled(!locked);
  editSpreadsheet_->setEnabled(!locked);
  // Unlike its neighbours, this does not look at the lock: a draft can be exported whenever a
  // preview report exists.
  exportDraft_->setEnabled(model_.hasPreviewReport());
  exportReceipt_->setEnabled(model_.completedReport().has_value() && !model_.hasRecovery() && !locked);
  renamePreviewed_->setEnabled(model_.canRename());
  clearBatch_->setEnabled(!model_.files().empty() && !locked);
  saveRecipe_->setEnabled(model_.mode() == RenameMode::rules && !locked);
  // Needs an engine, unlocked controls, no pending recovery and at least one batch to undo; an
  // undo count of 0 disables it.
  undoLastBatch_->setEnabled(model_.engine() && !locked && !model_.hasRecovery() && model_.undoCount() >= 1);
  compactWindow_->setEnabled(!locked);
  tutorial_->setEnabled(model_.canPresentTutorial());
}

void MainWindow::compact(QWidget* window) {
  if (!window) return;
  const QRect frame = window->geometry();
  // Never larger than the screen has room for, with large text.
  const QRect room = roomOnScreen(*window);
  window->setGeometry(keptInside(QRect(frame.topLeft(), defaultSize.boundedTo(room.size())), room));
}

void MainWindow::fitToScreen(bool initial) {
  const QSize room = roomOnScreen(*this).size();
  const QSize chrome(0, menuBar()->sizeHint().height());
  content_->setMinimumSize(ContentView::minimum.boundedTo(room - chrome));
  // The window's own minimum follows at once, so that the sizes below are not held to the old one.
  layout()->activate();
  if (initial) {
    // Larger text asks for more room than the default size: as much as the content wants, as
    // far as the screen has it.
    resize(defaultSize.expandedTo(content_->unscrolledSize() + chrome).boundedTo(room));
    return;
  }
  const QScreen* screen = this->screen();
  if (!screen || !isVisible()) return;
  if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
  const QRect frame = frameGeometry();
  const QRect inside = keptInside(frame, screen->availableGeometry());
  if (inside != frame) move(inside.topLeft());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The frame is known once the window is exposed; the window then takes its place inside the
  // screen, once, and keeps its minimum within any screen it moves to.
  if (watched == windowHandle() && event->type() == QEvent::Expose && !placed_ && windowHandle()->isExposed()) {
    placed_ = true;
    fitToScreen(false);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (QWindow* handle = windowHandle(); handle && !watching_) {
    watching_ = true;
    handle->installEventFilter(this);
    connect(handle, &QWindow::screenChanged, this, [this] { fitToScreen(false); });
  }
  delegate_.setModel(&model_);
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the only window quits, so it is held up exactly as Quit is.
  if (!delegate_.applicationShouldTerminate(this)) {
    // An ignored close event keeps the window open, so the running batch keeps its window.
    event->ignore();
    return;
  }
  event->accept();
}

}  // namespace velotrim
