#pragma once

#include <QWidget>

class QScrollArea;

namespace velotrim {

// The panel of both inspectors: a fixed header, content that scrolls between two dividers, and
// a fixed footer on a light strip; white, rounded (radius 13) and outlined. The card takes
// ownership of the three widgets it is given.
class InspectorCard : public QWidget {
  Q_OBJECT
 public:
  InspectorCard(QWidget* header, QWidget* content, QWidget* footer, QWidget* parent = nullptr);

  QWidget* header() const { return header_; }
  QWidget* content() const { return content_; }
  QWidget* footer() const { return footer_; }
  QScrollArea* scrollArea() const { return scroll_; }

  static constexpr qreal cornerRadius = 13;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* header_;
  QWidget* content_;
  QWidget* footer_;
  QScrollArea* scroll_;
};

}  // namespace velotrim
