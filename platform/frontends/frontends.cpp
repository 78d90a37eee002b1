// The choice of front end. The window's code lives in a module of its own
// (it brings SDL and some fifty libraries with it), loaded here only when
// the window is chosen.
#include "platform/frontends/frontends.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/frontends/headless.h"
#include "platform/frontends/terminal.h"
#ifdef OMBRELLE_WINDOW
#include "platform/frontends/window_sdl.h"
#endif

namespace ombrelle::platform {

namespace {

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

bool displayNamed() { return named("DISPLAY") || named("WAYLAND_DISPLAY"); }

#ifdef OMBRELLE_WINDOW
// The folder the program was started from, where a build keeps the module.
std::string programFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.rfind('/'));
}

// The module's entry, from beside the program or from the install's
// library folder. The module is never unloaded: SDL leaves handlers and
// threads behind that must outlive the window.
MakeWindowFrontEnd loadWindowModule(std::string& error) {
  static MakeWindowFrontEnd entry = nullptr;
  if (entry != nullptr) return entry;
  std::string firstError;
  for (const std::string& folder : {programFolder(), std::string(OMBRELLE_MODULE_DIR)}) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + kWindowModuleFile;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // A module that is there but will not load says more than one that is missing.
      if (firstError.empty() || ::access(path.c_str(), F_OK) == 0) firstError = ::dlerror();
      continue;
    }
    entry = reinterpret_cast<MakeWindowFrontEnd>(::dlsym(module, kWindowModuleEntry));
    if (entry != nullptr) return entry;
    firstError = path + " has no window front end";
  }
  error = "cannot load the window front end (" + firstError + ")";
  return nullptr;
}
#endif

std::unique_ptr<FrontEnd> makeWindow(const FrontEndSettings& settings, std::string& error) {
#ifdef OMBRELLE_WINDOW
  if (!displayNamed()) {
    error = "no display for the window front end (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  const MakeWindowFrontEnd make = loadWindowModule(error);
  if (make == nullptr) return nullptr;
  return std::unique_ptr<FrontEnd>(make(settings, error));
#else
  (void)settings;
  error = "this build has no window front end (it was built without libsdl2-dev)";
  return nullptr;
#endif
}

bool windowPossible() {
#ifdef OMBRELLE_WINDOW
  return displayNamed();
#else
  return false;
#endif
}

}  // namespace

std::unique_ptr<FrontEnd> makeFrontEnd(const std::string& name, const FrontEndSettings& settings, std::string& error,
                                       std::string& notice) {
  if (name == "window") return makeWindow(settings, error);
  if (name == "terminal") return makeTerminalFrontEnd(settings, error, notice);
  if (name == "headless") return std::make_unique<HeadlessFrontEnd>();
  if (!name.empty()) {
    error = "unknown front end \"" + name + "\" (window, terminal or headless)";
    return nullptr;
  }
  // The default: the best this host offers, saying so when the first choice fails.
  std::string reason;
  if (windowPossible()) {
    if (auto window = makeWindow(settings, reason)) return window;
  }
  if (outputIsTerminal()) {
    std::string terminalReason;
    std::string terminalNotice;
    if (auto terminal = makeTerminalFrontEnd(settings, terminalReason, terminalNotice)) {
      if (!reason.empty()) notice = reason + ": using the terminal";
      if (!terminalNotice.empty()) notice += (notice.empty() ? "" : "; ") + terminalNotice;
      return terminal;
    }
    if (reason.empty()) reason = terminalReason;
  }
  if (!reason.empty()) notice = reason + ": running headless";
  return std::make_unique<HeadlessFrontEnd>();
}

}  // namespace ombrelle::platform
