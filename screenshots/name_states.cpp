// Names as the preview table draws them: emoji and other symbols that Inter and JetBrains Mono
// lack come from the emoji font.

#include "model/app_model.h"
#include "model_fixture.h"
#include "registry.h"

namespace velotrim::screenshots {
namespace {

Registrar emojiNames("emoji-names", [](Stage& stage) {
  stage.window();
  for (const char* name : {"🎉 Launch party.jpg", "Café ☕ menu.pdf", "notes ✅.txt", "Ünïcödé ✈️ trip.png"})
    stage.folder().write(std::string("samples/") + name, "sample");
  stage.platform().panels->answerOpen({stage.folder().folderUrl("samples")});
  stage.model().openFiles(true);
  stage.settle();
  RenameRules rules;
  rules.prefix = "🌿 ";
  stage.model().setRules(rules);
  stage.settle();
  stage.capture();
});

}  // namespace
}  // namespace velotrim::screenshots
