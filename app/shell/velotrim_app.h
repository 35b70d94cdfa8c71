#pragma once

namespace velotrim {

// The program: one QApplication with the fixed light look, one AppModel for the whole run, one
// main window. Returns the application's exit code.
int runVelotrimApp(int argc, char** argv);

}  // namespace velotrim
