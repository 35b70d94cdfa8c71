#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QVariant>
#include <QWidget>

#include "ui/picker.h"

namespace velotrim::Accessibility {
namespace {

// Dynamic properties: they live and die with the widget they mark.
constexpr char kHidden[] = "velotrimAccessibleHidden";
constexpr char kElementRole[] = "velotrimAccessibleRole";
constexpr char kGroup[] = "velotrimAccessibleGroup";          // a container read as a group
constexpr char kSelected[] = "velotrimAccessibleSelected";
constexpr char kButtonRole[] = "velotrimAccessibleButtonRole";  // a QAccessible::Role
constexpr char kPopover[] = "velotrimAccessiblePopover";        // on an anchor: its popover
constexpr char kAnchor[] = "velotrimAccessibleAnchor";          // on a popover: its anchor

bool isHidden(const QAccessibleInterface* child) {
  const QObject* object = child->object();
  return object && object->property(kHidden).toBool();
}

// A plain container as Qt reads it, less its decorative children; or, marked as one element, a
// leaf of its own role.
class ContainerAccessible : public QAccessibleWidget {
 public:
  explicit ContainerAccessible(QWidget* widget, QAccessible::Role role = QAccessible::Client)
      : QAccessibleWidget(widget, role) {}

  QAccessible::Role role() const override {
    const QVariant role = widget()->property(kElementRole);
    if (role.isValid()) return static_cast<QAccessible::Role>(role.toInt());
    return widget()->property(kGroup).toBool() ? QAccessible::Grouping : QAccessibleWidget::role();
  }
  int childCount() const override { return static_cast<int>(listed().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QAccessibleInterface*> children = listed();
    return index >= 0 && index < children.size() ? children.at(index) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return static_cast<int>(listed().indexOf(const_cast<QAccessibleInterface*>(child)));
  }

 private:
  // Qt's own list of children (it knows which child widgets are implementation details), less
  // the hidden ones. Interfaces are cached per object, so the same child is the same pointer.
  QList<QAccessibleInterface*> listed() const {
    QList<QAccessibleInterface*> children;
    if (widget()->property(kElementRole).isValid()) return children;
    for (int index = 0, count = QAccessibleWidget::childCount(); index < count; ++index) {
      QAccessibleInterface* child = QAccessibleWidget::child(index);
      if (child && !isHidden(child)) children << child;
    }
    return children;
  }
};

QWidget* popoverOf(const QWidget* anchor) {
  auto* popover = qobject_cast<QWidget*>(anchor->property(kPopover).value<QObject*>());
  return popover && popover->isVisible() ? popover : nullptr;
}

// A button of the application's own, read as what it is for the user: a button that is selected
// or not (as a list row is), a radio button, a link or a disclosure; a button with a popover
// holds it while it is shown.
class ButtonAccessible : public QAccessibleWidget {
 public:
  explicit ButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QAccessible::Role role() const override {
    const QVariant role = button()->property(kButtonRole);
    return role.isValid() && role.toInt() != disclosureRole ? static_cast<QAccessible::Role>(role.toInt())
                                                            : QAccessible::Button;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    if (const QVariant selected = button()->property(kSelected); selected.isValid()) {
      state.selectable = true;
      state.selected = selected.toBool();
    }
    if (role() == QAccessible::RadioButton) {
      state.checkable = true;
      state.checked = button()->isChecked();
    }
    if (button()->property(kButtonRole).toInt() == disclosureRole) {
      state.expandable = true;
      state.expanded = button()->isChecked();
      state.collapsed = !button()->isChecked();
    }
    if (button()->property(kPopover).isValid()) state.hasPopup = true;
    return state;
  }
  int childCount() const override { return popoverOf(button()) ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    QWidget* popover = popoverOf(button());
    return index == 0 && popover ? QAccessible::queryAccessibleInterface(popover) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QWidget* popover = popoverOf(button());
    return popover && child && child->object() == popover ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    if (button()->isEnabled()) button()->click();
  }

  // Not a role of Qt's: read as a button with an expanded state.
  static constexpr int disclosureRole = -1;

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A popover: a dialog named by its accessible name, inside the button it hangs from.
class PopoverAccessible : public ContainerAccessible {
 public:
  explicit PopoverAccessible(QWidget* popover) : ContainerAccessible(popover, QAccessible::Dialog) {}

  QAccessibleInterface* parent() const override {
    auto* anchor = qobject_cast<QWidget*>(widget()->property(kAnchor).value<QObject*>());
    return anchor ? QAccessible::queryAccessibleInterface(anchor) : QAccessibleWidget::parent();
  }
};

// A pop-up picker: named by its accessible name, valued by its chosen item, holding its list.
class PickerAccessible : public QAccessibleWidget {
 public:
  explicit PickerAccessible(Picker* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return picker()->currentText();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = picker()->view()->isVisible();
    state.hasPopup = true;
    return state;
  }
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == picker()->view() ? 0 : -1;
  }
  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (picker()->view()->isVisible())
      picker()->hidePopup();
    else
      picker()->showPopup();
  }

 private:
  Picker* picker() const { return static_cast<Picker*>(widget()); }
};

// Asked for each class of an object from the most derived one up, after Qt's own factory, which
// answers first for the classes it knows; so a plain container reaches "QWidget" here.
QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String(Picker::staticMetaObject.className()))
    if (auto* picker = qobject_cast<Picker*>(widget)) return new PickerAccessible(picker);
  const bool ownClass = className == QLatin1String(widget->metaObject()->className());
  if (ownClass && (widget->property(kSelected).isValid() || widget->property(kButtonRole).isValid() ||
                   widget->property(kPopover).isValid()))
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new ButtonAccessible(button);
  if (ownClass && widget->isWindow() && widget->property(kAnchor).isValid()) return new PopoverAccessible(widget);
  if (className == QLatin1String("QWidget") && !widget->isWindow()) return new ContainerAccessible(widget);
  return nullptr;
}

// Makes the tree read `widget` through the interface that its marks now call for. Qt keeps the
// interface it made first, which a widget may have been asked for while it was built (a reader
// listening, a name set in its constructor): that one is dropped and a reader told of the change.
template <typename Wanted>
void reread(QWidget* widget) {
  QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(widget);
  if (!cached || dynamic_cast<Wanted*>(cached)) return;
  QAccessibleEvent destroyed(cached, QAccessible::ObjectDestroyed);
  QAccessible::updateAccessibility(&destroyed);
  QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
  QAccessibleEvent created(widget, QAccessible::ObjectCreated);
  QAccessible::updateAccessibility(&created);
}

// Tells a reader of the `changed` states whenever the button is toggled, so that it announces
// the new state as the user makes it.
void announceToggles(QAbstractButton* button, QAccessible::State changed) {
  QObject::connect(button, &QAbstractButton::toggled, button, [button, changed] {
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
  });
}

}  // namespace

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

void hide(QWidget* widget) {
  install();
  widget->setProperty(kHidden, true);
}

void makeElement(QWidget* widget, QAccessible::Role role) {
  install();
  widget->setProperty(kElementRole, static_cast<int>(role));
}

void setKind(QAbstractButton* button, ButtonKind kind) {
  install();
  button->setProperty(kButtonRole, kind == ButtonKind::link ? int(QAccessible::Link) : ButtonAccessible::disclosureRole);
  reread<ButtonAccessible>(button);
  if (kind == ButtonKind::disclosure) {
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    announceToggles(button, changed);
  }
}

void makeRadioGroup(QWidget* container, QButtonGroup* group) {
  install();
  container->setProperty(kGroup, true);
  for (QAbstractButton* button : group->buttons()) {
    button->setProperty(kButtonRole, int(QAccessible::RadioButton));
    reread<ButtonAccessible>(button);
    QAccessible::State changed;
    changed.checked = true;
    announceToggles(button, changed);
  }
}

void opensPopover(QAbstractButton* anchor) {
  install();
  if (!anchor->property(kPopover).isValid()) anchor->setProperty(kPopover, QVariant::fromValue<QObject*>(nullptr));
  reread<ButtonAccessible>(anchor);
}

void attachPopover(QAbstractButton* anchor, QWidget* popover) {
  install();
  anchor->setProperty(kPopover, QVariant::fromValue<QObject*>(popover));
  popover->setProperty(kAnchor, QVariant::fromValue<QObject*>(anchor));
  reread<ButtonAccessible>(anchor);
  reread<PopoverAccessible>(popover);
}

void setSelected(QAbstractButton* button, bool selected) {
  install();
  const QVariant before = button->property(kSelected);
  button->setProperty(kSelected, selected);
  if (!before.isValid()) reread<ButtonAccessible>(button);
  if (before.isValid() && before.toBool() != selected) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace velotrim::Accessibility
