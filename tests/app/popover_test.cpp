// Popovers hang from their button: inside the button's window, never over the button, below it
// when there is room and above it otherwise, with the arrow at the button's centre. Checked for
// buttons at each edge of a window and for the window's own three popovers.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/popover.h"
#include "ui/preview_card.h"
#include "ui/windows_check_control.h"
#include "ui/workspace_view.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

class PopoverTest : public QObject {
  Q_OBJECT

 private slots:
  void hangsFromButtonsAtEachEdge_data();
  void hangsFromButtonsAtEachEdge();
  void windowPopoversHangFromTheirButtons_data();
  void windowPopoversHangFromTheirButtons();
  void keyboardOpensAndClosesPopovers_data();
  void keyboardOpensAndClosesPopovers();
};

namespace {

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// What every presented popover must satisfy; `side` is "below" or "above".
void checkHangsFrom(const Popover& popover, const QWidget& anchor, const QString& side) {
  const QRect window = globalRect(anchor.window());
  const QRect button = globalRect(&anchor);
  const QRect frame = popover.geometry();
  QVERIFY(popover.isVisible());
  QCOMPARE(frame, popover.placement().frame);
  QVERIFY2(window.contains(frame), qPrintable(QStringLiteral("window %1,%2 %3x%4, popover %5,%6 %7x%8")
                                                  .arg(window.x()).arg(window.y()).arg(window.width())
                                                  .arg(window.height()).arg(frame.x()).arg(frame.y())
                                                  .arg(frame.width()).arg(frame.height())));
  QVERIFY(!frame.intersects(button));
  QCOMPARE(popover.placement().below ? QStringLiteral("below") : QStringLiteral("above"), side);

  // The tip touches the frame's edge that faces the button, just clear of the button.
  const QPoint tip = popover.arrowTip();
  if (side == u"below") {
    QCOMPARE(tip.y(), frame.top());
    QCOMPARE(tip.y(), button.y() + button.height() + Popover::gap);
  } else {
    QCOMPARE(tip.y(), frame.y() + frame.height());
    QCOMPARE(tip.y(), button.y() - Popover::gap);
  }
  // The tip is inside the shape the window shows.
  QVERIFY(popover.mask().contains(popover.mapFromGlobal(tip + QPoint(0, side == u"below" ? 2 : -3))));
  // It points at the button's centre, or as near as the popover's straight edge reaches.
  const int centre = button.x() + button.width() / 2;
  const int reach = Popover::windowMargin + Popover::radius + Popover::arrowHalfWidth;
  QVERIFY(tip.x() >= button.x() && tip.x() < button.x() + button.width());
  if (centre - window.x() >= reach && window.x() + window.width() - centre >= reach) QCOMPARE(tip.x(), centre);
}

}  // namespace

void PopoverTest::hangsFromButtonsAtEachEdge_data() {
  QTest::addColumn<QPoint>("at");       // the button's place in a 780 × 580 window
  QTest::addColumn<QSize>("body");      // as the conflicts popover asks, or the Windows check's
  QTest::addColumn<QString>("side");
  QTest::addColumn<bool>("whole");     // there is room for its whole height on that side
  const QSize large(500, 360);
  QTest::newRow("top/left corner") << QPoint(0, 0) << large << "below" << true;
  QTest::newRow("top/middle") << QPoint(360, 0) << large << "below" << true;
  QTest::newRow("top/right corner") << QPoint(720, 0) << large << "below" << true;
  QTest::newRow("side/left edge") << QPoint(0, 150) << large << "below" << true;
  QTest::newRow("side/right edge") << QPoint(720, 400) << large << "above" << true;
  QTest::newRow("bottom/left corner") << QPoint(0, 556) << large << "above" << true;
  QTest::newRow("bottom/middle") << QPoint(360, 556) << large << "above" << true;
  QTest::newRow("bottom/right corner") << QPoint(720, 556) << large << "above" << true;
  // Room for the whole popover on neither side: the larger side, the popover cut to it.
  QTest::newRow("middle/more room above") << QPoint(360, 300) << large << "above" << false;
  QTest::newRow("middle/more room below") << QPoint(360, 250) << large << "below" << false;
  QTest::newRow("small/bottom right corner") << QPoint(720, 556) << QSize(280, 0) << "above" << true;
  QTest::newRow("small/top left corner") << QPoint(0, 0) << QSize(280, 0) << "below" << true;
}

void PopoverTest::hangsFromButtonsAtEachEdge() {
  QFETCH(QPoint, at);
  QFETCH(QSize, body);
  QFETCH(QString, side);
  QFETCH(bool, whole);
  QWidget window;
  window.setGeometry(10, 10, 780, 580);
  auto* button = new QPushButton(QStringLiteral("Info"), &window);
  button->setGeometry(QRect(at, QSize(60, 24)));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  Popover popover(button);
  auto* column = new QVBoxLayout(&popover);
  column->setContentsMargins(16, 16, 16, 16);
  auto* text = new QLabel(QStringLiteral("Flags reserved characters, device names and trailing dots or spaces. "
                                         "Names are never rewritten automatically."),
                          &popover);
  text->setWordWrap(true);
  column->addWidget(text);
  // A height of 0 asks for the content's own height at that width.
  const int height = body.height() > 0 ? body.height() : column->totalHeightForWidth(body.width());
  popover.present(body);
  checkHangsFrom(popover, *button, side);
  QCOMPARE(popover.width(), body.width());
  if (whole) QCOMPARE(popover.height(), height + Popover::arrowHeight);
  else QVERIFY(popover.height() < height + Popover::arrowHeight);
}

void PopoverTest::windowPopoversHangFromTheirButtons_data() {
  QTest::addColumn<QString>("which");
  QTest::newRow("import details") << "details";
  QTest::newRow("conflicts") << "conflicts";
  QTest::newRow("windows check") << "windows check";
}

void PopoverTest::windowPopoversHangFromTheirButtons() {
  QFETCH(QString, which);
  WindowFixture w;
  // A subfolder is skipped, which gives the notice its details; two files named alike conflict.
  w.f.dir.mkdir("docs/Photos");
  w.addFolder("docs", {"a.txt", "b.txt"});
  w.setRules(baseNamed("same", false));
  QVERIFY(w.model->conflicts() > 0);
  QVERIFY(!w.model->importDetails().isEmpty());

  Popover* popover = nullptr;
  if (which == u"details") {
    auto* workspace = w.window->findChild<WorkspaceView*>();
    workspace->setShowSkipped(true);
    popover = workspace->detailsPopover();
  } else if (which == u"conflicts") {
    auto* card = w.window->findChild<PreviewCard*>();
    card->setShowConflicts(true);
    popover = card->conflictsPopover();
  } else {
    for (WindowsCheckControl* control : w.window->findChildren<WindowsCheckControl*>()) {
      if (!control->isVisible()) continue;
      control->setShowHelp(true);
      popover = control->helpPopover();
    }
  }
  QVERIFY(popover);
  QTRY_VERIFY(popover->isVisible());
  // All three buttons sit low in the window, so each popover opens above its button.
  checkHangsFrom(*popover, *popover->anchor(), QStringLiteral("above"));
}

// Each popover of the window as keyboard and screen-reader users meet it: opened from its button
// with the keyboard, it takes the focus, is read as a dialog named by its title inside its button,
// and gives the focus back to its button when Escape or a click elsewhere closes it.
void PopoverTest::keyboardOpensAndClosesPopovers_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("closing");
  QTest::addColumn<QString>("focus");  // what takes the focus: its first control, or the popover
  const std::tuple<const char*, const char*, const char*> popovers[] = {
      {"importDetailsButton", "Import details", "importDetailsText"},
      {"conflictsButton", "Resolve conflicts before renaming", "conflictsDone"},
      {"rulesInspector/windowsCheckInfo", "Windows filename checks", "windowsCheckPopover"}};
  for (const auto& [button, title, focus] : popovers)
    for (const char* closing : {"Escape", "click elsewhere"})
      QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QString::fromLatin1(title), QString::fromLatin1(closing))))
          << button << title << closing << focus;
  // Where the focus lands on a button, Return presses it, as Space does.
  QTest::newRow("Resolve conflicts before renaming/Return on Done")
      << QStringLiteral("conflictsButton") << QStringLiteral("Resolve conflicts before renaming")
      << QStringLiteral("Return") << QStringLiteral("conflictsDone");
}

void PopoverTest::keyboardOpensAndClosesPopovers() {
  QFETCH(QString, button);
  QFETCH(QString, title);
  QFETCH(QString, closing);
  QFETCH(QString, focus);
  WindowFixture w;
  w.f.dir.mkdir("docs/Photos");
  w.addFolder("docs", {"a.txt", "b.txt"});
  w.setRules(baseNamed("same", false));
  QWidget* anchor = w.window.get();
  for (const QString& name : button.split(u'/')) anchor = anchor->findChild<QWidget*>(name);
  QVERIFY(anchor);
  anchor->setFocus(Qt::TabFocusReason);
  QTest::keyClick(w.window->windowHandle(), Qt::Key_Space);

  Popover* popover = nullptr;
  QTRY_VERIFY((popover = qobject_cast<Popover*>(QApplication::activePopupWidget())) && popover->isVisible());
  QCOMPARE(popover->anchor(), anchor);
  QWidget* focused = QApplication::focusWidget();
  QVERIFY(focused);
  QCOMPARE(focused->objectName(), focus);
  QVERIFY(focused == popover || popover->isAncestorOf(focused));

  // In the tree: the focused element's ancestors lead through the popover, a dialog named by its
  // title, to its button; the button lists it among its children.
  QAccessibleInterface* element = QAccessible::queryAccessibleInterface(focused);
  while (element && element->object() != popover) element = element->parent();
  QVERIFY(element);
  QCOMPARE(element->role(), QAccessible::Dialog);
  QCOMPARE(element->text(QAccessible::Name), title);
  QAccessibleInterface* button_ = QAccessible::queryAccessibleInterface(anchor);
  QCOMPARE(element->parent(), button_);
  QVERIFY(button_->indexOfChild(element) >= 0);
  QCOMPARE(button_->child(button_->indexOfChild(element)), element);
  // Every control inside that takes the keyboard has a name to be read by.
  for (QWidget* control : popover->findChildren<QWidget*>())
    if (control->focusPolicy() & Qt::TabFocus)
      QVERIFY2(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
               qPrintable(control->objectName()));

  if (closing == u"Escape" || closing == u"Return") {
    QTest::keyClick(QApplication::focusWidget(), closing == u"Escape" ? Qt::Key_Escape : Qt::Key_Return);
  } else {
    // A click on the card's title, where nothing takes the focus: the popup has the mouse, as
    // it has on the desktop, and the click lands outside it.
    const QWidget* card = w.window->findChild<QWidget*>(QStringLiteral("previewCard"));
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, popover->mapFromGlobal(card->mapToGlobal(QPoint(40, 24))));
  }
  QTRY_VERIFY(!popover->isVisible());
  QCOMPARE(QApplication::focusWidget(), anchor);
  QCOMPARE(button_->childCount(), 0);
}

QTEST_MAIN(PopoverTest)
#include "popover_test.moc"
