// What every front end shares: the settings it is made with, the status
// line's text and the pacing of a busy program's screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace ombrelle::platform {

// How the terminal shows a picture: half-block characters, or true pixels
// as sixels or through the kitty graphics protocol.
enum class TerminalGraphics { blocks, sixel, kitty };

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

// The monotonic clock, in nanoseconds.
inline int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Paces the drawing while the program is busy: a frame at most every
// interval, and never more than one part in share of the time (after a
// frame that took d, the next waits at least share x d).
class RedrawThrottle {
 public:
  RedrawThrottle(int64_t intervalNanoseconds, int64_t share) : interval_(intervalNanoseconds), share_(share) {}
  // Whether enough time has passed since the last mark; always before the first.
  bool due(int64_t now) const { return !marked_ || now - last_ >= std::max(interval_, cost_ * share_); }
  void mark(int64_t now) {
    marked_ = true;
    last_ = now;
  }
  // What the last frame took.
  void cost(int64_t nanoseconds) { cost_ = nanoseconds; }

 private:
  int64_t interval_;
  int64_t share_;
  bool marked_ = false;
  int64_t last_ = 0;
  int64_t cost_ = 0;
};

}  // namespace ombrelle::platform
