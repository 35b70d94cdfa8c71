#pragma once

#include <QDialog>
#include <array>

#include "ui/tutorial_practice.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;

namespace velotrim {

class AppModel;
class LumoButton;
class SymbolLabel;
class TutorialProgress;

// The tutorial sheet: a welcome page, a practice preview, its rename and undo, and next steps, on
// three sample names that exist only on screen. Its own state (the step and the practice) lives
// as long as the sheet; it changes nothing in the model but the tutorial flag, which
// finishTutorial() sets however the sheet closes. Main thread only.
class TutorialView : public QDialog {
  Q_OBJECT

 public:
  enum class Step { welcome = 0, preview = 1, undo = 2, finish = 3 };

  explicit TutorialView(AppModel& model, QWidget* parent = nullptr);

  Step step() const { return step_; }
  const TutorialPractice& practice() const { return practice_; }

  void done(int result) override;

 private:
  void goBack();
  void advance();
  QString actionTitle() const;
  void confirmSampleRename();
  void renameSamples();
  void refresh();

  QWidget* welcomePage();
  QWidget* previewPage();
  QWidget* undoPage();
  QWidget* finishPage();
  QWidget* namePairs();
  QWidget* heading(const QString& title, const QString& detail, QLabel** titleLabel = nullptr,
                   QLabel** detailLabel = nullptr);
  QWidget* nextStep(const QString& number, const QString& title, const QString& detail);

  AppModel& model_;
  Step step_ = Step::welcome;
  Step shownStep_ = Step::welcome;  // the page refresh() last showed
  TutorialPractice practice_;
  bool finished_ = false;

  TutorialProgress* progress_ = nullptr;
  std::array<QWidget*, 4> pages_{};
  QScrollArea* scroll_ = nullptr;
  LumoButton* back_ = nullptr;
  LumoButton* action_ = nullptr;
  QMessageBox* alert_ = nullptr;

  // Preview page.
  QButtonGroup* method_ = nullptr;
  QLineEdit* projectName_ = nullptr;
  QWidget* rulesBlock_ = nullptr;
  QWidget* spreadsheetBlock_ = nullptr;
  std::array<QLabel*, 3> proposed_{};
  SymbolLabel* status_ = nullptr;

  // Undo page.
  QLabel* undoTitle_ = nullptr;
  QLabel* undoDetail_ = nullptr;
  std::array<SymbolLabel*, 3> undoNames_{};
};

}  // namespace velotrim
