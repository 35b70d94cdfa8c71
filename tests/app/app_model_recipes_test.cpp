// Saved recipes in the user defaults (an INI file of each test's own), and the tutorial flag.

#include "model_fixture.h"

using namespace velotrim;
using namespace velotrim::testing;

// Checks how recipes are named, saved, selected, deleted and read back, and that finishing the
// tutorial is remembered. A model reads its recipes from the defaults store when it is built and
// writes changes back as they happen. The tests look past the model by opening a second store on
// the same defaults.ini or by decoding the stored bytes. Stored data that a test supplies must
// therefore be in place before f.make().
class AppModelRecipesTest : public QObject {
  Q_OBJECT

 private slots:
  void savedRecipesSurviveARestart();
  void recipeNameIsTrimmedAndCut_data();
  void recipeNameIsTrimmedAndCut();
  void blankNameChangesNothing();
  void deleteRecipe();
  void undecodableDataGivesAnEmptyList_data();
  void undecodableDataGivesAnEmptyList();
  void tutorialFlag();
};

void AppModelRecipesTest::savedRecipesSurviveARestart() {
  ModelFixture f;
  // A string, a flag, a number and an enum all differ from their defaults, so losing any of these
  // kinds on the way through the store would show.
  RenameRules rules;
  rules.baseName = "Trip";
  rules.sequence = true;
  rules.sequenceStart = 7;
  rules.nameCase = NameCase::upper;
  // Declared outside the block so that the reloaded recipe can be matched by id. The name cannot
  // do that, as both recipes carry the same one.
  Uuid id;
  {
    auto model = f.make();
    model->setRules(rules);
    model->setShowSaveRecipe(true);
    model->setRecipeName(QStringLiteral("Holiday"));
    model->saveRecipe();
    QCOMPARE(model->savedRecipes().size(), size_t(1));
    const Recipe& saved = model->savedRecipes()[0];
    QCOMPARE(saved.name, std::string("Holiday"));
    QCOMPARE(saved.symbol, std::string("bookmark"));
    QVERIFY(saved.rules == rules);
    // Saving also selects the new recipe, empties the name field and closes the sheet.
    QCOMPARE(model->selectedRecipe()->id, saved.id);
    QCOMPARE(model->recipeTitle(), QStringLiteral("Holiday"));
    QCOMPARE(model->recipeName(), QString());
    QVERIFY(!model->showSaveRecipe());
    id = saved.id;
    // Two recipes may share a name.
    model->setRecipeName(QStringLiteral("Holiday"));
    model->saveRecipe();
    QCOMPARE(model->savedRecipes().size(), size_t(2));
    VELOTRIM_WAIT_IDLE(*model);
  }
  // A new store object on the same file, as after a restart.
  auto reopened = std::make_shared<platform::QtUserDefaults>(qs(f.dir.path("defaults.ini")));
  // Journal and platform are the fixture's own; the store is the part that is new.
  AppModel model(f.journal(), reopened, f.fakes.platform());
  QCOMPARE(model.savedRecipes().size(), size_t(2));
  // The list keeps the order of saving, so the first recipe is still in front.
  QCOMPARE(model.savedRecipes()[0].id, id);
  QVERIFY(model.savedRecipes()[0].rules == rules);
  // The rules themselves start afresh.
  QVERIFY(model.isFresh());
}

void AppModelRecipesTest::recipeNameIsTrimmedAndCut_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");
  const QString forty(40, u'n');
  QTest::newRow("trim/spaces-and-line-breaks") << " \n\tMy recipe \r\n" << "My recipe";
  // 45 characters lose their last five; the limit of 40 itself is allowed.
  QTest::newRow("cut/45-characters") << forty + QStringLiteral("abcde") << forty;
  QTest::newRow("cut/exactly-40") << forty << forty;
  // The limit counts characters as a reader sees them. This emoji takes two QString units but uses
  // up one place, leaving 39 for the letters.
  QTest::newRow("cut/emoji-counts-as-one") << QStringLiteral("😀") + QString(44, u'a')
                                           << QStringLiteral("😀") + QString(39, u'a');
  // Three emoji joined into one use eight QString units and still count once.
  QTest::newRow("cut/family-emoji-counts-as-one")
      << QStringLiteral("👩‍👩‍👧") + QString(44, u'a') << QStringLiteral("👩‍👩‍👧") + QString(39, u'a');
  // The e and its accent are two code points but together the 40th character. Cutting by units
  // would drop the accent; here just "xyz" goes.
  QTest::newRow("cut/combining-accent-stays-whole")
      << QString(39, u'a') + QStringLiteral("e\u0301xyz") << QString(39, u'a') + QStringLiteral("e\u0301");
}

void AppModelRecipesTest::recipeNameIsTrimmedAndCut() {
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  ModelFixture f;
  auto model = f.make();
  model->setRecipeName(typed);
  model->saveRecipe();
  QCOMPARE(model->savedRecipes().size(), size_t(1));
  QCOMPARE(qs(model->savedRecipes()[0].name), saved);
}

// A name of nothing but white space is refused without touching the sheet or the typed text, and
// the store gets no entry, not even an empty list.
void AppModelRecipesTest::blankNameChangesNothing() {
  ModelFixture f;
  auto model = f.make();
  model->setShowSaveRecipe(true);
  model->setRecipeName(QStringLiteral("  \n "));
  model->saveRecipe();
  QVERIFY(model->savedRecipes().empty());
  QVERIFY(model->showSaveRecipe());
  QCOMPARE(model->recipeName(), QStringLiteral("  \n "));
  QCOMPARE(f.defaults->data(platform::savedRecipesKey), std::nullopt);
}

void AppModelRecipesTest::deleteRecipe() {
  ModelFixture f;
  auto model = f.make();
  RenameRules rules;
  rules.prefix = "p-";
  model->setRules(rules);
  model->setRecipeName(QStringLiteral("Keep"));
  model->saveRecipe();
  model->setRecipeName(QStringLiteral("Drop"));
  model->saveRecipe();
  // A copy, because the deletion removes the list's own element and the recipe is passed in once
  // more below.
  const Recipe drop = model->savedRecipes()[1];
  QCOMPARE(model->selectedRecipe()->id, drop.id);
  model->deleteRecipe(drop);
  QCOMPARE(model->savedRecipes().size(), size_t(1));
  QCOMPARE(model->selectedRecipe(), std::nullopt);
  // Losing the recipe does not undo its rules. They stay in force and are titled as custom ones.
  QVERIFY(model->rules() == rules);
  QCOMPARE(model->recipeTitle(), QStringLiteral("Custom rules"));
  const auto stored = f.defaults->data(platform::savedRecipesKey);
  QVERIFY(stored.has_value());
  // Decodes the stored bytes directly, since the model's list alone would not show that the
  // deletion was saved.
  const auto decoded = decodeRecipes(stored->toStdString());
  QCOMPARE(decoded.size(), size_t(1));
  QCOMPARE(decoded[0].name, std::string("Keep"));
  // Deleting a recipe that is not selected keeps the selection.
  model->apply(model->savedRecipes()[0]);
  // This recipe has already left the list, so the call finds nothing to remove and must leave the
  // selected "Keep" alone.
  model->deleteRecipe(drop);
  QVERIFY(model->selectedRecipe().has_value());
  VELOTRIM_WAIT_IDLE(*model);
}

// Four ways to fail: no JSON at all, an object in place of a list, an entry that lacks keys, and
// no bytes. None of them is reported as an error.
void AppModelRecipesTest::undecodableDataGivesAnEmptyList_data() {
  QTest::addColumn<QByteArray>("data");
  QTest::newRow("undecodable/not-json") << QByteArray("recipes!");
  QTest::newRow("undecodable/object") << QByteArray(R"({"name":"x"})");
  QTest::newRow("undecodable/missing-key") << QByteArray(R"([{"name":"x"}])");
  QTest::newRow("undecodable/empty") << QByteArray();
}

void AppModelRecipesTest::undecodableDataGivesAnEmptyList() {
  QFETCH(QByteArray, data);
  ModelFixture f;
  // Must precede f.make(), because the model reads its recipes while it is being built.
  f.defaults->setData(platform::savedRecipesKey, data);
  auto model = f.make();
  QVERIFY(model->savedRecipes().empty());
  QCOMPARE(model->error(), std::nullopt);
  QVERIFY(model->engine() != nullptr);
}

void AppModelRecipesTest::tutorialFlag() {
  ModelFixture f;
  auto model = f.make();
  QVERIFY(!f.defaults->boolValue(platform::hasSeenTutorialKey));
  QVERIFY(model->canPresentTutorial());
  model->presentTutorial();
  QVERIFY(model->showTutorial());
  QVERIFY(model->batchControlsDisabled());
  QVERIFY(!model->canPresentTutorial());
  model->finishTutorial();
  QVERIFY(!model->showTutorial());
  // Asks a second store object on the same file, so the answer does not come from the one the
  // model wrote to.
  platform::QtUserDefaults reopened(qs(f.dir.path("defaults.ini")));
  QVERIFY(reopened.boolValue(platform::hasSeenTutorialKey));
}

QTEST_MAIN(AppModelRecipesTest)
#include "app_model_recipes_test.moc"
