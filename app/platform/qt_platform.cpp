#include "platform/qt_platform.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QTreeView>
#include <QMimeData>
#include <QStandardPaths>

#include "platform/filesystem.h"
#include "ui/sheet_parts.h"

namespace velotrim::platform {

Platform Platform::qt() {
  return Platform{std::make_shared<QtPanels>(),        std::make_shared<QtPasteboard>(),
                  std::make_shared<QtUrlOpener>(),     std::make_shared<QtSecurityScope>(),
                  std::make_shared<QtSystemPaths>(),   std::make_shared<QtProcessEnvironment>()};
}

// A trailing slash overrides the caller's flag: "/a/b/" passed with false becomes the directory
// "/a/b". The root "/" keeps its slash, since chopping it would leave an empty path, and keeps the
// caller's flag. A URL that is not a local file is carried as its full text.
Url fromQUrl(const QUrl& url, bool isDirectory) {
  if (!url.isLocalFile()) return Url::other(url.toString().toStdString());
  QString path = url.toLocalFile();
  if (path.size() > 1 && path.endsWith(u'/')) {
    isDirectory = true;
    path.chop(1);
  }
  return Url::file(path.toStdString(), isDirectory);
}

QUrl toQUrl(const Url& url) {
  // Here path() is parsed as a whole URL, the counterpart of Url::other in fromQUrl.
  if (!url.isFileURL()) return QUrl(QString::fromStdString(url.path()));
  return QUrl::fromLocalFile(QString::fromStdString(url.path()));
}

namespace {
QString nativePath(const Url& url) { return QString::fromStdString(url.path()); }

void applyCommon(QFileDialog& dialog, const QString& title, const QString& prompt,
                 const QString& message, const QStringList& filters) {
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  if (!prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, prompt);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // The explanation goes below the dialog's own rows, across its whole width.
  if (!message.isEmpty()) {
    // Only Qt's widget dialog has this grid, so both panels set DontUseNativeDialog before they
    // call applyCommon; without a grid the message is left out.
    if (auto grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      auto label = new QLabel(message, &dialog);
      label->setObjectName(QStringLiteral("panelMessage"));
      label->setWordWrap(true);
      // Rows count from 0, so rowCount() is the first free one: with rows 0 to 3 the label lands
      // in row 4.
      grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
}

// Qt's own dialog chooses one folder at a time; its views allow more when asked directly.
void allowSeveralFolders(QFileDialog& dialog) {
  for (auto view : dialog.findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
}

// Runs a panel as the sheets open: a modal child of the window it belongs to, centred on it,
// raised and active; the window has the keys again once it closes.
int runPanel(QFileDialog& dialog, QWidget* owner) {
  if (!owner) return dialog.exec();
  return runOver(&dialog, owner);
}
}  // namespace

std::optional<std::vector<Url>> QtPanels::runOpenPanel(const OpenPanel& panel) {
  QWidget* owner = panelOwner();
  QFileDialog dialog(owner);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  applyCommon(dialog, panel.title, panel.prompt, panel.message, panel.nameFilters);
  if (panel.canChooseDirectories) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (panel.allowsMultipleSelection) allowSeveralFolders(dialog);
  } else {
    dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                     : QFileDialog::ExistingFile);
  }
  dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
  if (panel.directory) dialog.setDirectory(nativePath(*panel.directory));
  if (runPanel(dialog, owner) != QDialog::Accepted) return std::nullopt;
  std::vector<Url> result;
  QList<QUrl> urls = dialog.selectedUrls();
  if (!panel.allowsMultipleSelection && urls.size() > 1) urls = urls.mid(0, 1);
  for (const QUrl& url : urls) result.push_back(fromQUrl(url, panel.canChooseDirectories));
  return result;
}

std::optional<Url> QtPanels::runSavePanel(const SavePanel& panel) {
  QWidget* owner = panelOwner();
  QFileDialog dialog(owner);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::AnyFile);
  applyCommon(dialog, panel.title, QString(), panel.message, panel.nameFilters);
  dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
  dialog.setDefaultSuffix(QStringLiteral("html"));
  dialog.selectFile(panel.nameFieldValue);
  if (runPanel(dialog, owner) != QDialog::Accepted) return std::nullopt;
  const QList<QUrl> urls = dialog.selectedUrls();
  if (urls.isEmpty()) return std::nullopt;
  return fromQUrl(urls.first(), false);
}

std::optional<QString> QtPasteboard::text() const {
  // The clipboard owns this object and may replace it later, so only the text is handed out.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text();
}

bool QtUrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

// The argument is QSettings' organization name, which decides where the store lives; with another
// text, earlier saved recipes would no longer be found.
QtUserDefaults::QtUserDefaults() : settings_(std::make_unique<QSettings>(QStringLiteral("Velotrim"))) {}

QtUserDefaults::QtUserDefaults(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

std::optional<QByteArray> QtUserDefaults::data(const QString& key) const {
  const QVariant value = settings_->value(key);
  // Only an absent key gives an invalid QVariant, so a stored empty array is still returned as a
  // value.
  if (!value.isValid()) return std::nullopt;
  return value.toByteArray();
}

void QtUserDefaults::setData(const QString& key, const QByteArray& value) {
  settings_->setValue(key, value);
  // Without this, QSettings would write at some later turn of the event loop, and a crash before
  // then would lose the value.
  settings_->sync();
}

bool QtUserDefaults::boolValue(const QString& key) const { return settings_->value(key, false).toBool(); }

void QtUserDefaults::setBool(const QString& key, bool value) {
  settings_->setValue(key, value);
  settings_->sync();
}

bool QtSecurityScope::startAccessing(const Url&) { return false; }
void QtSecurityScope::stopAccessing(const Url&) {}

Url QtSystemPaths::applicationSupportDirectory() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (location.isEmpty())
    throw PlatformError("The application-support folder could not be found.");
  // The core's folder creation says which folder failed and why ("… could not be created: Not a
  // directory.").
  const std::string path = QDir::cleanPath(location).toStdString();
  createDirectories(path);
  return Url::file(path, true);
}

Url QtSystemPaths::temporaryDirectory() { return Url::file(QDir::tempPath().toStdString(), true); }

// Needs the application object to exist. Options that Qt handles itself, such as -style, have
// already been taken out of the list.
QStringList QtProcessEnvironment::arguments() const { return QCoreApplication::arguments(); }

std::optional<QString> QtProcessEnvironment::variable(const char* name) const {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qEnvironmentVariable(name);
}

}  // namespace velotrim::platform
