// The terminal front end: the emulated screen on the terminal the program
// runs in, in raw mode on the alternate screen.
#pragma once

#include <memory>
#include <string>

#include "frontends/front_end.h"
#include "pc/pc.h"

namespace ombrelle::platform {

// Whether standard output is a terminal.
bool outputIsTerminal();
// The terminal front end, or nothing with a one-line reason in error; a
// notice tells of graphics asked for that this build cannot give.
std::unique_ptr<FrontEnd> makeTerminalFrontEnd(const FrontEndSettings& settings, std::string& error,
                                               std::string& notice);

}  // namespace ombrelle::platform
