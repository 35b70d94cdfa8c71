// Saves PNGs of the registered window states: velotrim_screenshots OUTPUT_DIR [STATE…]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <memory>

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"
#include "shell/app_delegate.h"
#include "shell/main_window.h"
#include "ui/lumo.h"

namespace velotrim::screenshots {

// Runs each registered state, or just those named on the command line, on its own stage and saves
// what the stage captures. States register during static initialisation, in no fixed order between
// source files, so the list is a function-local static that exists from the first call on. The
// stage builds its model and window on demand, the model before the window that is constructed
// over it, and every capture settles the model before it draws.
std::vector<Entry>& registry() {
  static std::vector<Entry> entries;
  return entries;
}

namespace {

class StageImpl : public Stage {
 public:
  StageImpl(QString outputDir, std::string name) : outputDir_(std::move(outputDir)), name_(std::move(name)) {}
  ~StageImpl() override {
    // The window was constructed over the model, so it is destroyed first. The fixture and the
    // delegate are declared earlier and outlive both.
    window_.reset();
    model_.reset();
  }

  testing::TempDir& folder() override { return fixture_.dir; }
  platform::FakePlatform& platform() override { return fixture_.fakes; }

  AppModel& model(bool demo) override {
    // window() asks for model(false), so a state that wants demo mode has to call model(true)
    // before window().
    if (!model_) {
      if (demo) {
        fixture_.fakes.environment->args.append(QStringLiteral("--demo"));
        fixture_.fakes.environment->variables[QStringLiteral("VELOTRIM_DEMO_ROOT")] =
            QString::fromStdString(fixture_.dir.mkdir("demo"));
      }
      // Seen already: the first-launch tutorial would cover every state.
      fixture_.defaults->setBool(platform::hasSeenTutorialKey, true);
      model_ = fixture_.make();
    }
    return *model_;
  }

  QMainWindow& window() override {
    if (!window_) {
      window_ = std::make_unique<MainWindow>(model(false), delegate_);
      window_->move(40, 40);
      window_->resize(1000, 680);
      window_->show();
      if (!QTest::qWaitForWindowExposed(window_.get())) std::fprintf(stderr, "window not exposed\n");
    }
    return *window_;
  }

  void settle() override {
    QElapsedTimer clock;
    clock.start();
    // The first wait gives queued work a chance to start, so that the loop does not read an idle
    // model too early. Without a model the loop ends at once.
    QTest::qWait(50);
    while (clock.elapsed() < 5000 && model_ && (model_->busy() || model_->previewing())) QTest::qWait(20);
    QTest::qWait(80);
  }

  void capture(const QString& suffix) override {
    QWidget& base = window();
    settle();
    const qreal dpr = base.devicePixelRatioF();
    QPixmap shot = base.grab();
    QPainter painter(&shot);
    // Other windows are placed relative to this corner: with the window at (40, 40), a popover at
    // (300, 200) is drawn at (260, 160).
    const QPoint origin = base.mapToGlobal(QPoint(0, 0));
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top == &base || !top->isVisible()) continue;
      const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
      // The pixmap's size is in device pixels but the painter works in logical ones: at a ratio of
      // 2, 2000 × 1360 is filled as 1000 × 680.
      if (top->windowType() == Qt::Dialog || top->windowType() == Qt::Sheet) {
        // Sheets dim the window behind them a little, as a modal sheet does.
        painter.fillRect(QRect(QPoint(0, 0), shot.size() / dpr), QColor(0, 0, 0, 40));
      }
      if (const QRegion shape = top->mask(); !shape.isEmpty()) {
        // A shaped window (a popover with its arrow) shows only its shape and draws its own edge.
        painter.setClipRegion(shape.translated(at));
        painter.drawPixmap(at, top->grab());
        painter.setClipping(false);
        continue;
      }
      painter.drawPixmap(at, top->grab());
      painter.setPen(QColor(0, 0, 0, 50));
      // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1,
      // which keeps it inside the window.
      painter.drawRect(QRect(at, top->size()).adjusted(0, 0, -1, -1));
    }
    painter.end();
    save(shot, suffix);
  }

  void captureWidget(QWidget& widget, const QString& suffix) override {
    settle();
    save(widget.grab(), suffix);
  }

 private:
  void save(const QPixmap& pixmap, const QString& suffix) {
    QString file = QString::fromStdString(name_);
    if (!suffix.isEmpty()) file += u'-' + suffix;
    const QString path = QDir(outputDir_).filePath(file + QStringLiteral(".png"));
    if (pixmap.save(path)) std::printf("saved %s\n", qPrintable(path));
    else std::fprintf(stderr, "could not save %s\n", qPrintable(path));
  }

  QString outputDir_;
  std::string name_;
  testing::ModelFixture fixture_;
  AppDelegate delegate_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace
}  // namespace velotrim::screenshots

int main(int argc, char** argv) {
  using namespace velotrim::screenshots;
  QApplication app(argc, argv);
  velotrim::Lumo::install(app);
  const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
  QDir().mkpath(output);
  QStringList only;
  for (int i = 2; i < argc; ++i) only << QString::fromLocal8Bit(argv[i]);
  for (const Entry& entry : registry()) {
    if (!only.isEmpty() && !only.contains(QString::fromStdString(entry.name))) continue;
    {
      // The block ends the stage before the wait below, so events left over from its window are
      // processed before the next state starts.
      StageImpl stage(output, entry.name);
      entry.state(stage);
    }
    QTest::qWait(20);
  }
  return 0;
}
