/*
 * Answers the platform interfaces from memory: a panel logs its request, runs the test's hook and
 * takes the next queued answer, while the other services look values up in maps or optionals.
 * platform() hands out the same shared objects the test holds, so answers queued or values changed
 * after the model was built still reach it.
 */
#include "platform/fake_platform.h"

namespace velotrim::platform {

std::optional<std::vector<Url>> FakePanels::runOpenPanel(const OpenPanel& panel) {
  openRequests.push_back(panel);
  // The hook runs before the queue is read, so it can still queue the answer to this very panel.
  if (whileOpen) whileOpen(panel);
  std::optional<std::vector<Url>> answer;
  if (!openAnswers.empty()) {
    // A queued nullopt is used up and cancels this one panel; answerOpen({}) instead accepts it
    // with an empty list.
    if (openAnswers.front()) answer.emplace(std::move(*openAnswers.front()));
    openAnswers.pop_front();
  }
  return answer;
}

std::optional<Url> FakePanels::runSavePanel(const SavePanel& panel) {
  saveRequests.push_back(panel);
  if (whileSaving) whileSaving(panel);
  if (saveAnswers.empty()) return std::nullopt;
  auto answer = std::move(saveAnswers.front());
  saveAnswers.pop_front();
  return answer;
}

std::optional<QByteArray> FakeUserDefaults::data(const QString& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool FakeUserDefaults::boolValue(const QString& key) const {
  auto it = flags.find(key);
  return it != flags.end() && it->second;
}

Url FakeSystemPaths::applicationSupportDirectory() {
  if (!applicationSupport) throw PlatformError("The application-support folder could not be found.");
  return *applicationSupport;
}

std::optional<QString> FakeProcessEnvironment::variable(const char* name) const {
  auto it = variables.find(QString::fromUtf8(name));
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

FakePlatform::FakePlatform()
    : panels(std::make_shared<FakePanels>()),
      pasteboard(std::make_shared<FakePasteboard>()),
      urlOpener(std::make_shared<FakeUrlOpener>()),
      securityScope(std::make_shared<FakeSecurityScope>()),
      paths(std::make_shared<FakeSystemPaths>()),
      environment(std::make_shared<FakeProcessEnvironment>()) {}

Platform FakePlatform::platform() const {
  return Platform{panels, pasteboard, urlOpener, securityScope, paths, environment};
}

}  // namespace velotrim::platform
