/*
 * Filters the tooltip events of the whole application: text that Qt would take as rich text is
 * escaped and shown from here, and the event is consumed. Other events and plain texts go on to
 * Qt's normal handling.
 */
#include "ui/verbatim_tooltips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace velotrim {

VerbatimToolTips::VerbatimToolTips(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

QString VerbatimToolTips::markup(const QString& text) {
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

bool VerbatimToolTips::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  auto* help = static_cast<QHelpEvent*>(event);
  QString text;
  // An item view's tooltip event arrives at its viewport, so the text belongs to the cell under
  // the pointer; help->pos() is already in the coordinates that indexAt takes.
  if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()); view && view->viewport() == widget) {
    const QModelIndex index = view->indexAt(help->pos());
    if (!index.isValid()) return false;
    text = index.data(Qt::ToolTipRole).toString();
  } else {
    text = widget->toolTip();
  }
  // Plain-looking text is shown as plain text by Qt itself.
  if (text.isEmpty() || !Qt::mightBeRichText(text)) return false;
  QToolTip::showText(help->globalPos(), markup(text), widget);
  return true;
}

}  // namespace velotrim
