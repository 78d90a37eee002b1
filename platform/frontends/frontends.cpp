// The choice of front end.
#include "platform/frontends/frontends.h"

#include "platform/frontends/headless.h"
#include "platform/frontends/terminal.h"
#ifdef OMBRELLE_WINDOW
#include "platform/frontends/window_sdl.h"
#endif

namespace ombrelle::platform {

namespace {

std::unique_ptr<FrontEnd> makeWindow(const FrontEndSettings& settings, std::string& error) {
#ifdef OMBRELLE_WINDOW
  return makeWindowFrontEnd(settings, error);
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

bool isHeadless(const FrontEnd& frontEnd) { return dynamic_cast<const HeadlessFrontEnd*>(&frontEnd) != nullptr; }

}  // namespace ombrelle::platform
