#include "ui/save_recipe_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/lumo.h"
#include "ui/lumo_button_style.h"

namespace velotrim {

SaveRecipeSheet::SaveRecipeSheet(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("saveRecipeSheet"));
  setWindowTitle(QStringLiteral("Keep this recipe"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(390);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Lumo::canvas());
  setPalette(p);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(30, 30, 30, 30);
  column->setSpacing(20);
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->addWidget(Lumo::label(QStringLiteral("Keep this recipe"), 24, 600));
  auto* intro = Lumo::label(QStringLiteral("Save the current naming rules and pick up where you left off."), 12, 400,
                            Lumo::secondary());
  intro->setWordWrap(true);
  column->addWidget(intro);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("recipeName"));
  name_->setPlaceholderText(QStringLiteral("Recipe name"));
  name_->setAccessibleName(QStringLiteral("Recipe name"));
  name_->setFont(Lumo::font(13));
  name_->setMinimumWidth(330);
  column->addWidget(name_);
  auto* note = Lumo::label(QStringLiteral("Up to 40 characters. Your recipes stay on this computer."), 11, 400,
                           Lumo::secondary());
  note->setWordWrap(true);
  column->addWidget(note);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new LumoButton(QStringLiteral("Cancel"), false, this);
  cancel->setObjectName(QStringLiteral("saveRecipeCancel"));
  save_ = new LumoButton(QStringLiteral("Save recipe"), true, this);
  save_->setDefault(true);  // what Return in the name field does
  save_->setObjectName(QStringLiteral("saveRecipeSave"));
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  buttons->addWidget(save_);
  column->addLayout(buttons);

  connect(name_, &QLineEdit::textEdited, &model_, [this](const QString& value) { model_.setRecipeName(value); });
  connect(name_, &QLineEdit::returnPressed, &model_, [this] { model_.saveRecipe(); });
  connect(cancel, &QAbstractButton::clicked, &model_, [this] { model_.setShowSaveRecipe(false); });
  connect(save_, &QAbstractButton::clicked, &model_, [this] { model_.saveRecipe(); });
  connect(&model_, &AppModel::recipeNameChanged, this, &SaveRecipeSheet::sync);
  sync();
}

void SaveRecipeSheet::sync() {
  // Setting equal text would still move the cursor to the end, which would disturb typing in the
  // middle of a name.
  if (name_->text() != model_.recipeName()) name_->setText(model_.recipeName());
  // A name of spaces alone trims to nothing and leaves the button disabled.
  save_->setEnabled(!model_.recipeName().trimmed().isEmpty());
}

void SaveRecipeSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  name_->setFocus(Qt::OtherFocusReason);
}

void SaveRecipeSheet::keyPressEvent(QKeyEvent* event) {
  // Escape is the sheet's cancel action; Return outside the field is its default action.
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own Escape handling would hide the dialog while the model still counted it as
    // shown.
    model_.setShowSaveRecipe(false);
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (save_->isEnabled()) model_.saveRecipe();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velotrim
