// The window front end: the emulated screen in an SDL2 window. It is built
// as a module of its own, loaded only when the window is chosen, so that a
// run in the terminal, a headless run or a batch never loads SDL and the
// libraries it brings.
#pragma once

#include <string>

#include "frontends/front_end.h"
#include "pc/pc.h"

namespace ombrelle::platform {

// The module's file, looked for beside the program and in its install's library folder.
inline constexpr const char* kWindowModuleFile = "ombrelle-window.so";
// Its one entry: a window (owned by the caller), or null with a one-line
// reason in error. Called only when the session names a display.
inline constexpr const char* kWindowModuleEntry = "ombrelleMakeWindowFrontEnd";
using MakeWindowFrontEnd = FrontEnd* (*)(const FrontEndSettings& settings, std::string& error);

}  // namespace ombrelle::platform
