#include "model/app_model.h"

#include <QMimeData>

namespace velotrim {

std::string_view rawValue(RenameMode mode) { return mode == RenameMode::rules ? "rules" : "spreadsheet"; }
std::optional<RenameMode> renameModeFromRawValue(std::string_view raw) {
  if (raw == "rules") return RenameMode::rules;
  if (raw == "spreadsheet") return RenameMode::spreadsheet;
  return std::nullopt;
}

struct AppModel::PreviewTask {};
struct AppModel::PreviewInput {};
struct AppModel::PreviewOutput {};

AppModel::AppModel(std::optional<Url>, std::shared_ptr<platform::UserDefaults> defaults, platform::Platform platform, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), platform_(std::move(platform)) {}
AppModel::~AppModel() = default;

void AppModel::setMode(RenameMode value) { (void)value;  }
void AppModel::setMappingText(const QString& value) { (void)value;  }
void AppModel::setMappingFormat(MappingFormat value) { (void)value;  }
void AppModel::setCheckWindows(bool value) { (void)value;  }
void AppModel::setShowMappingEditor(bool value) { (void)value;  }
void AppModel::setRules(const RenameRules& value) { (void)value;  }
void AppModel::setSelection(const QSet<QString>& value) { (void)value;  }
void AppModel::setShowConfirmation(bool value) { (void)value;  }
void AppModel::setShowSaveRecipe(bool value) { (void)value;  }
void AppModel::setShowTutorial(bool value) { (void)value;  }
void AppModel::setRecipeName(const QString& value) { (void)value;  }
void AppModel::setError(const std::optional<QString>& value) { (void)value;  }
int64_t AppModel::changed() const { return 0; }
int64_t AppModel::conflicts() const { return 0; }
bool AppModel::isFresh() const { return false; }
QString AppModel::recipeTitle() const { return {}; }
bool AppModel::hasModalEditor() const { return false; }
bool AppModel::batchControlsDisabled() const { return false; }
bool AppModel::canPresentTutorial() const { return false; }
bool AppModel::canRename() const { return false; }
std::optional<RenameReport> AppModel::previewReport() const { return std::nullopt; }
void AppModel::refreshJournal() {  }
void AppModel::refreshPreview() {  }
void AppModel::openFiles(bool folder) { (void)folder;  }
void AppModel::add(const std::vector<velotrim::Url>& items, const std::vector<velotrim::Url>& selectedFolders) { (void)items; (void)selectedFolders;  }
bool AppModel::receiveDrop(const QMimeData* data) { (void)data; return false; }
bool AppModel::receiveDrop(const QList<QUrl>& urls) { (void)urls; return false; }
void AppModel::rename() {  }
void AppModel::undoLastBatch() {  }
void AppModel::recoverInterruptedBatch() {  }
void AppModel::apply(const velotrim::Recipe& recipe) { (void)recipe;  }
void AppModel::startFresh() {  }
void AppModel::saveRecipe() {  }
void AppModel::deleteRecipe(const velotrim::Recipe& recipe) { (void)recipe;  }
void AppModel::removeSelected() {  }
void AppModel::clear() {  }
void AppModel::presentTutorial() {  }
void AppModel::finishTutorial() {  }
void AppModel::editSpreadsheet() {  }
void AppModel::updateMappingText(const QString& text) { (void)text;  }
void AppModel::pasteMapping() {  }
void AppModel::openMappingFile() {  }
void AppModel::loadMapping(const velotrim::Url& url) { (void)url;  }
void AppModel::exportReport(bool completed) { (void)completed;  }
void AppModel::setFiles(std::vector<FileRecord> value) { (void)value;  }
void AppModel::setRows(std::vector<PreviewRow> value) { (void)value;  }
void AppModel::setMappingDiagnostics(std::vector<MappingDiagnostic> value) { (void)value;  }
void AppModel::setMappingCount(int64_t value) { (void)value;  }
void AppModel::setMappingInputError(const std::optional<QString>& value) { (void)value;  }
void AppModel::setCompletedReport(std::optional<RenameReport> value) { (void)value;  }
void AppModel::setSelectedRecipe(const std::optional<Recipe>& value) { (void)value;  }
void AppModel::setSavedRecipes(std::vector<Recipe> value) { (void)value;  }
void AppModel::setBusy(bool value) { (void)value;  }
void AppModel::setMutatingFiles(bool value) { (void)value;  }
void AppModel::setAuthorizingFolders(bool value) { (void)value;  }
void AppModel::setPreviewing(bool value) { (void)value;  }
void AppModel::setHasRecovery(bool value) { (void)value;  }
void AppModel::setUndoCount(int64_t value) { (void)value;  }
void AppModel::setNotice(const QString& value) { (void)value;  }
void AppModel::setImportDetails(const QString& value) { (void)value;  }
Url AppModel::demoRoot(const platform::ProcessEnvironment& environment, platform::SystemPaths& paths) { (void)environment; (void)paths; return {}; }
void AppModel::makeDemo() {  }
void AppModel::rememberFolder(const Url& url) { (void)url;  }
bool AppModel::authorizeFolders(const std::vector<Url>& folders, const QString& reason) { (void)folders; (void)reason; return false; }
void AppModel::runRecoveryAction(bool recover) { (void)recover;  }
void AppModel::saveRecipes() {  }
AppModel::PreviewOutput AppModel::computePreview(const PreviewInput& input) { (void)input; return {}; }

}  // namespace velotrim
