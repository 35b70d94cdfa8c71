#include "ui/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include "ui/picker.h"

namespace velotrim::Accessibility {
namespace {

// Dynamic properties: they live and die with the widget they mark.
constexpr char kHidden[] = "velotrimAccessibleHidden";
constexpr char kElementRole[] = "velotrimAccessibleRole";
constexpr char kSelected[] = "velotrimAccessibleSelected";

bool isHidden(const QAccessibleInterface* child) {
  const QObject* object = child->object();
  return object && object->property(kHidden).toBool();
}

// A plain container as Qt reads it, less its decorative children; or, marked as one element, a
// leaf of its own role.
class ContainerAccessible : public QAccessibleWidget {
 public:
  explicit ContainerAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

  QAccessible::Role role() const override {
    const QVariant role = widget()->property(kElementRole);
    return role.isValid() ? static_cast<QAccessible::Role>(role.toInt()) : QAccessibleWidget::role();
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

// A button that is selected or not, as a list row is.
class SelectableButtonAccessible : public QAccessibleWidget {
 public:
  explicit SelectableButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = button()->property(kSelected).toBool();
    state.pressed = button()->isDown();
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    if (button()->isEnabled()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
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
  if (className == QLatin1String(widget->metaObject()->className()) && widget->property(kSelected).isValid())
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new SelectableButtonAccessible(button);
  if (className == QLatin1String("QWidget") && !widget->isWindow()) return new ContainerAccessible(widget);
  return nullptr;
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

void setSelected(QAbstractButton* button, bool selected) {
  install();
  const QVariant before = button->property(kSelected);
  button->setProperty(kSelected, selected);
  if (before.isValid() && before.toBool() != selected) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace velotrim::Accessibility
