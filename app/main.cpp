/*
 * Hands the command line to runVelotrimApp and returns its result.
 */
#include "shell/velotrim_app.h"

int main(int argc, char** argv) { return velotrim::runVelotrimApp(argc, argv); }
