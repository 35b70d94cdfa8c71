#pragma once

#include <QCheckBox>
#include <QPointer>

#include "ui/popover.h"
#include <QWidget>

namespace velotrim {

class AppModel;
class Popover;
class SymbolButton;

// A check box drawn in the window's accent: a violet rounded square with a white tick when on.
class LumoCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit LumoCheckBox(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// The one-line switch of the Windows filename checks, with an info button whose popover says
// what the checks cover. Each instance has its own popover flag, closed at creation.
class WindowsCheckControl : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsCheckControl(AppModel& model, QWidget* parent = nullptr);

  bool showHelp() const { return showHelp_; }
  void setShowHelp(bool show);
  QCheckBox* checkBox() const { return checkBox_; }
  Popover* helpPopover() const { return popover_; }

 private:
  void sync();

  AppModel& model_;
  bool showHelp_ = false;
  LumoCheckBox* checkBox_;
  SymbolButton* info_;
  QPointer<Popover> popover_;
};

}  // namespace velotrim
