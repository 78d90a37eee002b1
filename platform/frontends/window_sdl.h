// The window front end: the emulated screen in an SDL2 window.
#pragma once

#include <memory>
#include <string>

#include "platform/frontends/frontends.h"
#include "platform/pc.h"

namespace ombrelle::platform {

// Whether the session names a display the window could open on.
bool displayNamed();
// A window, or nothing with a one-line reason in error.
std::unique_ptr<FrontEnd> makeWindowFrontEnd(const FrontEndSettings& settings, std::string& error);

}  // namespace ombrelle::platform
