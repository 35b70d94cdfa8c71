// What a screen reader on Linux gets: the accessibility tree read the way AT-SPI reads it, from
// the application down through child(), with each element's role, name, description, value and
// state, never the widgets' own properties. The pickers, the problem rows of the preview, the
// sidebar's selection, the decorative symbols, the tutorial's name table and the busy indicator.

#include <QAccessible>
#include <QComboBox>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui/spreadsheet_editor.h"
#include "ui/symbols.h"
#include "ui/tutorial_view.h"
#include "window_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

namespace {

// Every element reached from `root` through child(), depth first, `root` included.
QList<QAccessibleInterface*> walk(QAccessibleInterface* root) {
  QList<QAccessibleInterface*> reached;
  QList<QAccessibleInterface*> pending{root};
  while (!pending.isEmpty()) {
    QAccessibleInterface* element = pending.takeLast();
    // child() can return null and an element can be invalid. Such an element is left out together
    // with everything below it.
    if (!element || !element->isValid()) continue;
    reached << element;
    // Children go onto the stack last to first, so takeLast() returns them in reading order: A, B,
    // C are pushed as C, B, A, and A's whole subtree comes out before B. The sidebar test depends
    // on this order.
    for (int index = element->childCount() - 1; index >= 0; --index) pending << element->child(index);
  }
  return reached;
}

// The tree from the application object, where AT-SPI starts.
QList<QAccessibleInterface*> wholeTree() { return walk(QAccessible::queryAccessibleInterface(qApp)); }

// The element of a widget as the tree reaches it, or nullptr when the tree does not list it.
QAccessibleInterface* reached(const QWidget* widget) {
  // Searches from the application down instead of asking for the widget's interface, because Qt
  // can supply an interface for a widget that the tree does not lead to. A null result therefore
  // means that a screen reader would not find it either.
  for (QAccessibleInterface* element : wholeTree())
    if (element->object() == widget) return element;
  return nullptr;
}

// Keeps the order of the elements, so comparing the result with a list checks the reading order as
// well as the names.
QStringList namesOf(const QList<QAccessibleInterface*>& elements) {
  QStringList names;
  for (QAccessibleInterface* element : elements) names << element->text(QAccessible::Name);
  return names;
}

// Direct children only, whereas walk() also returns the root and everything deeper.
QList<QAccessibleInterface*> childrenOf(QAccessibleInterface* element) {
  QList<QAccessibleInterface*> children;
  for (int index = 0; index < element->childCount(); ++index) children << element->child(index);
  return children;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void pickersAreNamedByTheirTitles_data();
  void pickersAreNamedByTheirTitles();
  void problemRowReadsItsProposedName();
  void selectedRowReadsAsSelected_data();
  void selectedRowReadsAsSelected();
  void decorativeSymbolsAreLeftOut();
  void tutorialNameRowsAreOneElementEach();
  void busyIndicatorHasRoleAndName();
  void controlsReadAsTheyAct_data();
  void controlsReadAsTheyAct();
  void arrowsMoveTheChoice_data();
  void arrowsMoveTheChoice();
};

// `picker` is the combo box's object name and `name` is what must be read aloud. `inEditor` tells
// the test to open the spreadsheet editor and look there instead of in the whole window.
void AccessibilityTest::pickersAreNamedByTheirTitles_data() {
  QTest::addColumn<QString>("picker");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("inEditor");
  QTest::newRow("rules/letter case") << "nameCase" << "Letter case" << false;
  QTest::newRow("rules/sequence digits") << "sequencePadding" << "Sequence digits" << false;
  QTest::newRow("spreadsheet editor/format") << "formatPicker" << "Spreadsheet format" << true;
}

void AccessibilityTest::pickersAreNamedByTheirTitles() {
  QFETCH(QString, picker);
  QFETCH(QString, name);
  QFETCH(bool, inEditor);
  WindowFixture w;
  w.setRules(baseNamed("", true));
  QWidget* owner = w.window.get();
  if (inEditor) {
    w.model->editSpreadsheet();
    SpreadsheetEditor* editor = nullptr;
    // The editor may not be there at once, so the condition is retried until it exists and is
    // visible. The assignment inside it keeps the pointer for the lookup below.
    QTRY_VERIFY((editor = w.window->findChild<SpreadsheetEditor*>()) && editor->isVisible());
    owner = editor;
  }
  auto* combo = owner->findChild<QComboBox*>(picker);
  QVERIFY(combo);
  QAccessibleInterface* element = reached(combo);
  QVERIFY2(element, "the picker is not in the tree");
  QCOMPARE(element->role(), QAccessible::ComboBox);
  QCOMPARE(element->text(QAccessible::Name), name);
  QCOMPARE(element->text(QAccessible::Value), combo->currentText());
  // The chosen item is the value, whichever it is; the name stays.
  const int last = combo->count() - 1;
  // Guards the next check: if the last item were already chosen, the value would match without any
  // update having happened.
  QVERIFY(combo->currentIndex() != last);
  combo->setCurrentIndex(last);
  QCOMPARE(element->text(QAccessible::Name), name);
  QCOMPARE(element->text(QAccessible::Value), combo->itemText(last));
  // Its list of items hangs below it.
  QCOMPARE(element->childCount(), 1);
  // The combo box has the list as its single child, and the items are one level further down.
  QCOMPARE(element->child(0)->childCount(), combo->count());
}

void AccessibilityTest::problemRowReadsItsProposedName() {
  WindowFixture w;
  w.addFolder("photos", {"x.txt", "y.txt"});
  RenameRules rules;
  rules.find = "x";
  rules.replacement = "a/b";
  w.setRules(rules);

  QAccessibleInterface* table = nullptr;
  for (QAccessibleInterface* element : wholeTree())
    if (element->role() == QAccessible::Table && element->text(QAccessible::Name) == u"Filename preview") table = element;
  QVERIFY2(table, "the preview table is not in the tree");
  QAccessibleTableInterface* cells = table->tableInterface();
  QVERIFY(cells);
  QCOMPARE(cells->rowCount(), 2);
  // Every column is named, the status column too, though it shows no title.
  QStringList headers;
  for (QAccessibleInterface* element : childrenOf(table))
    if (element->role() == QAccessible::ColumnHeader) headers << element->text(QAccessible::Name);
  QCOMPARE(headers, (QStringList{"Original name", "New name", "Status"}));

  struct Expect {
    const char* original;
    const char* proposed;
    const char* problem;  // nullptr: none
    const char* status;
  };
  const Expect rows[] = {{"x.txt", "a/b.txt", "Remove slashes, colons, or control characters.",
                          "Remove slashes, colons, or control characters."},
                         {"y.txt", "y.txt", nullptr, "Unchanged"}};
  for (int row = 0; row < 2; ++row) {
    const Expect& e = rows[row];
    QAccessibleInterface* original = cells->cellAt(row, 0);
    QAccessibleInterface* proposed = cells->cellAt(row, 1);
    QAccessibleInterface* status = cells->cellAt(row, 2);
    QCOMPARE(original->text(QAccessible::Name), QString::fromUtf8(e.original));
    QCOMPARE(original->text(QAccessible::Description), qs(w.f.dir.path("photos/" + std::string(e.original))));
    QCOMPARE(proposed->text(QAccessible::Name), QString::fromUtf8(e.proposed));
    QCOMPARE(proposed->text(QAccessible::Description), e.problem ? QString::fromUtf8(e.problem) : QString());
    QCOMPARE(status->text(QAccessible::Name), QString::fromUtf8(e.status));
  }
}

// `setup` is a keyword that the test turns into model calls, and `selected` lists the names of the
// rows expected to be selected, from top to bottom. The method row counts as well, so a chosen
// recipe gives two names.
void AccessibilityTest::selectedRowReadsAsSelected_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QStringList>("selected");
  const QString rules = QStringLiteral("Naming rules");
  QTest::newRow("method/fresh rules") << "fresh" << QStringList{rules, "Start fresh"};
  QTest::newRow("recipe/built-in") << "built-in" << QStringList{rules, qs(Recipe::builtIn()[1].name)};
  QTest::newRow("recipe/saved") << "saved" << QStringList{rules, "Holiday"};
  // Edited rules belong to no recipe row, so only the method stays selected.
  QTest::newRow("recipe/edited") << "edited" << QStringList{rules};
  QTest::newRow("method/spreadsheet") << "spreadsheet" << QStringList{"Spreadsheet"};
}

void AccessibilityTest::selectedRowReadsAsSelected() {
  QFETCH(QString, setup);
  QFETCH(QStringList, selected);
  WindowFixture w;
  w.model->setShowSaveRecipe(true);
  w.model->setRecipeName(QStringLiteral("Holiday"));
  // Saved for every data row, so the sidebar lists the same rows each time and only the selection
  // differs. The "saved" case needs no branch below, because saving leaves the new recipe
  // selected.
  w.model->saveRecipe();
  if (setup == u"fresh") w.model->startFresh();
  if (setup == u"built-in") w.model->apply(Recipe::builtIn()[1]);
  if (setup == u"edited") w.setRules(baseNamed("edited"));
  if (setup == u"spreadsheet") w.model->setMode(RenameMode::spreadsheet);

  QAccessibleInterface* sidebar = reached(w.find<QWidget>("sidebar"));
  QVERIFY(sidebar);
  QList<QAccessibleInterface*> rows;
  QStringList shownSelected;
  for (QAccessibleInterface* element : walk(sidebar)) {
    // A sidebar row is recognised by being a button that can be selected. Plain buttons and labels
    // are passed over.
    if (element->role() != QAccessible::Button || !element->state().selectable) continue;
    rows << element;
    if (element->state().selected) shownSelected << element->text(QAccessible::Name);
    // Selection is a state, never spoken as part of the description.
    QVERIFY(!element->text(QAccessible::Description).contains(u"Selected"));
  }
  // Both methods, the built-in recipes with "Start fresh", and the saved one.
  QStringList expectedRows{"Naming rules", "Spreadsheet"};
  for (const Recipe& recipe : Recipe::builtIn()) expectedRows << qs(recipe.name);
  expectedRows << "Start fresh" << "Holiday";
  // Checks the full list in order, so a missing, extra or moved row fails here before the
  // selection is compared.
  QCOMPARE(namesOf(rows), expectedRows);
  QCOMPARE(shownSelected, selected);
}

void AccessibilityTest::decorativeSymbolsAreLeftOut() {
  WindowFixture w;
  // The tutorial gets a model of its own and is shown as a separate top-level window, so
  // wholeTree() covers both it and the main window.
  ModelFixture tutorialModel;
  auto model = tutorialModel.make();
  model->presentTutorial();
  TutorialView tutorial(*model);
  tutorial.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tutorial));

  // Elements whose object is not a SymbolView give null in the cast and are skipped. Only the
  // arrow is ruled out here; other symbols may be in the tree.
  for (QAccessibleInterface* element : wholeTree())
    if (auto* symbol = qobject_cast<SymbolView*>(element->object()))
      QVERIFY2(symbol->symbol() != u"arrow.right", "an arrow is read");

  // Between the find and the replacement fields: nothing.
  QAccessibleInterface* find = reached(w.find<QLineEdit>("find"));
  QVERIFY(find);
  // Comparing the whole group catches anything that would be read between the two fields, since it
  // would add a name to the list.
  const QList<QAccessibleInterface*> findGroup = childrenOf(find->parent());
  QCOMPARE(namesOf(findGroup), (QStringList{"FIND & REPLACE", "Find", "Replace with"}));

  // A sample on the welcome card reads its name and "SAMPLE", not its file-type tile.
  QAccessibleInterface* sample = nullptr;
  for (QAccessibleInterface* element : walk(reached(tutorial.findChild<QWidget*>("welcomePage"))))
    if (element->role() == QAccessible::StaticText && element->text(QAccessible::Name) == u"Brand deck v7.pdf")
      sample = element;
  QVERIFY(sample);
  QCOMPARE(namesOf(childrenOf(sample->parent())), (QStringList{"Brand deck v7.pdf", "SAMPLE"}));
}

void AccessibilityTest::tutorialNameRowsAreOneElementEach() {
  ModelFixture fixture;
  auto model = fixture.make();
  model->presentTutorial();
  TutorialView tutorial(*model);
  tutorial.show();
  QVERIFY(QTest::qWaitForWindowExposed(&tutorial));
  // Leaves the welcome page for the one with the name table.
  QTest::mouseClick(tutorial.findChild<QPushButton*>("actionButton"), Qt::LeftButton);

  QAccessibleInterface* table = reached(tutorial.findChild<QWidget*>("namePairs"));
  QVERIFY(table);
  // Reads the table again on every call, so a check made after an edit does not depend on the rows
  // found before it.
  auto rows = [&] {
    QList<QAccessibleInterface*> found;
    for (QAccessibleInterface* element : childrenOf(table))
      if (element->role() == QAccessible::StaticText) found << element;
    return found;
  };
  QCOMPARE(namesOf(rows()), (QStringList{"Brand deck v7.pdf, studio-north-001.pdf", "IMG_8492.jpg, studio-north-002.jpg",
                                         "Logo Final FINAL.png, studio-north-003.png"}));
  // Without children, old and new name are read together as one element instead of two.
  for (QAccessibleInterface* row : rows()) QCOMPARE(row->childCount(), 0);

  // The element follows the practice.
  auto* project = tutorial.findChild<QLineEdit*>("projectNameField");
  // The project name is lower-cased for the file name: "Acme" gives acme-001.pdf in the first row.
  // The check below does not wait, so the tree has to be up to date when setText() returns.
  project->setText(QStringLiteral("Acme"));
  QCOMPARE(rows().first()->text(QAccessible::Name), QStringLiteral("Brand deck v7.pdf, acme-001.pdf"));
}

void AccessibilityTest::busyIndicatorHasRoleAndName() {
  WindowFixture w;
  w.addFolder("photos", {"a.txt"});
  auto indicators = [] {
    QList<QAccessibleInterface*> found;
    for (QAccessibleInterface* element : wholeTree())
      if (element->role() == QAccessible::ProgressBar) found << element;
    return found;
  };
  // The indicator is in the tree while nothing runs, only marked invisible. That is why the one
  // element found here can be followed through both changes of the busy state.
  QCOMPARE(indicators().size(), 1);
  QAccessibleInterface* indicator = indicators().first();
  QVERIFY(indicator->state().invisible);

  AppModelTesting::setBusy(*w.model, true);
  QCOMPARE(indicator->text(QAccessible::Name), QStringLiteral("In progress"));
  QVERIFY(!indicator->state().invisible);
  QCOMPARE(indicator->childCount(), 0);
  AppModelTesting::setBusy(*w.model, false);
  QVERIFY(indicator->state().invisible);
}

namespace {

// A control reached where the user meets it: "window" (rules mode), "spreadsheet" (spreadsheet
// mode) or "tutorial" (its preview page, or its finish page for `finish`).
struct Place {
  WindowFixture w;
  QWidget* root = nullptr;
  explicit Place(const QString& where) {
    w.addFolder("photos", {"a.txt", "b.txt"});
    root = w.window.get();
    if (where == u"spreadsheet") w.model->setMode(RenameMode::spreadsheet);
    if (where.startsWith(u"tutorial")) {
      w.model->presentTutorial();
      auto* tutorial = qobject_cast<TutorialView*>(w.window->contentView()->tutorialSheet());
      QVERIFY(tutorial);
      root = tutorial;
      QTRY_VERIFY(QApplication::activeWindow() == tutorial);
      auto* action = tutorial->findChild<QPushButton*>("actionButton");
      QTest::mouseClick(action, Qt::LeftButton);
      if (where == u"tutorial/finish") {
        tutorial->findChild<QPushButton*>("actionButton")->click();  // the confirmation
        for (QWidget* top : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            for (QAbstractButton* button : box->buttons())
              if (button->text() == u"Rename samples") button->click();
        QTRY_COMPARE(tutorial->step(), TutorialView::Step::undo);
        action->click();
        action->click();
        QTRY_COMPARE(tutorial->step(), TutorialView::Step::finish);
      }
    }
  }
  QWidget* find(const QString& name) const { return root->findChild<QWidget*>(name); }
};

}  // namespace

// Roles a reader can trust: each control is read as what it does, with the states that go with
// that role and no others.
void AccessibilityTest::controlsReadAsTheyAct_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("role");
  QTest::addColumn<QString>("readName");
  QTest::addColumn<QString>("group");  // the named group it is read in, if any
  QTest::newRow("separators/chosen segment") << "window" << "separator-unchanged" << int(QAccessible::RadioButton)
                                             << "Keep original separators" << "Separators";
  QTest::newRow("separators/other segment") << "window" << "separator-space" << int(QAccessible::RadioButton)
                                            << "Space" << "Separators";
  QTest::newRow("tutorial/naming method") << "tutorial" << "methodSpreadsheetButton" << int(QAccessible::RadioButton)
                                          << "Spreadsheet" << "Naming method";
  QTest::newRow("spreadsheet inspector/how it works") << "spreadsheet" << "howItWorksToggle"
                                                      << int(QAccessible::Button) << "How it works" << "";
  QTest::newRow("tutorial/full guide") << "tutorial/finish" << "guideLink" << int(QAccessible::Link)
                                       << "Full guide ↗" << "";
  QTest::newRow("tutorial/progress") << "tutorial" << "tutorialProgress" << int(QAccessible::StaticText)
                                     << "Tutorial step 2 of 4" << "";
}

void AccessibilityTest::controlsReadAsTheyAct() {
  QFETCH(QString, where);
  QFETCH(QString, name);
  QFETCH(int, role);
  QFETCH(QString, readName);
  QFETCH(QString, group);
  Place place(where);
  QWidget* widget = place.find(name);
  QVERIFY(widget);
  QAccessibleInterface* element = reached(widget);
  QVERIFY2(element, "not in the tree");
  QCOMPARE(int(element->role()), role);
  QCOMPARE(element->text(QAccessible::Name), readName);
  QCOMPARE(element->childCount(), 0);
  if (!group.isEmpty()) {
    QCOMPARE(element->parent()->role(), QAccessible::Grouping);
    QCOMPARE(element->parent()->text(QAccessible::Name), group);
  }

  auto* button = qobject_cast<QAbstractButton*>(widget);
  const QAccessible::State state = element->state();
  if (role == QAccessible::RadioButton) {
    QVERIFY(state.checkable);
    QCOMPARE(bool(state.checked), button->isChecked());
  } else if (name == u"howItWorksToggle") {
    // A disclosure: expandable, collapsed at first and expanded once pressed, never "checked".
    QVERIFY(state.expandable);
    QVERIFY(!state.expanded && state.collapsed);
    QVERIFY(!state.checkable && !state.checked);
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(element->state().expanded && !element->state().collapsed);
    QVERIFY(place.find(QStringLiteral("howItWorksContent"))->isVisible());
  } else {
    QVERIFY(!state.checkable && !state.checked);
  }
}

// The segments of a single choice are one Tab stop; the arrow keys move the choice, as in any
// radio group, and a reader is told of the new choice.
void AccessibilityTest::arrowsMoveTheChoice_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<QStringList>("segments");  // in order, the first one chosen
  QTest::newRow("separators") << "window"
                              << QStringList{"separator-unchanged", "separator-hyphen", "separator-underscore",
                                             "separator-space"};
  QTest::newRow("tutorial/naming method") << "tutorial" << QStringList{"methodRulesButton", "methodSpreadsheetButton"};
}

void AccessibilityTest::arrowsMoveTheChoice() {
  QFETCH(QString, where);
  QFETCH(QStringList, segments);
  Place place(where);
  QWidget* first = place.find(segments.first());
  first->setFocus(Qt::TabFocusReason);
  QVERIFY(qobject_cast<QAbstractButton*>(first)->isChecked());
  for (const QString& next : segments.mid(1)) {
    QTest::keyClick(first->window()->windowHandle(), Qt::Key_Right);
    QWidget* segment = place.find(next);
    QCOMPARE(QApplication::focusWidget(), segment);
    QVERIFY(qobject_cast<QAbstractButton*>(segment)->isChecked());
    QVERIFY(reached(segment)->state().checked);
  }
  QTest::keyClick(first->window()->windowHandle(), Qt::Key_Left);
  QCOMPARE(QApplication::focusWidget(), place.find(segments.at(segments.size() - 2)));
  QVERIFY(qobject_cast<QAbstractButton*>(place.find(segments.at(segments.size() - 2)))->isChecked());
}

// Supplies main() with the QApplication that wholeTree() starts from. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
