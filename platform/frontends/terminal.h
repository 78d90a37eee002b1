// The terminal front end: the emulated screen on the terminal the program
// runs in, in raw mode on the alternate screen.
#pragma once

#include <memory>
#include <string>

#include "platform/pc.h"

namespace ombrelle::platform {

// Whether standard output is a terminal.
bool outputIsTerminal();
// The terminal front end, or nothing with a one-line reason in error.
std::unique_ptr<FrontEnd> makeTerminalFrontEnd(std::string& error);

}  // namespace ombrelle::platform
