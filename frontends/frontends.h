// Choosing a front end at start-up.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontends/front_end.h"
#include "pc/pc.h"

namespace ombrelle::platform {

enum class FrontEndKind { window, terminal, headless };

// Whether a window's opening was left running after a stop (it waits on a
// display that does not answer): the program then ends without the
// libraries' destructors, which that thread may still be using.
bool windowOpeningLeftRunning();

// The front end asked for, or the default for this host when none is:
// window with a display, terminal when standard output is a terminal,
// headless otherwise. Nothing, with a one-line reason in error, when the
// one asked for cannot run here; a notice tells of a fallback.
std::unique_ptr<FrontEnd> makeFrontEnd(std::optional<FrontEndKind> kind, const FrontEndSettings& settings,
                                       std::string& error, std::string& notice);

}  // namespace ombrelle::platform
