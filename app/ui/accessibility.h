#pragma once

#include <QAccessible>

class QAbstractButton;
class QButtonGroup;
class QWidget;

// What assistive technology reads of the window where Qt's own interfaces would read it wrongly.
// A screen reader on Linux walks Qt's accessibility tree through AT-SPI; these helpers shape that
// tree, never the widgets' look. Each helper installs the interfaces it needs on first use, before
// any widget it marks is read. Main thread only.
namespace velotrim::Accessibility {

// Installs the application's accessible interfaces; later calls do nothing. The main window calls
// it before it builds its views, so that every container is read through them.
void install();

// Leaves a purely decorative widget (an arrow between two fields, a file-type tile) out of the
// tree: its parent does not list it. Works for a widget whose parent is a plain container.
void hide(QWidget* widget);

// Reads a plain container and all it holds as one element of `role`, named by the container's
// accessible name (which its owner keeps up to date); its children are not listed.
void makeElement(QWidget* widget, QAccessible::Role role);

// Reads a button of the application's own classes (a sidebar row) as a button that is selected
// or not: a state that a reader announces, not a description. Call it from the button's
// constructor and whenever the selection changes.
void setSelected(QAbstractButton* button, bool selected);

// Reads a button as what it is for the user where its class says otherwise: a link that opens a
// page, or a disclosure that shows and hides a section (expanded while the button is checked).
enum class ButtonKind { link, disclosure };
void setKind(QAbstractButton* button, ButtonKind kind);

// Reads the checkable buttons of `group` as radio buttons, one of which is chosen, inside
// `container`, which reads as their group, named by its accessible name. The arrow keys move the
// choice among them, as in any radio group.
void makeRadioGroup(QWidget* container, QButtonGroup* group);

// Puts a popover (a window of its own, which Qt leaves out of the application's tree) into the
// tree while it is shown: as a dialog named by its accessible name, the child of the button it
// hangs from. The button's owner marks the button when it makes it, before a reader first reads
// it; Popover attaches itself to its button.
void opensPopover(QAbstractButton* anchor);
void attachPopover(QAbstractButton* anchor, QWidget* popover);

}  // namespace velotrim::Accessibility
