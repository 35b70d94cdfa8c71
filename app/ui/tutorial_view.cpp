#include "ui/tutorial_view.h"

namespace velotrim {

TutorialView::TutorialView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) { (void)model_; }

}  // namespace velotrim
