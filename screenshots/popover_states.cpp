// The popovers that are not shown by another state: the Windows check's explanation.

#include <QMainWindow>

#include "model/app_model.h"
#include "registry.h"
#include "ui/windows_check_control.h"

namespace velotrim::screenshots {
namespace {

Registrar windowsCheckHelp("windows-check-help", [](Stage& stage) {
  for (WindowsCheckControl* control : stage.window().findChildren<WindowsCheckControl*>())
    if (control->isVisible()) control->setShowHelp(true);
  stage.capture();
});

}  // namespace
}  // namespace velotrim::screenshots
