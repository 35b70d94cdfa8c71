#pragma once

#include <QComboBox>

namespace velotrim {

// A pop-up menu picker ("Letter case", "Sequence digits", "Spreadsheet format"). A screen reader
// announces it by its accessible name, with the chosen item as its value: Qt's own combo box
// reports the chosen item as its name on Linux and leaves the name to a visible label, which
// these pickers do not have.
class Picker : public QComboBox {
  Q_OBJECT
 public:
  explicit Picker(const QString& accessibleName, QWidget* parent = nullptr);
};

}  // namespace velotrim
