/*
 * Gates quitting: with no model, or one that is not changing files, it agrees at once; otherwise
 * it explains the wait in a modal alert and refuses.
 */
#include "shell/app_delegate.h"

#include <QMessageBox>

#include "model/app_model.h"
#include "ui/lumo.h"

namespace velotrim {

const char* AppDelegate::alertObjectName = "quitProtectionAlert";

bool AppDelegate::applicationShouldTerminate(QWidget* window) {
  if (!model_ || !model_->mutatingFiles()) return true;
  QMessageBox alert(window);
  alert.setObjectName(QString::fromLatin1(alertObjectName));
  alert.setWindowTitle(QStringLiteral("Velotrim"));
  alert.setTextFormat(Qt::PlainText);
  alert.setText(QStringLiteral("Velotrim is finishing an operation"));
  alert.setInformativeText(QStringLiteral("Please wait for the current batch to finish before quitting."));
  alert.setStandardButtons(QMessageBox::Ok);
  Lumo::styleAlert(&alert);
  // Blocks until the alert is dismissed; the answer stays false even if the batch ended meanwhile,
  // so the user has to quit again.
  alert.exec();
  return false;
}

}  // namespace velotrim
