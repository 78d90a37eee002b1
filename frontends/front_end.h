// What every front end shares: the settings it is made with, the status
// line's text and the pacing of a busy program's screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

// The status line's text, at most columns characters: the status's fields
// (parted by two spaces: the name first, then position, kind, size, width x
// height, offsets), then the notice after a gap. A field that does not fit
// is dropped whole with those after it, so no number is ever cut. The
// notice is the news: even the name gives way to it, and a notice longer
// than the line keeps its start and its end (the last folder of a path)
// around "...".
inline std::string statusLine(std::string_view status, std::string_view notice, size_t columns) {
  constexpr std::string_view kGap = "  ";
  constexpr std::string_view kCut = "...";
  const size_t noticeRoom = notice.empty() ? 0 : notice.size() + kGap.size();
  std::string line;
  size_t begin = 0;
  while (begin < status.size()) {
    size_t end = status.find(kGap, begin);
    if (end == std::string_view::npos) end = status.size();
    const std::string_view field = status.substr(begin, end - begin);
    if (line.empty()) {
      if (!notice.empty() && field.size() + noticeRoom > columns) break;
      line = field;
    } else {
      if (line.size() + kGap.size() + field.size() + noticeRoom > columns) break;
      line += kGap;
      line += field;
    }
    begin = end + kGap.size();
  }
  if (!notice.empty()) {
    if (!line.empty()) line += kGap;
    if (notice.size() > columns && columns > kCut.size()) {
      const size_t head = (columns - kCut.size()) / 2;
      const size_t tail = columns - kCut.size() - head;
      line += notice.substr(0, head);
      line += kCut;
      line += notice.substr(notice.size() - tail);
    } else {
      line += notice;
    }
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
