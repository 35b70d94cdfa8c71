#pragma once

#include <QObject>

namespace velotrim {

// Shows every tooltip as plain text. Qt takes a tooltip that looks like markup ("<b>x</b>.txt")
// as rich text; file names, paths, recipe names and problems must read exactly as they are.
// Installed on the application while it lives; main thread only.
class VerbatimToolTips : public QObject {
  Q_OBJECT
 public:
  explicit VerbatimToolTips(QObject* parent = nullptr);

  // The markup that Qt shows as exactly `text`.
  static QString markup(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace velotrim
