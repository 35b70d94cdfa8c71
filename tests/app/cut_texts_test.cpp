// Texts too long for their place show that they are cut: the notice row (two lines) and the
// recipe title of the rules inspector (one line) end in "…", and the whole text stays readable
// on hover and by a screen reader. A saved recipe's "…" button dims with its disabled section.

#include <QAccessible>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include "ui/sheet_parts.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

namespace {

const QString kLongNotice = QStringLiteral(
    "6 files added. Skipped: /home/sam/Pictures/2024 Holiday in the mountains with the whole family/Raw "
    "exports from the second camera, /home/sam/Pictures/2024 Holiday in the mountains with the whole "
    "family/Edited, /home/sam/Pictures/2024 Holiday in the mountains with the whole family/Shared album "
    "exports, /home/sam/Pictures/2024 Holiday in the mountains with the whole family/Prints, and 14 more "
    "items that are not regular files.");

// The text of the tooltip now shown, as it reads.
QString shownToolTip() {
  QTextDocument document;
  document.setHtml(QToolTip::text());
  return document.toPlainText();
}

void hover(QWidget* widget) {
  const QPoint at = widget->rect().center();
  QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
}

// How much ink the widget draws of its own: the darkness of its pixels, weighed by their opacity.
qint64 ink(QWidget* widget) {
  const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  qint64 total = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      total += qAlpha(pixel) * (255 - qGray(pixel)) / 255;
    }
  return total;
}

}  // namespace

class CutTextsTest : public QObject {
  Q_OBJECT

 private slots:
  void longTextsEndInAnEllipsis_data();
  void longTextsEndInAnEllipsis();
  void savedRecipeActionsDimWithTheirSection();
};

void CutTextsTest::longTextsEndInAnEllipsis_data() {
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("maximumLines");
  QTest::addColumn<bool>("cut");
  QTest::newRow("notice/short") << "noticeText" << "3 files added." << 2 << false;
  QTest::newRow("notice/long") << "noticeText" << kLongNotice << 2 << true;
  QTest::newRow("recipe title/short") << "recipeTitle" << "Holiday" << 1 << false;
  // 40 characters, the longest name a recipe keeps.
  QTest::newRow("recipe title/long") << "recipeTitle" << "Wedding weekend MMMM portraits WWWW 2024" << 1 << true;
}

void CutTextsTest::longTextsEndInAnEllipsis() {
  QFETCH(QString, label);
  QFETCH(QString, text);
  QFETCH(int, maximumLines);
  QFETCH(bool, cut);
  WindowFixture w;
  if (label == u"noticeText") {
    AppModelTesting::setNotice(*w.model, text);
  } else {
    w.model->setShowSaveRecipe(true);
    w.model->setRecipeName(text);
    w.model->saveRecipe();
    QCOMPARE(w.model->recipeTitle(), text);
  }
  auto* shown = w.find<LineLimitedLabel>(label.toLatin1().constData());
  QVERIFY(shown);
  QTRY_VERIFY(shown->isVisible() && shown->width() > 0);
  // Once laid out, the label is as tall as the lines it draws.
  QTRY_COMPARE(shown->height(), shown->heightForWidth(shown->width()));

  const QStringList lines = shown->lines(shown->width());
  QVERIFY(!lines.isEmpty());
  QCOMPARE(lines.size(), cut ? maximumLines : 1);
  QCOMPARE(lines.last().endsWith(u'…'), cut);
  QCOMPARE(shown->isCut(shown->width()), cut);
  // Every line drawn fits the label, and none is left out of its height.
  for (const QString& line : lines) QVERIFY(shown->fontMetrics().horizontalAdvance(line) <= shown->width());
  QCOMPARE(shown->height(), int(lines.size()) * shown->fontMetrics().lineSpacing());

  // The whole text stays: the reader's name of the label, and the hover.
  QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name), text);
  if (cut) {
    hover(shown);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(shownToolTip(), text);
    QToolTip::hideText();
  }
}

void CutTextsTest::savedRecipeActionsDimWithTheirSection() {
  WindowFixture w;
  w.model->setShowSaveRecipe(true);
  w.model->setRecipeName(QStringLiteral("Holiday"));
  w.model->saveRecipe();
  QToolButton* actions = nullptr;
  QTRY_VERIFY((actions = w.find<QToolButton>("savedRecipeActions")) && actions->isVisible());
  QVERIFY(actions->isEnabled());
  const qint64 enabled = ink(actions);

  w.model->setMode(RenameMode::spreadsheet);
  QVERIFY(!actions->isEnabled());
  const qint64 disabled = ink(actions);
  // Drawn at about half its strength, as every disabled control of the window.
  QVERIFY2(disabled < enabled * 0.6, qPrintable(QStringLiteral("%1 of %2").arg(disabled).arg(enabled)));
  QVERIFY2(disabled > enabled * 0.3, qPrintable(QStringLiteral("%1 of %2").arg(disabled).arg(enabled)));

  w.model->setMode(RenameMode::rules);
  QCOMPARE(ink(actions), enabled);
}

QTEST_MAIN(CutTextsTest)
#include "cut_texts_test.moc"
