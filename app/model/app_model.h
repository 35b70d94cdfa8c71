#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "velotrim/mapping.h"
#include "velotrim/rename_engine.h"
#include "velotrim/rename_report.h"
#include "velotrim/rename_rules.h"
#include "velotrim/types.h"
#include "velotrim/url.h"

class QMimeData;

namespace velotrim {

// The naming method.
enum class RenameMode { rules, spreadsheet };
std::string_view rawValue(RenameMode mode);
std::optional<RenameMode> renameModeFromRawValue(std::string_view raw);

// The application's single state object. Confined to the main thread: every getter, setter and
// action is called there, and background work hands its results back there before anything is
// stored. Each property has a getter and a change signal; every assignment emits the property's
// signal and then stateChanged(), even when the value is equal. Setters that views use are
// public; the rest are written only by the model's own actions.
//
// Actions never throw and return nothing: they end in the published state, in notice(), in
// error() or, for spreadsheet text that cannot be taken, in mappingInputError(). An action whose
// guard fails returns at once without any effect.
class AppModel : public QObject {
  Q_OBJECT

 public:
  // One access grant to a folder the user chose.
  struct FolderGrant {
    Url url;                // as supplied (not standardised); access was started on it
    FileIdentity identity;  // of the standardised folder when granted
    bool scoped = false;    // whether starting access succeeded, so it is stopped on replacement
  };

  // Start-up: the journal folder is `directory` (else "Velotrim" in application support; in demo
  // mode "Journal" in the demo root), the saved recipes come from `defaults`, and "--demo" among
  // the platform's process arguments builds the demo workspace. Never throws: a failure is shown
  // through error() and leaves the engine missing.
  AppModel(std::optional<Url> directory, std::shared_ptr<platform::UserDefaults> defaults,
           platform::Platform platform, QObject* parent = nullptr);
  ~AppModel() override;

  // Published state.
  const std::vector<FileRecord>& files() const { return files_; }
  const std::vector<PreviewRow>& rows() const { return rows_; }
  RenameMode mode() const { return mode_; }
  const QString& mappingText() const { return mappingText_; }
  MappingFormat mappingFormat() const { return mappingFormat_; }
  const std::vector<MappingDiagnostic>& mappingDiagnostics() const { return mappingDiagnostics_; }
  int64_t mappingCount() const { return mappingCount_; }
  const std::optional<QString>& mappingInputError() const { return mappingInputError_; }
  bool checkWindows() const { return checkWindows_; }
  bool showMappingEditor() const { return showMappingEditor_; }
  const std::optional<RenameReport>& completedReport() const { return completedReport_; }
  const RenameRules& rules() const { return rules_; }
  const std::optional<Recipe>& selectedRecipe() const { return selectedRecipe_; }
  const QSet<QString>& selection() const { return selection_; }  // paths of selected files
  const std::vector<Recipe>& savedRecipes() const { return savedRecipes_; }
  bool busy() const { return busy_; }
  bool mutatingFiles() const { return mutatingFiles_; }
  bool authorizingFolders() const { return authorizingFolders_; }
  bool previewing() const { return previewing_; }
  bool hasRecovery() const { return hasRecovery_; }
  int64_t undoCount() const { return undoCount_; }
  bool showConfirmation() const { return showConfirmation_; }
  bool showSaveRecipe() const { return showSaveRecipe_; }
  bool showTutorial() const { return showTutorial_; }
  const QString& recipeName() const { return recipeName_; }
  const QString& notice() const { return notice_; }
  const std::optional<QString>& error() const { return error_; }
  const QString& importDetails() const { return importDetails_; }

  // Setters for the views. mode, mappingFormat, checkWindows and rules refresh the preview when
  // the value changed; mappingText always clears the input error and refreshes; rules also
  // deselects the recipe when they changed.
  void setMode(RenameMode value);
  void setMappingText(const QString& value);  // the editor's Clear button; edits use updateMappingText
  void setMappingFormat(MappingFormat value);
  void setCheckWindows(bool value);
  void setShowMappingEditor(bool value);
  void setRules(const RenameRules& value);
  void setSelection(const QSet<QString>& value);
  void setShowConfirmation(bool value);
  void setShowSaveRecipe(bool value);
  void setShowTutorial(bool value);
  void setRecipeName(const QString& value);
  void setError(const std::optional<QString>& value);  // the error alert clears it

  // Plain fields.
  // nullptr when the engine could not be created; then renaming, undo and recovery stay off.
  const RenameEngine* engine() const { return engine_.get(); }
  platform::UserDefaults& defaults() const { return *defaults_; }
  const platform::Platform& platform() const { return platform_; }
  bool isDemo() const { return isDemo_; }

  // Derived predicates, computed from the published state.
  int64_t changed() const;    // rows with a new name and no problem
  int64_t conflicts() const;  // rows with a problem
  bool isFresh() const;
  QString recipeTitle() const;
  bool hasModalEditor() const;
  bool batchControlsDisabled() const;
  bool canPresentTutorial() const;
  bool canRename() const;
  std::optional<RenameReport> previewReport() const;
  // Whether previewReport() would give a report, without building it (for enabling menus).
  bool hasPreviewReport() const;

 public slots:
  // Journal state.
  void refreshJournal();
  // Preview: waits 120 ms, computes in the background, publishes only the newest request.
  void refreshPreview();
  // Adding files.
  void openFiles(bool folder);
  void add(const std::vector<velotrim::Url>& items, const std::vector<velotrim::Url>& selectedFolders);
 public:
  // The file URLs of a drop; false (and nothing done) while batch controls are disabled.
  bool receiveDrop(const QMimeData* data);
  bool receiveDrop(const QList<QUrl>& urls);

 public slots:
  // Rename, undo and recovery.
  void rename();
  void undoLastBatch();
  void recoverInterruptedBatch();
  // Recipes, selection, clearing, tutorial.
  void apply(const velotrim::Recipe& recipe);
  void startFresh();
  void saveRecipe();
  void deleteRecipe(const velotrim::Recipe& recipe);
  void removeSelected();
  void clear();
  void presentTutorial();
  void finishTutorial();
  // Spreadsheet and export.
  void editSpreadsheet();
  void updateMappingText(const QString& text);
  void pasteMapping();
  void openMappingFile();
  void loadMapping(const velotrim::Url& url);
  void exportReport(bool completed);

 signals:
  void filesChanged();
  void rowsChanged();
  void modeChanged();
  void mappingTextChanged();
  void mappingFormatChanged();
  void mappingDiagnosticsChanged();
  void mappingCountChanged();
  void mappingInputErrorChanged();
  void checkWindowsChanged();
  void showMappingEditorChanged();
  void completedReportChanged();
  void rulesChanged();
  void selectedRecipeChanged();
  void selectionChanged();
  void savedRecipesChanged();
  void busyChanged();
  void mutatingFilesChanged();
  void authorizingFoldersChanged();
  void previewingChanged();
  void hasRecoveryChanged();
  void undoCountChanged();
  void showConfirmationChanged();
  void showSaveRecipeChanged();
  void showTutorialChanged();
  void recipeNameChanged();
  void noticeChanged();
  void errorChanged();
  void importDetailsChanged();
  // After any of the above.
  void stateChanged();

 private:
  friend struct AppModelTesting;
  struct PreviewTask;
  struct PreviewInput;
  struct PreviewOutput;

  // Setters of the state that only the model's actions write.
  void setFiles(std::vector<FileRecord> value);
  // rows, with its counts of changed() and conflicts().
  void publishRows(std::vector<PreviewRow> value, int64_t changedRows, int64_t blocked);
  void setMappingDiagnostics(std::vector<MappingDiagnostic> value);
  void setMappingCount(int64_t value);
  void setMappingInputError(const std::optional<QString>& value);
  void setCompletedReport(std::optional<RenameReport> value);
  void setSelectedRecipe(const std::optional<Recipe>& value);
  void setSavedRecipes(std::vector<Recipe> value);
  void setBusy(bool value);
  void setMutatingFiles(bool value);
  void setAuthorizingFolders(bool value);
  void setPreviewing(bool value);
  void setHasRecovery(bool value);
  void setUndoCount(int64_t value);
  void setNotice(const QString& value);
  void setImportDetails(const QString& value);

  static Url demoRoot(const platform::ProcessEnvironment& environment,
                      platform::SystemPaths& paths);
  void makeDemo();                 // throws
  void rememberFolder(const Url& url);  // throws
  bool authorizeFolders(const std::vector<Url>& folders, const QString& reason);
  void runRecoveryAction(bool recover);
  void saveRecipes();
  static PreviewOutput computePreview(const PreviewInput& input);

  // Published state, in declaration order.
  std::vector<FileRecord> files_;
  std::vector<PreviewRow> rows_;
  RenameMode mode_ = RenameMode::rules;
  QString mappingText_;
  MappingFormat mappingFormat_ = MappingFormat::automatic;
  std::vector<MappingDiagnostic> mappingDiagnostics_;
  int64_t mappingCount_ = 0;
  std::optional<QString> mappingInputError_;
  bool checkWindows_ = false;
  bool showMappingEditor_ = false;
  std::optional<RenameReport> completedReport_;
  RenameRules rules_;
  std::optional<Recipe> selectedRecipe_;
  QSet<QString> selection_;
  std::vector<Recipe> savedRecipes_;
  bool busy_ = false;
  bool mutatingFiles_ = false;
  bool authorizingFolders_ = false;
  bool previewing_ = false;
  bool hasRecovery_ = false;
  int64_t undoCount_ = 0;
  bool showConfirmation_ = false;
  bool showSaveRecipe_ = false;
  bool showTutorial_ = false;
  QString recipeName_;
  QString notice_;
  std::optional<QString> error_;
  QString importDetails_;

  // Plain fields. The engine is shared with the background task that runs it.
  std::shared_ptr<RenameEngine> engine_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<PreviewTask> previewTask_;
  std::map<std::string, FolderGrant> folderGrants_;
  bool isDemo_ = false;

  platform::Platform platform_;
  // changed() and conflicts() of rows_, counted off the main thread with the rows themselves.
  int64_t changedCount_ = 0;
  int64_t conflictCount_ = 0;
};

}  // namespace velotrim
