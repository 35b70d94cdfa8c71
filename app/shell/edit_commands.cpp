#include "shell/edit_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>

namespace velotrim {
namespace {

struct Item {
  const char* title;
  QKeySequence::StandardKey key;
  const char* slot;  // the same slot on QLineEdit and QPlainTextEdit
};

Item item(EditCommands::Command command) {
  switch (command) {
    case EditCommands::Command::undo: return {"Undo", QKeySequence::Undo, "undo"};
    case EditCommands::Command::redo: return {"Redo", QKeySequence::Redo, "redo"};
    case EditCommands::Command::cut: return {"Cut", QKeySequence::Cut, "cut"};
    case EditCommands::Command::copy: return {"Copy", QKeySequence::Copy, "copy"};
    case EditCommands::Command::paste: return {"Paste", QKeySequence::Paste, "paste"};
    case EditCommands::Command::selectAll: return {"Select All", QKeySequence::SelectAll, "selectAll"};
  }
  return {"", QKeySequence::UnknownKey, ""};
}

// Asks only which formats the clipboard offers: it runs at every keystroke in a field, and the
// text itself may be megabytes held by another program.
bool clipboardHasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasText();
}

bool lineEditCan(EditCommands::Command command, const QLineEdit& field) {
  // A password field never gives its text away.
  const bool shown = field.echoMode() == QLineEdit::Normal;
  const bool editable = !field.isReadOnly();
  switch (command) {
    case EditCommands::Command::undo: return editable && field.isUndoAvailable();
    case EditCommands::Command::redo: return editable && field.isRedoAvailable();
    case EditCommands::Command::cut: return editable && shown && field.hasSelectedText();
    case EditCommands::Command::copy: return shown && field.hasSelectedText();
    case EditCommands::Command::paste: return editable && clipboardHasText();
    case EditCommands::Command::selectAll: return true;
  }
  return false;
}

bool plainTextEditCan(EditCommands::Command command, const QPlainTextEdit& field) {
  const bool editable = !field.isReadOnly();
  const bool history = editable && field.isUndoRedoEnabled();
  const bool selection = field.textCursor().hasSelection();
  switch (command) {
    case EditCommands::Command::undo: return history && field.document()->isUndoAvailable();
    case EditCommands::Command::redo: return history && field.document()->isRedoAvailable();
    case EditCommands::Command::cut: return editable && selection;
    case EditCommands::Command::copy: return selection;
    // The field decides what it takes from the clipboard.
    case EditCommands::Command::paste: return field.canPaste();
    case EditCommands::Command::selectAll: return true;
  }
  return false;
}

}  // namespace

EditCommands::EditCommands(QObject* parent) : QObject(parent) {
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The menu bar takes the keyboard while the menus are navigated by keys; the items still act
    // on the field the user was in, which has the focus back once a menu closes.
    if (qobject_cast<QMenuBar*>(now) || qobject_cast<QMenu*>(now)) return;
    follow(now);
    sync();
  });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::sync);
  follow(QApplication::focusWidget());
}

QAction* EditCommands::add(QMenu* menu, Command command) {
  const Item shown = item(command);
  QAction* action = menu->addAction(QString::fromLatin1(shown.title), this, [this, command] {
    QWidget* field = followed_;
    if (canDo(command, field)) QMetaObject::invokeMethod(field, item(command).slot, Qt::DirectConnection);
  });
  action->setShortcut(shown.key);
  action->setShortcutContext(Qt::WidgetShortcut);
  action->setEnabled(canDo(command, followed_));
  actions_.emplace_back(command, action);
  // A field can turn read-only without telling anyone: the menu looks again before it shows.
  connect(menu, &QMenu::aboutToShow, this, &EditCommands::sync, Qt::UniqueConnection);
  return action;
}

bool EditCommands::canDo(Command command, const QWidget* widget) {
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return lineEditCan(command, *line);
  if (auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return plainTextEditCan(command, *text);
  return false;
}

bool EditCommands::eventFilter(QObject* watched, QEvent* event) {
  // Opening the menus by keyboard (Alt, a menu's mnemonic) hands the keys to the menu bar, and
  // a line edit drops its selection when the keys go elsewhere, so that Cut and Copy would find
  // nothing to act on. It keeps it when they go to a popup: to the field, a menu is one.
  if (watched == followed_ && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(watched, &popup);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void EditCommands::follow(QWidget* focus) {
  if (focus == followed_) return;
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (followed_) followed_->removeEventFilter(this);
  followed_ = focus;
  if (focus) focus->installEventFilter(this);
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    connections_.push_back(connect(line, &QLineEdit::textChanged, this, &EditCommands::sync));
    connections_.push_back(connect(line, &QLineEdit::selectionChanged, this, &EditCommands::sync));
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(focus)) {
    connections_.push_back(connect(text, &QPlainTextEdit::undoAvailable, this, &EditCommands::sync));
    connections_.push_back(connect(text, &QPlainTextEdit::redoAvailable, this, &EditCommands::sync));
    connections_.push_back(connect(text, &QPlainTextEdit::selectionChanged, this, &EditCommands::sync));
  }
}

void EditCommands::sync() {
  for (const auto& [command, action] : actions_) action->setEnabled(canDo(command, followed_));
}

}  // namespace velotrim
