/*
 * Installs the accessibility support, then gives the combo box its spoken name.
 */
#include "ui/picker.h"

#include "ui/accessibility.h"

namespace velotrim {

Picker::Picker(const QString& accessibleName, QWidget* parent) : QComboBox(parent) {
  Accessibility::install();
  setAccessibleName(accessibleName);
}

}  // namespace velotrim
