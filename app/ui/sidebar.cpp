/*
 * Builds a column of selectable rows over the application model and keeps it in step with that
 * model. A click calls a model action and changes nothing here directly; the result comes back
 * through the stateChanged signal to sync(), which sets selection, enabled state and the saved
 * rows. Built-in rows are made once in the constructor, while saved rows are replaced together
 * whenever the list of recipe ids differs from the one last shown. sync() touches nearly every
 * widget, so its first call has to wait until the constructor has created them.
 */
#include "ui/sidebar.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/focus_ring.h"
#include "ui/link_button.h"
#include "ui/lumo.h"
#include "ui/symbols.h"
#include "text.h"

namespace velotrim {
namespace {

// Letter spacing has no parameter in the label helper, so the finished font is copied, changed and
// set again.
QLabel* eyebrow(const QString& heading, QWidget* parent) {
  auto* l = Lumo::label(heading, 9, 600, Lumo::secondary(), parent);
  QFont f = l->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  l->setFont(f);
  return l;
}

// Makes an empty box with its own column, so a group can be enabled or disabled as a unit. The
// column is handed back through the pointer and belongs to the box; the caller still has to add
// the box to a layout.
QWidget* section(QWidget* parent, QVBoxLayout** column, int spacing) {
  auto* box = new QWidget(parent);
  *column = new QVBoxLayout(box);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(spacing);
  return box;
}

// A saved recipe's row with its context menu of one destructive item.
class SavedRecipeRow : public QWidget {
 public:
  // The row does not create its menu. rebuildSavedRows() makes the menu first and then turns it
  // into a child of this row, so both are deleted together.
  SavedRecipeRow(QMenu* actions, QWidget* parent) : QWidget(parent), actions_(actions) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // exec() runs its own event loop until the menu closes, so a chosen action can lead to a
    // rebuild of the rows while this call is still on the stack.
    if (isEnabled()) actions_->exec(event->globalPos());
  }

 private:
  QMenu* actions_;
};

}  // namespace

NavRow::NavRow(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  // Before anything is announced, so the row is read through its selectable interface.
  Accessibility::setSelected(this, false);
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  FocusRing::setOutlineRadius(this, 8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFont(Lumo::font(12, 500));
}

// sync() calls this for every row at each model change; the early return spares unchanged rows a
// repaint and a repeated accessibility update.
void NavRow::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  setFont(Lumo::font(12, selected ? 600 : 500));
  Accessibility::setSelected(this, selected);
  update();
}

// Measured in the heavier selected weight whatever the state, so selecting a row does not change
// its preferred size. A title 80 wide gives 9 + 19 + 7 + 80 + 9 = 124, and a font height of 15
// gives 17 + 16 = 33.
QSize NavRow::sizeHint() const {
  const QFontMetricsF m(Lumo::font(12, 600));
  return {9 + 19 + 7 + qCeil(m.horizontalAdvance(text())) + 9, qMax(qCeil(m.height()), 17) + 16};
}

// The width may shrink well below the title, which is then elided when painted; the height stays
// that of the full hint.
QSize NavRow::minimumSizeHint() const { return {60, sizeHint().height()}; }

void NavRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Set before anything is drawn, so the background, symbol and title all dim together.
  painter.setOpacity(isEnabled() ? (isDown() ? 0.72 : 1.0) : 0.45);
  if (selected_) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, Lumo::faint());
  }
  const QColor colour = selected_ ? Lumo::violet() : Lumo::withAlpha(Lumo::ink(), 0.82);
  painter.setPen(colour);
  painter.setFont(Symbols::font(14));
  painter.drawText(QRectF(9, 0, 19, height()), Qt::AlignCenter, Symbols::glyph(symbol_));
  painter.setFont(font());
  // The box starts after the left margin, the symbol and the gap, at 35, and leaves 9 on the
  // right: a row 200 wide has 156 for its title. These numbers must stay in step with sizeHint().
  const QRectF textBox(9 + 19 + 7, 0, width() - (9 + 19 + 7) - 9, height());
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textBox.width()));
}

Sidebar::Sidebar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("sidebar"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 16, 12, 16);
  outer->setSpacing(14);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);  // its controls are the Tab stops, not the area
  Lumo::styleScrollBars(scroll);
  scroll->setWidgetResizable(true);
  // Together with the resizable widget this fits the sections to the width of the viewport, so
  // long names are elided and do not scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  auto* sections = new QWidget;
  sections->setAutoFillBackground(false);
  auto* sectionsColumn = new QVBoxLayout(sections);
  sectionsColumn->setContentsMargins(0, 0, 0, 0);
  sectionsColumn->setSpacing(18);

  // Naming method.
  QVBoxLayout* methodColumn = nullptr;
  QWidget* method = section(sections, &methodColumn, 8);
  methodColumn->addWidget(eyebrow(QStringLiteral("RENAME WITH"), method));
  // Both method rows merely request a mode. sync() marks one of them once the model reports its
  // state, so the two cannot be selected together.
  rulesRow_ = new NavRow(QStringLiteral("slider.horizontal.3"), QStringLiteral("Naming rules"), method);
  rulesRow_->setObjectName(QStringLiteral("modeRules"));
  spreadsheetRow_ = new NavRow(QStringLiteral("tablecells"), QStringLiteral("Spreadsheet"), method);
  spreadsheetRow_->setObjectName(QStringLiteral("modeSpreadsheet"));
  methodColumn->addWidget(rulesRow_);
  methodColumn->addWidget(spreadsheetRow_);
  sectionsColumn->addWidget(method);
  connect(rulesRow_, &QAbstractButton::clicked, &model_, [this] { model_.setMode(RenameMode::rules); });
  connect(spreadsheetRow_, &QAbstractButton::clicked, &model_, [this] { model_.setMode(RenameMode::spreadsheet); });

  // Quick recipes.
  QVBoxLayout* quickColumn = nullptr;
  quickSection_ = section(sections, &quickColumn, 8);
  quickSection_->setObjectName(QStringLiteral("quickRecipes"));
  quickColumn->addWidget(eyebrow(QStringLiteral("QUICK RECIPES"), quickSection_));
  int n = 0;
  for (const Recipe& recipe : Recipe::builtIn()) {
    auto* row = new NavRow(qs(recipe.symbol), qs(recipe.name), quickSection_);
    // The number follows the order of the built-in list, giving builtInRecipe0, builtInRecipe1 and
    // so on.
    row->setObjectName(QStringLiteral("builtInRecipe%1").arg(n++));
    row->setAccessibleName(qs(recipe.name));
    // The title may be elided in a narrow column, so the tooltip carries the full name.
    row->setToolTip(qs(recipe.name));
    quickColumn->addWidget(row);
    // Each row is kept with its recipe so that sync() can compare the recipe's id with the model's
    // selection.
    builtInRows_.emplace_back(row, recipe);
    // The recipe is captured by value because the loop's reference is gone by the time of the
    // click.
    connect(row, &QAbstractButton::clicked, &model_, [this, recipe] { model_.apply(recipe); });
  }
  freshRow_ = new NavRow(QStringLiteral("slider.horizontal.3"), QStringLiteral("Start fresh"), quickSection_);
  freshRow_->setObjectName(QStringLiteral("startFresh"));
  quickColumn->addWidget(freshRow_);
  connect(freshRow_, &QAbstractButton::clicked, &model_, [this] { model_.startFresh(); });
  sectionsColumn->addWidget(quickSection_);

  // Saved recipes.
  QVBoxLayout* savedColumn = nullptr;
  savedSection_ = section(sections, &savedColumn, 10);
  savedSection_->setObjectName(QStringLiteral("savedRecipes"));
  auto* savedHeading = new QHBoxLayout;
  savedHeading->addWidget(eyebrow(QStringLiteral("SAVED RECIPES"), savedSection_));
  savedHeading->addStretch(1);
  addRecipe_ = new SymbolButton(QStringLiteral("plus"), 11, Lumo::ink(), QSize(22, 22), savedSection_);
  addRecipe_->setObjectName(QStringLiteral("addRecipe"));
  addRecipe_->setAccessibleName(QStringLiteral("Save current rules as a recipe"));
  addRecipe_->setToolTip(QStringLiteral("Save current rules as a recipe"));
  connect(addRecipe_, &QAbstractButton::clicked, &model_, [this] { model_.setShowSaveRecipe(true); });
  savedHeading->addWidget(addRecipe_);
  savedColumn->addLayout(savedHeading);
  savedHint_ = Lumo::label(QStringLiteral("Save rules you use often."), 10, 400, Lumo::secondary(), savedSection_);
  savedHint_->setObjectName(QStringLiteral("savedRecipesHint"));
  savedHint_->setWordWrap(true);
  savedHint_->setContentsMargins(3, 0, 3, 0);
  savedColumn->addWidget(savedHint_);
  // The rows have a layout of their own, so a rebuild can replace them without disturbing the
  // heading and the hint above.
  savedRows_ = new QVBoxLayout;
  savedRows_->setSpacing(10);
  savedColumn->addLayout(savedRows_);
  sectionsColumn->addWidget(savedSection_);
  // Takes up the spare height, so the sections stay together at the top when they do not fill the
  // area.
  sectionsColumn->addStretch(1);

  // The scroll area becomes the owner of the sections, which were created without a parent. Their
  // layout has to be in place before this call.
  scroll->setWidget(sections);
  outer->addWidget(scroll, 1);

  tutorial_ = new LinkButton(QStringLiteral("Quick tutorial"), Lumo::font(11, 500), Lumo::violet(), this);
  tutorial_->setObjectName(QStringLiteral("sidebarTutorial"));
  tutorial_->setSymbol(QStringLiteral("questionmark.circle"), 5);
  tutorial_->setFullWidth(true);
  tutorial_->setVerticalPadding(5);
  tutorial_->setToolTip(QStringLiteral("Practice a rename and undo with sample names"));
  connect(tutorial_, &QAbstractButton::clicked, &model_, [this] { model_.presentTutorial(); });
  outer->addWidget(tutorial_);

  auto* privacy = new QHBoxLayout;
  privacy->setSpacing(5);
  privacy->addWidget(new SymbolView(QStringLiteral("lock.shield"), 9, Lumo::secondary(), this));
  privacy->addWidget(Lumo::label(QStringLiteral("Files stay on your computer"), 9, 400, Lumo::secondary(), this));
  privacy->addStretch(1);
  outer->addLayout(privacy);

  connect(&model_, &AppModel::stateChanged, this, &Sidebar::sync);
  // The signal reports later changes, so the state the model already has must be read once here.
  sync();
}

// In spreadsheet mode no recipe counts as selected, even if the model still holds one. The
// selection is tested before its id is read, and ids are compared because two recipes may share a
// name.
bool Sidebar::isSelected(const Recipe& recipe) const {
  return model_.mode() == RenameMode::rules && model_.selectedRecipe() && model_.selectedRecipe()->id == recipe.id;
}

// Discards all the saved rows and makes new ones from the model, recording the ids in the order
// shown. That record is what sync() compares against to decide whether another rebuild is needed.
void Sidebar::rebuildSavedRows() {
  // Later, not now: the click that led here may still be running in one of these menus.
  for (auto& [row, recipe] : savedRowButtons_) {
    // The stored pointer is the inner row; its parent box also holds the actions button and the
    // menu, so the box is what has to go.
    QWidget* box = row->parentWidget();
    // Deletion waits for the event loop, so the old box is hidden and taken out of the layout now,
    // or it would show beside its replacement.
    box->hide();
    savedRows_->removeWidget(box);
    box->deleteLater();
  }
  // Forgotten at once, because these pointers will dangle when the deferred deletion runs.
  savedRowButtons_.clear();
  savedIds_.clear();
  // New widgets join the end of the window's Tab chain; each row goes back after the one above.
  QWidget* above = addRecipe_;
  for (const Recipe& recipe : model_.savedRecipes()) {
    auto* menu = new QMenu(this);
    auto* rowBox = new SavedRecipeRow(menu, savedSection_);
    // The window flags are passed along because setParent() without them clears the popup type,
    // and the menu would become an ordinary child inside the row.
    menu->setParent(rowBox, menu->windowFlags());
    auto* line = new QHBoxLayout(rowBox);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* row = new NavRow(qs(recipe.symbol), qs(recipe.name), rowBox);
    row->setObjectName(QStringLiteral("savedRecipe"));
    row->setAccessibleName(qs(recipe.name));
    row->setToolTip(qs(recipe.name));
    line->addWidget(row, 1);
    auto* more = new QToolButton(rowBox);
    more->setObjectName(QStringLiteral("savedRecipeActions"));
    more->setAccessibleName(QStringLiteral("Actions for ") + qs(recipe.name));
    more->setToolTip(QStringLiteral("Recipe actions"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setFont(Symbols::font(12));
    more->setText(Symbols::glyph(QStringLiteral("ellipsis")));
    more->setFixedWidth(20);
    // Dimmed with its section while disabled, at the opacity of every disabled control.
    more->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; "
                                       "color: rgb(117,112,125); padding: 0; }"
                                       "QToolButton:disabled { color: rgba(117,112,125,115); }"
                                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    QAction* remove = menu->addAction(QStringLiteral("Delete recipe"));
    remove->setObjectName(QStringLiteral("deleteRecipe"));
    // The button does not take ownership of the menu. The same menu also opens on a right click
    // anywhere in the row.
    more->setMenu(menu);
    line->addWidget(more);
    savedRows_->addWidget(rowBox);
    // Two recipes give the chain addRecipe_, first row, first actions button, second row, second
    // actions button.
    QWidget::setTabOrder(above, row);
    QWidget::setTabOrder(row, more);
    above = more;
    connect(row, &QAbstractButton::clicked, &model_, [this, recipe] { model_.apply(recipe); });
    // The action passes its own copy of the recipe, which does not depend on the model's list
    // staying unchanged.
    connect(remove, &QAction::triggered, &model_, [this, recipe] { model_.deleteRecipe(recipe); });
    savedRowButtons_.emplace_back(row, recipe);
    savedIds_.push_back(recipe.id);
  }
}

void Sidebar::sync() {
  const bool rulesMode = model_.mode() == RenameMode::rules;
  rulesRow_->setSelected(rulesMode);
  spreadsheetRow_->setSelected(!rulesMode);
  // Disabling a section disables its children too, so its rows dim and ignore clicks while a
  // spreadsheet supplies the names.
  quickSection_->setEnabled(rulesMode);
  savedSection_->setEnabled(rulesMode);
  for (auto& [row, recipe] : builtInRows_) row->setSelected(isSelected(recipe));
  freshRow_->setSelected(rulesMode && model_.isFresh());

  // Ids are compared in order, so an added, deleted or moved recipe causes a rebuild. An unchanged
  // list keeps its widgets, and with them the keyboard focus and any open menu.
  std::vector<Uuid> ids;
  for (const Recipe& recipe : model_.savedRecipes()) ids.push_back(recipe.id);
  if (ids != savedIds_) rebuildSavedRows();
  // Has to follow the rebuild, since new rows start out unselected.
  for (auto& [row, recipe] : savedRowButtons_) row->setSelected(isSelected(recipe));
  savedHint_->setVisible(model_.savedRecipes().empty());

  tutorial_->setEnabled(model_.canPresentTutorial());
  const bool locked = model_.busy() || model_.authorizingFolders();
  // Locks the whole column over the settings above. Unlocking it leaves a section disabled if it
  // was disabled on its own account.
  setEnabled(!locked);
}

}  // namespace velotrim
