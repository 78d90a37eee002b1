// Choosing a front end at start-up.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "frontends/terminal_graphics.h"
#include "pc/pc.h"

namespace ombrelle::platform {

enum class FrontEndKind { window, terminal, headless };

struct FrontEndSettings {
  std::string title;                  // the window's title
  std::optional<std::string> fontPath;  // a console font for the window
  // How the terminal shows the picture; nothing to ask the terminal.
  std::optional<TerminalGraphics> graphics;
  bool showStatus = true;  // the status line below the emulated screen
  // The window named on the command line opens while the program runs (it
  // has keys to work on before the user can answer) rather than before it.
  // The default choice always waits for it: its fallback needs the answer.
  bool openWhileRunning = false;
};

// Whether the environment variable is set to something, as DISPLAY and
// WAYLAND_DISPLAY must be for a window to open.
inline bool environmentSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The status line's text, at most columns characters: the status, then the
// latest message after a gap.
inline std::string statusLine(const std::string& status, const std::string& message, size_t columns) {
  // The message is the news: when both do not fit, the status gives way,
  // down to the lump's name (its first 8 characters).
  constexpr size_t kNameColumns = 8;
  std::string line = status;
  if (!message.empty()) {
    if (!line.empty()) {
      const size_t room = columns > message.size() + 2 ? columns - message.size() - 2 : 0;
      if (line.size() > room) line.resize(std::max(room, std::min(kNameColumns, line.size())));
      line += "  ";
    }
    line += message;
  }
  if (line.size() > columns) line.resize(columns);
  return line;
}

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
