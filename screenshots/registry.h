#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMainWindow;
class QWidget;

namespace velotrim {
class AppModel;
namespace platform {
struct FakePlatform;
}
namespace testing {
class TempDir;
}
}  // namespace velotrim

// The named window states that `make screenshots` saves as PNGs. Each .cpp file of this folder
// registers its states through a static Registrar; every state runs on a fresh Stage.
namespace velotrim::screenshots {

// What a state works with. Everything is created on first use and thrown away after the state.
class Stage {
 public:
  virtual ~Stage() = default;
  // A scratch folder for sample files.
  virtual testing::TempDir& folder() = 0;
  // The scripted desktop services the model uses (open panels answer from its queues).
  virtual platform::FakePlatform& platform() = 0;
  // An app model with its journal in a scratch folder and in-memory user defaults. When
  // `demo` is true on the first call, it starts in demo mode with its demo root in folder().
  virtual AppModel& model(bool demo = false) = 0;
  // The main window (1000 × 680) over model(), shown.
  virtual QMainWindow& window() = 0;
  // Processes events until the model has no preview pending and nothing is busy (or 5 s).
  virtual void settle() = 0;
  // Saves the window with every visible popover and sheet drawn over it where it stands, as
  // "<state>.png" (or "<state>-<suffix>.png").
  virtual void capture(const QString& suffix = {}) = 0;
  // Saves one widget alone.
  virtual void captureWidget(QWidget& widget, const QString& suffix) = 0;
};

using State = std::function<void(Stage&)>;

struct Entry {
  std::string name;  // file-name safe: lower case, digits and "-"
  State state;
};

std::vector<Entry>& registry();

struct Registrar {
  Registrar(std::string name, State state) { registry().push_back({std::move(name), std::move(state)}); }
};

}  // namespace velotrim::screenshots
