#pragma once

#include <optional>

// Answers --help and --version as a command-line program does, and refuses every other option
// or argument with a message on standard error. Gives the exit status when the program is to
// end here, before any window is opened or any display is needed; nothing when it is to start.
std::optional<int> answerCommandLine(int argc, char** argv);
