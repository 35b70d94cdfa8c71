#include "ui/content_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "model/app_model.h"
#include "ui/footer_view.h"
#include "ui/header_view.h"
#include "ui/lumo.h"
#include "ui/save_recipe_sheet.h"
#include "ui/sheet_parts.h"
#include "ui/sidebar.h"
#include "ui/spreadsheet_editor.h"
#include "ui/tutorial_view.h"
#include "ui/workspace_view.h"

namespace velotrim {
namespace {

// The violet outline drawn over the window while files hover; transparent to the mouse.
class DropOverlay : public QWidget {
 public:
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 15, 15);
    painter.strokePath(path, QPen(Lumo::violet(), 3));
  }
};

// The row of the sidebar and the workspace, inside its scroll area. It asks for no height for its
// width: the scroll area would then hold it to the height it prefers (every wrapped label at its
// full height) and scroll at the default size, where its minimum fits.
class BodyRow : public QHBoxLayout {
 public:
  using QHBoxLayout::QHBoxLayout;
  bool hasHeightForWidth() const override { return false; }
};

bool carriesFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

// The text field that a drag event is delivered to: the field itself, or the text area whose
// viewport takes its drops; nullptr for any other widget.
QWidget* textFieldOf(QWidget* widget) {
  if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget))
    return widget;
  QWidget* parent = widget->parentWidget();
  if (auto* area = qobject_cast<QPlainTextEdit*>(parent); area && area->viewport() == widget) return area;
  if (auto* area = qobject_cast<QTextEdit*>(parent); area && area->viewport() == widget) return area;
  return nullptr;
}

// Whether the widget lies in a modal window (a sheet, an alert) opened over `main`, or over one
// of those: whatever is open, never a list of the windows that can be.
bool inModalWindowOver(const QWidget* widget, const QWidget* main) {
  const QWidget* top = widget->window();
  if (top == main || !top->isModal()) return false;
  for (const QWidget* parent = top->parentWidget(); parent; parent = parent->window()->parentWidget())
    if (parent->window() == main) return true;
  return false;
}

// A sheet is a window-modal dialog over the main window; this keeps one in step with a flag.
// It opens only while `canOpen`; it closes whenever it is no longer wanted.
template <typename Make, typename Dismiss>
void present(QPointer<QDialog>& sheet, bool wanted, bool canOpen, QWidget* owner, Make make, Dismiss dismiss) {
  if (wanted && !sheet && canOpen) {
    QDialog* dialog = make();
    dialog->setParent(owner->window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    sheet = dialog;
    QPointer<QDialog>* slot = &sheet;
    QObject::connect(dialog, &QDialog::finished, owner, [slot, dialog, dismiss] {
      *slot = nullptr;
      dialog->deleteLater();
      dismiss();
    });
    openOver(dialog, owner->window());
  } else if (!wanted && sheet) {
    QDialog* dialog = sheet;
    sheet = nullptr;
    dialog->disconnect(owner);
    dialog->close();
    dialog->deleteLater();
  }
}

// Messages are shown as they are: never as rich text, whatever they contain.
void showVerbatim(QMessageBox* alert) { Lumo::styleAlert(alert); }

}  // namespace

QString ContentView::confirmationTitle(int64_t changed) {
  return QStringLiteral("Rename ") + QString::number(changed) +
         (changed == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" in place?");
}

ContentView::ContentView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("contentView"));
  setAcceptDrops(true);
  setMinimumSize(minimum);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Lumo::canvas());
  setPalette(p);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new HeaderView(model_, this);
  column->addWidget(header_);
  column->addWidget(Lumo::hRule(this));
  // With large text the sidebar and the workspace can need more room than the screen has: then
  // they scroll, while the header and the footer with Rename stay in view.
  body_ = new QScrollArea(this);
  body_->setObjectName(QStringLiteral("bodyScroll"));
  body_->setFrameShape(QFrame::NoFrame);
  body_->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, not the area
  body_->setWidgetResizable(true);
  body_->viewport()->setAutoFillBackground(false);
  Lumo::styleScrollBars(body_);
  auto* main = new QWidget(body_);
  main->setObjectName(QStringLiteral("body"));
  auto* row = new BodyRow(main);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new Sidebar(model_, main);
  sidebar_->setFixedWidth(168);
  row->addWidget(sidebar_);
  row->addWidget(Lumo::vRule(main));
  workspace_ = new WorkspaceView(model_, main);
  row->addWidget(workspace_, 1);
  body_->setWidget(main);
  column->addWidget(body_, 1);
  footer_ = new FooterView(model_, this);
  column->addWidget(footer_);

  overlay_ = new DropOverlay(this);

  connect(&model_, &AppModel::stateChanged, this, &ContentView::sync);
  // Text fields take drops of their own (a file manager's drag offers the paths as text too), and
  // a drag goes to the deepest widget under the pointer that takes drops. Watching the whole
  // application lets the window claim the file drags of every field before the field sees them,
  // whoever delivers them: the X11 drag protocol, another toolkit's drag or a test.
  QCoreApplication::instance()->installEventFilter(this);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
      // Once the window is exposed, the sheets and alerts asked for meanwhile open over it;
      // queued, so that the window has taken its place and painted first.
      if (watched->isWindowType() && watched == window()->windowHandle())
        QMetaObject::invokeMethod(this, &ContentView::sync, Qt::QueuedConnection);
      return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
      if (watched->isWidgetType() && watched != this) {
        if (QWidget* field = textFieldOf(static_cast<QWidget*>(watched))) return routeFieldDrag(field, event);
      }
      return false;
    default: return false;
  }
}

bool ContentView::routeFieldDrag(QWidget* field, QEvent* event) {
  if (event->type() == QEvent::DragLeave) {
    if (field != routedField_) return false;
    routedField_ = nullptr;
    dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
    return true;
  }
  auto* drag = static_cast<QDropEvent*>(event);
  if (!carriesFiles(drag->mimeData())) return false;
  const bool inWindow = isAncestorOf(field);
  const bool inSheet = !inWindow && inModalWindowOver(field, window());
  if (!inWindow && !inSheet) return false;
  if (inSheet) {
    // While a sheet is open the window takes no drop (the platform blocks a drag over the window
    // itself); over the sheet's fields the files are refused too, never typed in.
    drag->setDropAction(Qt::IgnoreAction);
    drag->ignore();
    return true;
  }
  switch (event->type()) {
    case QEvent::DragEnter:
      routedField_ = field;
      dragEnterEvent(static_cast<QDragEnterEvent*>(event));
      break;
    case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); break;
    default:
      routedField_ = nullptr;
      dropEvent(drag);
      break;
  }
  return true;
}

void ContentView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
}

void ContentView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // The window is not on screen yet: it is mapped only after its show events. Sheets and alerts
  // wait for its first exposure (eventFilter).
  // The first launch offers the tutorial, never in demo mode or with files already there.
  if (!model_.isDemo() && !model_.defaults().boolValue(platform::hasSeenTutorialKey) && model_.files().empty())
    model_.presentTutorial();
  sync();
}

void ContentView::setDropTarget(bool on) {
  if (dropTarget_ == on) return;
  dropTarget_ = on;
  overlay_->setGeometry(rect());
  overlay_->setVisible(on);
  overlay_->raise();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event) {
  if (!carriesFiles(event->mimeData())) return;
  event->acceptProposedAction();
  setDropTarget(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event) {
  if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent*) { setDropTarget(false); }

void ContentView::dropEvent(QDropEvent* event) {
  setDropTarget(false);
  if (model_.receiveDrop(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
  }
}

QSize ContentView::unscrolledSize() const {
  const QSize body = body_->widget()->minimumSizeHint();
  const QSize whole = layout()->minimumSize();
  return {std::max(whole.width(), body.width()),
          whole.height() - body_->minimumSizeHint().height() + body.height()};
}

bool ContentView::windowOnScreen() const {
  const QWindow* handle = window()->windowHandle();
  return isVisible() && handle && handle->isExposed();
}

void ContentView::sync() {
  if (!isVisible()) return;
  // A dialog mapped before its parent is neither placed nor stacked as the parent's child by the
  // window manager, and the parent's own activation then takes the keys from it.
  const bool canOpen = windowOnScreen();
  syncSheets(canOpen);
  syncAlerts(canOpen);
}

void ContentView::syncSheets(bool canOpen) {
  present(editor_, model_.showMappingEditor(), canOpen, this, [this] { return new SpreadsheetEditor(model_); },
          [this] { model_.setShowMappingEditor(false); });
  present(saveRecipe_, model_.showSaveRecipe(), canOpen, this, [this] { return new SaveRecipeSheet(model_); },
          [this] { model_.setShowSaveRecipe(false); });
  present(tutorial_, model_.showTutorial(), canOpen, this, [this] { return new TutorialView(model_); },
          [this] { model_.finishTutorial(); });
}

void ContentView::syncAlerts(bool canOpen) {
  if (model_.showConfirmation() && !confirmation_ && canOpen) {
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("renameConfirmation"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(QStringLiteral("Velotrim"));
    alert->setText(confirmationTitle(model_.changed()));
    alert->setInformativeText(QStringLiteral(
        "The names shown in the preview will be applied in their current folders. File contents and extensions "
        "stay unchanged. Cloud or shared folders may sync these changes. This replaces the previous undo batch."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("confirmationCancel"));
    QPushButton* rename = alert->addButton(QStringLiteral("Rename files"), QMessageBox::AcceptRole);
    rename->setObjectName(QStringLiteral("confirmationRename"));
    alert->setDefaultButton(rename);
    alert->setEscapeButton(cancel);
    Lumo::styleAlert(alert);
    confirmation_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, rename] {
      const bool confirmed = alert->clickedButton() == rename;
      confirmation_ = nullptr;
      alert->deleteLater();
      model_.setShowConfirmation(false);
      if (confirmed) model_.rename();
    });
    openOver(alert, window());
  } else if (!model_.showConfirmation() && confirmation_) {
    QMessageBox* alert = confirmation_;
    confirmation_ = nullptr;
    alert->disconnect(this);
    alert->close();
    alert->deleteLater();
  }

  if (model_.error() && !errorAlert_ && canOpen) {
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(QStringLiteral("Velotrim"));
    alert->setText(QStringLiteral("Velotrim needs your attention"));
    alert->setInformativeText(*model_.error());
    showVerbatim(alert);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("errorOK"));
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    errorAlert_ = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert] {
      errorAlert_ = nullptr;
      alert->deleteLater();
      model_.setError(std::nullopt);
    });
    openOver(alert, window());
  } else if (model_.error() && errorAlert_) {
    if (errorAlert_->informativeText() != *model_.error()) {
      errorAlert_->setInformativeText(*model_.error());
      showVerbatim(errorAlert_);
    }
  } else if (!model_.error() && errorAlert_) {
    QMessageBox* alert = errorAlert_;
    errorAlert_ = nullptr;
    alert->disconnect(this);
    alert->close();
    alert->deleteLater();
  }
}

}  // namespace velotrim
