// The keyboard focus ring, reached with the Tab key as a keyboard user reaches it: on the
// prominent rename button, on a sidebar row, on the preview table and on a text field.

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include <cstdio>

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"

namespace velotrim::screenshots {
namespace {

// Presses Tab in the window until the control of that name has the focus (at most one round).
void tabTo(Stage& stage, const char* name) {
  QWindow* window = stage.window().windowHandle();
  for (int i = 0; i < 80; ++i) {
    QTest::keyClick(window, Qt::Key_Tab);
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->objectName() == QLatin1String(name)) return;
  }
  std::fprintf(stderr, "Tab never reached %s\n", name);
}

void readyBatch(Stage& stage) {
  stage.window();
  for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "notes.txt", "Quarterly report.pdf"})
    stage.folder().write(std::string("samples/") + name, "sample");
  stage.platform().panels->answerOpen({stage.folder().folderUrl("samples")});
  stage.model().openFiles(true);
  stage.settle();
  stage.model().apply(Recipe::builtIn()[0]);
  stage.settle();
}

Registrar focusRing("focus-ring", [](Stage& stage) {
  readyBatch(stage);
  tabTo(stage, "renameButton");
  stage.capture(QStringLiteral("button"));
  tabTo(stage, "builtInRecipe0");
  stage.capture(QStringLiteral("sidebar-row"));
  tabTo(stage, "previewTable");
  stage.capture(QStringLiteral("table"));
  tabTo(stage, "find");
  stage.capture(QStringLiteral("text-field"));
  // The states after this one are a mouse user's: a click takes the ring away.
  QTest::mouseClick(&stage.window(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 20));
});

}  // namespace
}  // namespace velotrim::screenshots
