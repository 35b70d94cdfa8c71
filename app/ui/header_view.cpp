#include "ui/header_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "model/app_model.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {

// The application's tile: a white, tilted tag on the gradient.
class AppTile : public QWidget {
 public:
  explicit AppTile(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, Lumo::gradient(rect()));
    // The origin moves to the middle first, so the tag turns about the tile's centre and the
    // 16-pixel text box can run from -8 to 8. QRectF puts that centre at (12, 12); the integer
    // QRect would give (11, 11).
    painter.translate(QRectF(rect()).center());
    painter.rotate(-12);
    painter.setFont(Symbols::font(13));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(-8, -8, 16, 16), Qt::AlignCenter, Symbols::glyph(QStringLiteral("tag.fill")));
  }
};

}  // namespace

HeaderView::HeaderView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("header"));
  // 40 high, or as high as larger text needs.
  setMinimumHeight(40);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  row->addWidget(new AppTile(this));
  auto* title = Lumo::label(QStringLiteral("Velotrim"), 15, 700);
  QFont f = title->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
  title->setFont(f);
  row->addWidget(title);
  row->addStretch(1);
  add_ = new LumoButton(QStringLiteral("Add files"), QStringLiteral("plus"), false,
                        LumoButton::SymbolPlacement::leading, this);
  add_->setObjectName(QStringLiteral("headerAddFiles"));
  row->addWidget(add_);
  connect(add_, &QAbstractButton::clicked, &model_, [this] { model_.openFiles(false); });
  connect(&model_, &AppModel::stateChanged, this, &HeaderView::sync);
  sync();
}

void HeaderView::sync() { add_->setEnabled(!(model_.busy() || model_.authorizingFolders())); }

}  // namespace velotrim
