#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace velotrim {

// A borderless text button (optionally with a symbol before the text) in one colour: links,
// "Details", "Review 3 conflicts", "Show journal".
class LinkButton : public QAbstractButton {
  Q_OBJECT
 public:
  LinkButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

  void setSymbol(const QString& symbol, int spacing = 5);
  void setColour(const QColor& colour);
  // Takes the full width and draws from the leading edge.
  void setFullWidth(bool on);
  void setVerticalPadding(int padding);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  QString symbol_;
  int spacing_ = 5;
  int verticalPadding_ = 0;
};

}  // namespace velotrim
