#include "ui/inspector_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/lumo.h"

namespace velotrim {
namespace {

// The footer strip: canvas at 70 % over the card's white, its lower corners following the card.
class FooterStrip : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Lumo::paintCardFoot(painter, rect(), InspectorCard::cornerRadius);
  }
};

QWidget* padded(QWidget* child, int padding, QWidget* holder) {
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->setSpacing(0);
  layout->addWidget(child);
  return holder;
}

}  // namespace

InspectorCard::InspectorCard(QWidget* header, QWidget* content, QWidget* footer, QWidget* parent)
    : QWidget(parent), header_(header), content_(content), footer_(footer) {
  setAttribute(Qt::WA_TranslucentBackground, false);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  column->addWidget(padded(header, 14, new QWidget(this)));
  column->addWidget(Lumo::hRule(this));

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, not the area
  Lumo::styleScrollBars(scroll_);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget;
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(14, 14, 14, 14);
  holderLayout->setSpacing(0);
  holderLayout->addWidget(content);
  holderLayout->addStretch(1);  // short content stays at the top
  scroll_->setWidget(holder);
  // setWidget turns the holder's background fill on; the card's white must show through.
  holder->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  column->addWidget(Lumo::hRule(this));
  column->addWidget(padded(footer, 12, new FooterStrip(this)));
}

void InspectorCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
  painter.fillPath(path, Qt::white);
  painter.strokePath(path, QPen(Lumo::border(), 1));
}

}  // namespace velotrim
