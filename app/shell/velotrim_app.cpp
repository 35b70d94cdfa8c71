/*
 * Sets up the application object, its names and its look before any widget exists, then builds
 * delegate, model and window and runs the event loop until quitting.
 */
#include "shell/velotrim_app.h"

#include <QApplication>

#include <memory>

#include "model/app_model.h"
#include "platform/qt_platform.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "ui/lumo.h"

namespace velotrim {

int runVelotrimApp(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velotrim"));
  QApplication::setOrganizationName(QStringLiteral("Velotrim"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velotrim"));
  QApplication::setQuitOnLastWindowClosed(true);
  Lumo::install(app);

  AppDelegate delegate;
  auto model = std::make_unique<AppModel>(std::nullopt, std::make_shared<platform::QtUserDefaults>(),
                                          platform::Platform::qt());
  int code = 0;
  {
    // The inner block destroys the window before the model and delegate it refers to; the
    // delegate's pointer is cleared before the model goes.
    MainWindow window(*model, delegate);
    window.show();
    code = QApplication::exec();
  }
  delegate.setModel(nullptr);
  return code;
}

}  // namespace velotrim
