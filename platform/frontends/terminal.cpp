// The terminal front end. The text page goes out as UTF-8 (code page 437's
// glyphs) at the top left; the mode 13h frame as half-block characters in
// 24-bit colour, two pixels a cell, scaled to fit. Whatever way the run
// ends, the terminal is given back as it was: the destructor does it on
// every ordinary way out (Esc, the end of keys, a stop asked by SIGINT,
// SIGTERM or SIGHUP), and a handler does it for a crash signal.
#include "platform/frontends/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/frontends/terminal_input.h"

namespace ombrelle::platform {

namespace {

// A lone Esc is told from the start of a sequence by this wait for more.
constexpr int kEscTimeoutMilliseconds = 40;
// The longest a key wait sleeps before it looks for a stop again.
constexpr int kWakeMilliseconds = 200;
// While the program is busy, the screen is drawn at most this often.
constexpr int64_t kBusyFrameNanoseconds = 50'000'000;

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[H\x1b[2J\x1b[3 q";  // alternate screen, blinking underline cursor
constexpr std::string_view kLeave = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr std::array<int, 6> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// What the crash handler needs, kept where a signal handler may read it.
int restoreFd = -1;       // where the screen is given back
int restoreModesFd = -1;  // whose modes are set back
termios savedModes{};
volatile sig_atomic_t resized = 0;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

void restoreTerminal() {
  if (restoreFd < 0) return;
  writeAll(restoreFd, kLeave);
  ::tcsetattr(restoreModesFd, TCSAFLUSH, &savedModes);
}

void restoreOnCrash(int signal) {
  restoreTerminal();
  restoreFd = -1;
  // Die of the same signal, as the shell expects: it is raised again once this handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void noteResize(int) { resized = 1; }

int64_t nowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The ANSI colour numbers of the CGA's eight colours.
constexpr std::array<int, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(int inFd, bool ownsIn) : inFd_(inFd), ownsIn_(ownsIn) {}
  ~TerminalFrontEnd() override;
  bool start(std::string& error);
  void enter();

  bool waitForKey(EmulatedPc& pc) override;
  void poll(EmulatedPc& pc) override;
  void present(EmulatedPc& pc) override;
  void message(const std::string& text) override { messages_.push_back(text); }

 private:
  // Reads what has come, waiting at most timeout; false once the terminal is gone.
  bool readInput(EmulatedPc& pc, int timeoutMilliseconds);
  void draw(const EmulatedPc& pc);
  void drawText(const EmulatedPc& pc, std::vector<std::string>& rows);
  void drawFrame(const EmulatedPc& pc, std::vector<std::string>& rows);
  std::string cursorAfter(const EmulatedPc& pc) const;

  int inFd_;
  bool ownsIn_;
  int outFd_ = STDOUT_FILENO;
  TerminalInput input_;
  bool entered_ = false;  // raw mode and the alternate screen are on
  bool gone_ = false;
  bool drawnOnce_ = false;
  uint64_t drawnGeneration_ = 0;
  int columns_ = 0;
  int lines_ = 0;
  std::vector<std::string> shownRows_;  // what each terminal line shows now
  std::vector<std::string> messages_;
  int64_t lastBusyFrame_ = 0;
  int64_t heldSince_ = 0;  // when the Esc held back came
  struct sigaction oldResize_ {};
  std::array<struct sigaction, kCrashSignals.size()> oldCrash_{};
};

bool TerminalFrontEnd::start(std::string& error) {
  if (::tcgetattr(inFd_, &savedModes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void TerminalFrontEnd::enter() {
  // Not before the program first shows something, so that what is said on
  // standard error at start-up stays on the terminal's own screen.
  if (entered_) return;
  entered_ = true;
  termios raw = savedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  // Ctrl+C still interrupts (the program then stops as at Esc); Ctrl+Z and
  // Ctrl+\ are keys, so the program is never suspended on the alternate screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  restoreFd = outFd_;
  restoreModesFd = inFd_;
  struct sigaction crash {};
  crash.sa_handler = restoreOnCrash;
  sigemptyset(&crash.sa_mask);
  for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &crash, &oldCrash_[i]);
  struct sigaction resize {};
  resize.sa_handler = noteResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &oldResize_);
  ::tcsetattr(inFd_, TCSAFLUSH, &raw);
  writeAll(outFd_, kEnter);
}

TerminalFrontEnd::~TerminalFrontEnd() {
  if (entered_) {
    restoreTerminal();
    restoreFd = -1;
    sigaction(SIGWINCH, &oldResize_, nullptr);
    for (size_t i = 0; i < kCrashSignals.size(); ++i) sigaction(kCrashSignals[i], &oldCrash_[i], nullptr);
  }
  // What the program said while it ran, now that the screen it said it on is gone.
  for (const std::string& text : messages_) writeAll(STDERR_FILENO, text + "\n");
  if (ownsIn_) ::close(inFd_);
}

bool TerminalFrontEnd::waitForKey(EmulatedPc& pc) {
  enter();
  while (!gone_ && !pc.stopRequested() && pc.keyboard().empty()) {
    if (!readInput(pc, kWakeMilliseconds)) gone_ = true;
    if (resized != 0) draw(pc);
  }
  return !gone_ && !pc.keyboard().empty();
}

void TerminalFrontEnd::poll(EmulatedPc& pc) {
  const int64_t now = nowNanoseconds();
  if (now - lastBusyFrame_ < kBusyFrameNanoseconds) return;
  lastBusyFrame_ = now;
  enter();
  if (!gone_ && !readInput(pc, 0)) {
    gone_ = true;
    pc.requestStop();  // no one is left to see the rest
  }
  if (resized != 0 || drawnGeneration_ != pc.screenGeneration()) draw(pc);
}

void TerminalFrontEnd::present(EmulatedPc& pc) {
  enter();
  if (resized != 0 || !drawnOnce_ || drawnGeneration_ != pc.screenGeneration()) draw(pc);
}

bool TerminalFrontEnd::readInput(EmulatedPc& pc, int timeoutMilliseconds) {
  constexpr int64_t kEscTimeout = int64_t{kEscTimeoutMilliseconds} * 1'000'000;
  if (input_.holding()) {
    const int64_t left = kEscTimeout - (nowNanoseconds() - heldSince_);
    timeoutMilliseconds = std::min(timeoutMilliseconds, static_cast<int>(std::max<int64_t>(left, 0) / 1'000'000) + 1);
  }
  pollfd wanted{inFd_, POLLIN, 0};
  // A signal ends the wait early (EINTR): the caller then looks at the stop and the size.
  const int ready = ::poll(&wanted, 1, timeoutMilliseconds);
  std::vector<Key> keys;
  if (ready > 0) {
    char buffer[256];
    const ssize_t got = ::read(inFd_, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (got > 0) input_.feed(std::string_view(buffer, static_cast<size_t>(got)), keys);
  }
  const int64_t now = nowNanoseconds();
  if (!input_.holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = now;
  } else if (now - heldSince_ >= kEscTimeout) {
    input_.flush(keys);
    heldSince_ = 0;
  }
  for (const Key key : keys) pc.pushKey(key);
  return true;
}

void TerminalFrontEnd::draw(const EmulatedPc& pc) {
  winsize size{};
  const bool wasResized = resized != 0;
  resized = 0;
  if (::ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = kTextColumns;
    size.ws_row = kTextRows;
  }
  std::string out = "\x1b[?25l";
  if (!drawnOnce_ || wasResized || size.ws_col != columns_ || size.ws_row != lines_) {
    // A new size: start from a clear screen.
    columns_ = size.ws_col;
    lines_ = size.ws_row;
    shownRows_.assign(static_cast<size_t>(lines_), std::string());
    out += "\x1b[0m\x1b[2J";
  }
  drawnOnce_ = true;
  drawnGeneration_ = pc.screenGeneration();

  std::vector<std::string> rows(static_cast<size_t>(lines_));
  if (pc.videoMode() == kGraphicsMode) drawFrame(pc, rows);
  else drawText(pc, rows);
  for (size_t line = 0; line < rows.size(); ++line) {
    if (rows[line] == shownRows_[line]) continue;
    // Each line is cleared to its end in black, then drawn.
    out += "\x1b[" + std::to_string(line + 1) + "H\x1b[0m\x1b[K" + rows[line] + "\x1b[0m";
    shownRows_[line] = std::move(rows[line]);
  }
  out += cursorAfter(pc);
  writeAll(outFd_, out);
}

void TerminalFrontEnd::drawText(const EmulatedPc& pc, std::vector<std::string>& rows) {
  if (columns_ < kTextColumns || lines_ < kTextRows) {
    rows[0] = "Ombrelle needs a terminal of at least 80 x 25; this one is " + std::to_string(columns_) + " x " +
              std::to_string(lines_) + ".";
    rows[0].resize(std::min(rows[0].size(), static_cast<size_t>(columns_)));
    return;
  }
  for (int row = 0; row < kTextRows; ++row) {
    std::string& line = rows[static_cast<size_t>(row)];
    int shownAttribute = -1;
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t attribute = pc.cellAttribute(row, column);
      if (attribute != shownAttribute) {
        // The eight colours, with bright as bold's partner; 07h is the terminal's grey on black.
        const int ink = kAnsiColour[attribute & 7] + ((attribute & 8) != 0 ? 90 : 30);
        const int paper = kAnsiColour[(attribute >> 4) & 7] + ((attribute & 0x80) != 0 ? 100 : 40);
        line += "\x1b[0;" + std::to_string(ink) + ";" + std::to_string(paper) + "m";
        shownAttribute = attribute;
      }
      const uint8_t c = pc.cellChar(row, column);
      if (c == 0 || c == ' ') line += ' ';
      else appendUtf8(line, cp437ToUnicode(c));
    }
  }
  if (!messages_.empty() && lines_ > kTextRows) rows[kTextRows] = messages_.back().substr(0, static_cast<size_t>(columns_));
}

void TerminalFrontEnd::drawFrame(const EmulatedPc& pc, std::vector<std::string>& rows) {
  // Half-block cells are about square, so the frame keeps the 4:3 of a VGA monitor.
  const int pixelRows = lines_ * 2;
  const int width = std::max(1, std::min(columns_, pixelRows * 4 / 3));
  const int height = std::max(1, std::min(pixelRows, width * 3 / 4));
  const int left = (columns_ - width) / 2;
  const int top = (lines_ - (height + 1) / 2) / 2;
  const auto& frame = pc.frame();
  const auto& dac = pc.dac();
  auto colour = [&](int x, int y) -> uint32_t {
    const size_t sx = static_cast<size_t>((2 * x + 1) * kScreenWidth / (2 * width));
    const size_t sy = static_cast<size_t>((2 * y + 1) * kScreenHeight / (2 * height));
    const size_t index = frame[sy * kScreenWidth + sx] * 3u;
    return static_cast<uint32_t>(dac[index] << 2) << 16 | static_cast<uint32_t>(dac[index + 1] << 2) << 8 |
           static_cast<uint32_t>(dac[index + 2] << 2);
  };
  auto rgb = [](uint32_t c) {
    return std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
  };
  for (int cellRow = 0; cellRow * 2 < height; ++cellRow) {
    std::string& line = rows[static_cast<size_t>(top + cellRow)];
    line = std::string(static_cast<size_t>(left), ' ');
    uint32_t ink = ~0u;
    uint32_t paper = ~0u;
    for (int x = 0; x < width; ++x) {
      const uint32_t upper = colour(x, cellRow * 2);
      const bool hasLower = cellRow * 2 + 1 < height;
      const uint32_t lower = hasLower ? colour(x, cellRow * 2 + 1) : 0;
      if (upper != ink) line += "\x1b[38;2;" + rgb(ink = upper) + "m";
      if (lower != paper) line += "\x1b[48;2;" + rgb(paper = lower) + "m";
      line += "\u2580";
    }
  }
}

std::string TerminalFrontEnd::cursorAfter(const EmulatedPc& pc) const {
  const bool textShown = pc.videoMode() == kTextMode && columns_ >= kTextColumns && lines_ >= kTextRows;
  const int row = pc.cursorRow();
  const int column = pc.cursorColumn();
  if (!textShown || row < 0 || row >= kTextRows || column < 0 || column >= kTextColumns) return {};
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H\x1b[?25h";
}

}  // namespace

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<FrontEnd> makeTerminalFrontEnd(std::string& error) {
  if (!outputIsTerminal()) {
    error = "standard output is not a terminal, which the terminal front end needs";
    return nullptr;
  }
  // Keys come from the terminal itself even when standard input is redirected.
  int inFd = STDIN_FILENO;
  bool ownsIn = false;
  if (::isatty(inFd) != 1) {
    inFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    ownsIn = true;
    if (inFd < 0) {
      error = "no terminal to read keys from";
      return nullptr;
    }
  }
  auto frontEnd = std::make_unique<TerminalFrontEnd>(inFd, ownsIn);
  if (!frontEnd->start(error)) return nullptr;
  return frontEnd;
}

}  // namespace ombrelle::platform
