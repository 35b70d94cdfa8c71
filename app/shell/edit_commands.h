#pragma once

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace velotrim {

// The Edit menu's standard group: Undo, Redo, Cut, Copy, Paste and Select All act on the focused
// text field (a line edit or a plain-text editor). Each item is enabled only while that field can
// do it: Undo and Redo while its history allows and it is editable, Cut with a selection in an
// editable field, Copy with a selection, Paste in an editable field while the clipboard holds
// text, Select All whenever a text field has the focus. The enabled states follow the focus, the
// field's edits and selection, and the clipboard; opened by keyboard or by mouse, the menu sees
// the field as it was when the menu bar took the keys. Main thread only.
class EditCommands : public QObject {
  Q_OBJECT
 public:
  enum class Command { undo, redo, cut, copy, paste, selectAll };

  explicit EditCommands(QObject* parent = nullptr);

  // Adds the item of `command` to `menu`, with the standard shortcut shown; the field handles
  // the key itself, so the item is for the mouse. `menu` is re-checked each time it opens.
  QAction* add(QMenu* menu, Command command);

  // Whether `widget` can do `command` now; false for anything but a text field.
  static bool canDo(Command command, const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* focus);
  void sync();

  std::vector<std::pair<Command, QAction*>> actions_;
  // The widget the items act on: the focused one, menus aside.
  QPointer<QWidget> followed_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velotrim
