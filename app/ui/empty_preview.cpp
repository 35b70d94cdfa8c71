/*
 * Builds a centred column of labels and buttons around a small painted picture, and passes each
 * click to the model. The view keeps no state of its own about the batch. Each stateChanged signal
 * runs sync, which reads the model again and enables or disables the pickers and the tutorial
 * link, so a click acts on the model and its effect comes back through that signal.
 */
#include "ui/empty_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/link_button.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"
#include "ui/symbols.h"

namespace velotrim {
namespace {

// A faint circle with a tilted pair of documents and a coral sparkle beside it.
class Illustration : public QWidget {
 public:
  explicit Illustration(QWidget* parent) : QWidget(parent) {
    setFixedSize(100, 84);
    Accessibility::hide(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The floating-point centre is (50, 42) for the fixed 100 × 84 size; the circle then spans 18
    // to 82 across and 10 to 74 down.
    const QPointF c = QRectF(rect()).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Lumo::faint());
    painter.drawEllipse(c, 32, 32);

    painter.save();
    // With the origin moved to the centre first, the tilt turns the glyph about its own middle, as
    // its text box is centred on (0, 0).
    painter.translate(c);
    painter.rotate(-9);
    QFont docs = Symbols::font(26);
    painter.setFont(docs);
    painter.setPen(Lumo::violet());
    painter.drawText(QRectF(-16, -16, 32, 32), Qt::AlignCenter, Symbols::glyph(QStringLiteral("doc.on.doc")));
    // The sparkle below is placed in widget coordinates and stands upright, so the shift and tilt
    // must be undone first.
    painter.restore();

    painter.setFont(Symbols::font(19));
    painter.setPen(Lumo::coral());
    // A 24 × 24 box centred 25 right of and 19 above the middle, at (75, 23), across the circle's
    // upper right edge.
    painter.drawText(QRectF(c.x() + 25 - 12, c.y() - 19 - 12, 24, 24), Qt::AlignCenter,
                     Symbols::glyph(QStringLiteral("sparkle")));
  }
};

}  // namespace

EmptyPreview::EmptyPreview(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("emptyPreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addStretch(1);
  column->addWidget(new Illustration(this), 0, Qt::AlignHCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* title = Lumo::label(QStringLiteral("A fresh start for your files."), 16, 600);
  QFont titleFont = title->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignHCenter);
  texts->addWidget(title, 0, Qt::AlignHCenter);
  auto* invite = Lumo::label(QStringLiteral("Drop files or a folder to begin."), 12, 400, Lumo::secondary());
  invite->setAlignment(Qt::AlignHCenter);
  texts->addWidget(invite, 0, Qt::AlignHCenter);
  column->addLayout(texts);

  // Both pickers share one parent widget, so that sync can disable them together with a single
  // call.
  pickers_ = new QWidget(this);
  auto* row = new QHBoxLayout(pickers_);
  row->setContentsMargins(0, 3, 0, 0);
  row->setSpacing(8);
  auto* choose = new LumoButton(QStringLiteral("Choose files"), true, pickers_);
  choose->setObjectName(QStringLiteral("emptyChooseFiles"));
  auto* folder = new LumoButton(QStringLiteral("Add folder"), false, pickers_);
  folder->setObjectName(QStringLiteral("emptyAddFolder"));
  row->addWidget(choose);
  row->addWidget(folder);
  column->addWidget(pickers_, 0, Qt::AlignHCenter);

  auto* note = Lumo::label(QStringLiteral("Immediate files only. Subfolders and links are skipped."), 10, 400,
                           Lumo::secondary());
  // Added without a layout alignment, unlike the labels above, so the note gets the column's full
  // width to wrap in.
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignHCenter);
  column->addWidget(note);

  auto* tutorial = new LinkButton(QStringLiteral("New here? Try the quick tutorial"), Lumo::font(11, 500),
                                  Lumo::violet(), this);
  tutorial->setObjectName(QStringLiteral("emptyTutorial"));
  tutorial_ = tutorial;
  column->addWidget(tutorial, 0, Qt::AlignHCenter);
  // Matches the stretch at the top; the two share the spare height equally and keep the content
  // vertically centred.
  column->addStretch(1);

  connect(choose, &QAbstractButton::clicked, &model_, [this] { model_.openFiles(false); });
  connect(folder, &QAbstractButton::clicked, &model_, [this] { model_.openFiles(true); });
  connect(tutorial, &QAbstractButton::clicked, &model_, [this] { model_.presentTutorial(); });
  connect(&model_, &AppModel::stateChanged, this, &EmptyPreview::sync);
  // The signal reports only later changes, so the first state is read here, once pickers_ and
  // tutorial_ are both set.
  sync();
}

void EmptyPreview::sync() {
  pickers_->setEnabled(!model_.busy());
  tutorial_->setEnabled(model_.canPresentTutorial());
}

}  // namespace velotrim
