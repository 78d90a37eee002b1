// The terminal front end. The text page goes out as UTF-8 (code page 437's
// glyphs) at the top left; the mode 13h frame in true pixels where the
// terminal shows them (the kitty graphics protocol or sixels), else as
// half-block characters in 24-bit colour, two pixels a cell, scaled to fit.
// A status line takes the row below the 25 when there is one.
//
// Whatever way the run ends, the terminal is given back as it was: at the
// end of the run on every ordinary way out (Esc, the end of keys, a stop
// asked by SIGINT, SIGTERM or SIGHUP), then the last text screen is printed
// on the normal screen; a handler gives it back before a crash signal or
// any other signal whose default is to end the program takes effect; and
// SIGTSTP gives it back while the program is stopped, SIGCONT takes it again.
#include "frontends/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "bytes/cp437.h"
#include "frontends/terminal_graphics.h"
#include "frontends/terminal_input.h"
#include "frontends/terminal_rows.h"
#include "host/write_all.h"
#include "pc/snapshot.h"

namespace ombrelle::platform {

namespace {

// A lone Esc is told from the start of a sequence by this wait for more.
constexpr int kEscTimeoutMilliseconds = 40;
// The longest a key wait sleeps before it looks for a stop again.
constexpr int kWakeMilliseconds = 200;
// While the program is busy, the screen is drawn at most 60 times a second,
// and never takes more than a tenth of the time.
constexpr int64_t kBusyFrameNanoseconds = 16'666'667;
constexpr int64_t kBusyShare = 10;
// How long the terminal is given to answer the questions asked at start.
// One that answers nothing costs this once; a late answer is not taken for keys.
constexpr int kAnswerMilliseconds = 500;
// The messages kept for the end of the run; of older ones, only their count.
constexpr size_t kKeptMessages = 1000;

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[H\x1b[2J\x1b[3 q";  // alternate screen, blinking underline cursor
constexpr std::string_view kLeave = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// The signals whose default ends the program and that the program does not
// handle itself (SIGINT, SIGTERM and SIGHUP stop it at the next key wait).
constexpr std::array<int, 13> kFatalSignals{SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGQUIT,  SIGUSR1,
                                            SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM};

// What the crash handler needs, kept where a signal handler may read it.
int restoreFd = -1;       // where the screen is given back
int restoreModesFd = -1;  // whose modes are set back
termios savedModes{};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspendAsked = 0;
volatile sig_atomic_t continued = 0;

void restoreTerminal() {
  if (restoreFd < 0) return;
  writeAll(restoreFd, kLeave);
  ::tcsetattr(restoreModesFd, TCSAFLUSH, &savedModes);
}

void restoreOnFatal(int signal) {
  restoreTerminal();
  restoreFd = -1;
  // Die of the same signal, as the shell expects: it is raised again once this handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void noteResize(int) { resized = 1; }
void noteSuspend(int) { suspendAsked = 1; }
void noteContinue(int) { continued = 1; }

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(int inFd, bool ownsIn, const FrontEndSettings& settings, TerminalGraphics graphics, bool ask)
      : inFd_(inFd),
        ownsIn_(ownsIn),
        showStatus_(settings.showStatus),
        graphics_(graphics),
        ask_(ask),
        choose_(ask && !settings.graphics) {}
  ~TerminalFrontEnd() override;
  bool start(std::string& error);

  bool waitForKey(EmulatedPc& pc) override;
  bool waitForKeyUntil(EmulatedPc& pc, int64_t deadline) override;
  void poll(EmulatedPc& pc) override;
  void present(EmulatedPc& pc) override;
  void message(const std::string& text) override;
  void note(const std::string& text) override;
  void finish(EmulatedPc& pc) override;

 private:
  void enter();
  void takeTerminal();
  void leave();
  void askTerminal();
  // A stop asked by SIGTSTP, and the way back at SIGCONT.
  void followSignals();
  // Reads what has come, waiting at most timeout; false once the terminal is gone.
  bool readInput(EmulatedPc& pc, int timeoutMilliseconds);
  void draw(const EmulatedPc& pc);
  std::string drawPixels(const EmulatedPc& pc);
  std::string statusText(const EmulatedPc& pc) const;
  std::string cursorAfter(const EmulatedPc& pc) const;
  // Whether the terminal is smaller than the text page; whether the screen
  // the program shows can be seen whole at the terminal's size now.
  bool smallerThanText() const;
  bool screenFits(const EmulatedPc& pc) const;
  void sayMessages();

  int inFd_;
  bool ownsIn_;
  int outFd_ = STDOUT_FILENO;
  bool showStatus_;
  TerminalGraphics graphics_;
  bool ask_;     // ask the terminal its cell size and graphics
  bool choose_;  // and take the graphics it answers
  TerminalAnswers answers_;
  std::string early_;  // what the terminal sent before the first key wait
  TerminalInput input_;
  bool entered_ = false;  // raw mode and the alternate screen are on
  bool gone_ = false;
  bool drawnOnce_ = false;
  bool pictureShown_ = false;  // a true-pixel picture is on the screen
  uint64_t drawnGeneration_ = 0;
  int columns_ = 0;
  int lines_ = 0;
  std::vector<std::string> shownRows_;  // what each terminal line shows now
  std::deque<std::string> messages_;
  uint64_t messagesDropped_ = 0;
  std::string drawnStatus_;  // the status line's text as last drawn
  RedrawThrottle busyFrames_{kBusyFrameNanoseconds, kBusyShare};
  int64_t heldSince_ = 0;  // when the Esc held back came
  bool keysDropped_ = false;  // keys came while the screen could not be seen
  bool droppingTold_ = false;
  // In a terminal smaller than the text page, the keys typed not yet given:
  // one at a time, each judged against the screen it would act on.
  std::deque<Key> waiting_;
  struct sigaction oldResize_ {};
  struct sigaction oldSuspend_ {};
  struct sigaction oldContinue_ {};
  std::array<struct sigaction, kFatalSignals.size()> oldFatal_{};
};

bool TerminalFrontEnd::start(std::string& error) {
  if (::tcgetattr(inFd_, &savedModes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void TerminalFrontEnd::takeTerminal() {
  termios raw = savedModes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  // Ctrl+C still interrupts (the program then stops as at Esc); Ctrl+Z and
  // Ctrl+\ are keys, so the program is never suspended by a key press.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(inFd_, TCSAFLUSH, &raw);
  writeAll(outFd_, kEnter);
  restoreFd = outFd_;
  restoreModesFd = inFd_;
}

void TerminalFrontEnd::enter() {
  // Not before the program first shows something, so that what is said on
  // standard error at start-up stays on the terminal's own screen.
  if (entered_) return;
  entered_ = true;
  struct sigaction fatal {};
  fatal.sa_handler = restoreOnFatal;
  sigemptyset(&fatal.sa_mask);
  for (size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &fatal, &oldFatal_[i]);
    // A signal the program was started to ignore stays ignored.
    if (oldFatal_[i].sa_handler == SIG_IGN) sigaction(kFatalSignals[i], &oldFatal_[i], nullptr);
  }
  struct sigaction note {};
  sigemptyset(&note.sa_mask);
  note.sa_handler = noteResize;
  sigaction(SIGWINCH, &note, &oldResize_);
  note.sa_handler = noteSuspend;
  sigaction(SIGTSTP, &note, &oldSuspend_);
  note.sa_handler = noteContinue;
  sigaction(SIGCONT, &note, &oldContinue_);
  takeTerminal();
  if (ask_) askTerminal();
}

void TerminalFrontEnd::askTerminal() {
  // The replies are read here, the terminal in raw mode; keys typed
  // meanwhile are kept, and replies that come later are dropped as input.
  writeAll(outFd_, terminalQuestions());
  const int64_t deadline = monotonicNanoseconds() + int64_t{kAnswerMilliseconds} * 1'000'000;
  while (!answers_.complete) {
    const int64_t left = (deadline - monotonicNanoseconds()) / 1'000'000;
    if (left <= 0) break;
    pollfd wanted{inFd_, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(inFd_, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    if (got > 0) early_.append(buffer, static_cast<size_t>(got));
    answers_ = readAnswers(early_);
  }
  if (choose_) {
    // Asked for the choice: kitty's protocol is the richer, sixels the more common.
    if (answers_.kitty) graphics_ = TerminalGraphics::kitty;
    else if (answers_.sixel && sixelAvailable()) graphics_ = TerminalGraphics::sixel;
  }
  // A VT340 (and xterm as one) has 16 colour registers unless asked for more.
  if (graphics_ == TerminalGraphics::sixel) writeAll(outFd_, "\x1b[?1;3;256S");
}

void TerminalFrontEnd::leave() {
  if (!entered_) return;
  entered_ = false;
  if (pictureShown_ && graphics_ == TerminalGraphics::kitty) writeAll(outFd_, kittyDelete());
  restoreTerminal();
  restoreFd = -1;
  sigaction(SIGWINCH, &oldResize_, nullptr);
  sigaction(SIGTSTP, &oldSuspend_, nullptr);
  sigaction(SIGCONT, &oldContinue_, nullptr);
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &oldFatal_[i], nullptr);
}

void TerminalFrontEnd::followSignals() {
  if (suspendAsked != 0 && entered_) {
    suspendAsked = 0;
    // Give the terminal back, then stop as SIGTSTP by default would.
    if (pictureShown_ && graphics_ == TerminalGraphics::kitty) writeAll(outFd_, kittyDelete());
    restoreTerminal();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &stop, &mine);
    std::raise(SIGTSTP);
    // Here again after SIGCONT.
    sigaction(SIGTSTP, &mine, nullptr);
    continued = 1;
  }
  if (continued != 0 && entered_) {
    continued = 0;
    // Stopped from outside (SIGSTOP) or by SIGTSTP: whoever had the terminal
    // meanwhile may have changed its modes and its screen.
    takeTerminal();
    drawnOnce_ = false;
  }
}

TerminalFrontEnd::~TerminalFrontEnd() {
  leave();
  sayMessages();
  if (ownsIn_) ::close(inFd_);
}

void TerminalFrontEnd::finish(EmulatedPc& pc) {
  leave();
  // What the program said last stays readable on the normal screen.
  if (pc.videoMode() == kTextMode) writeAll(outFd_, visibleText(pc));
  sayMessages();
}

void TerminalFrontEnd::message(const std::string& text) {
  note(text);
}

void TerminalFrontEnd::note(const std::string& text) {
  messages_.push_back(text);
  if (messages_.size() > kKeptMessages) {
    messages_.pop_front();
    ++messagesDropped_;
  }
}

void TerminalFrontEnd::sayMessages() {
  // What the program said while it ran, now that the screen it said it on is gone.
  if (messagesDropped_ != 0) {
    writeAll(STDERR_FILENO, std::string(kMessagePrefix) + "(" + std::to_string(messagesDropped_) +
                                " earlier message" + (messagesDropped_ == 1 ? "" : "s") + " not shown)\n");
  }
  for (const std::string& text : messages_) writeAll(STDERR_FILENO, kMessagePrefix + text + "\n");
  messages_.clear();
  messagesDropped_ = 0;
}

bool TerminalFrontEnd::waitForKey(EmulatedPc& pc) { return waitForKeyUntil(pc, INT64_MAX); }

bool TerminalFrontEnd::waitForKeyUntil(EmulatedPc& pc, int64_t deadline) {
  enter();
  while (!gone_ && !pc.stopRequested() && pc.keyboard().empty()) {
    followSignals();
    // A notice that has had its time goes; the status comes back.
    if (resized != 0 || !drawnOnce_ || (showStatus_ && statusText(pc) != drawnStatus_)) draw(pc);
    const int64_t left = deadline - monotonicNanoseconds();
    if (left <= 0) return true;
    const int wake = static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, kWakeMilliseconds));
    if (!readInput(pc, wake)) gone_ = true;
  }
  return !gone_ && !pc.keyboard().empty();
}

void TerminalFrontEnd::poll(EmulatedPc& pc) {
  followSignals();
  const int64_t now = monotonicNanoseconds();
  if (drawnOnce_ && !busyFrames_.due(now)) return;
  busyFrames_.mark(now);
  enter();
  if (!gone_ && !readInput(pc, 0)) {
    gone_ = true;
    pc.requestStop();  // no one is left to see the rest
  }
  if (resized != 0 || !drawnOnce_ || drawnGeneration_ != pc.screenGeneration()) draw(pc);
}

void TerminalFrontEnd::present(EmulatedPc& pc) {
  enter();
  followSignals();
  if (resized != 0 || !drawnOnce_ || drawnGeneration_ != pc.screenGeneration()) draw(pc);
}

bool TerminalFrontEnd::readInput(EmulatedPc& pc, int timeoutMilliseconds) {
  constexpr int64_t kEscTimeout = int64_t{kEscTimeoutMilliseconds} * 1'000'000;
  std::vector<Key> keys;
  if (!early_.empty()) {
    // What came with the terminal's answers: its keys, and nothing of the answers.
    input_.feed(early_, keys);
    early_.clear();
    timeoutMilliseconds = 0;
  }
  if (!waiting_.empty()) timeoutMilliseconds = 0;
  if (input_.holding()) {
    const int64_t left = kEscTimeout - (monotonicNanoseconds() - heldSince_);
    timeoutMilliseconds = std::min(timeoutMilliseconds, static_cast<int>(std::max<int64_t>(left, 0) / 1'000'000) + 1);
  }
  pollfd wanted{inFd_, POLLIN, 0};
  // A signal ends the wait early (EINTR): the caller then looks at the stop and the size.
  const int ready = ::poll(&wanted, 1, timeoutMilliseconds);
  if (ready > 0) {
    char buffer[256];
    const ssize_t got = ::read(inFd_, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (got > 0) input_.feed(std::string_view(buffer, static_cast<size_t>(got)), keys);
  }
  const int64_t now = monotonicNanoseconds();
  if (!input_.holding()) {
    heldSince_ = 0;
  } else if (heldSince_ == 0) {
    heldSince_ = now;
  } else if (now - heldSince_ >= kEscTimeout) {
    input_.flush(keys);
    heldSince_ = 0;
  }
  if (!smallerThanText()) {
    for (const Key key : waiting_) pc.pushKey(key);
    waiting_.clear();
    for (const Key key : keys) pc.pushKey(key);
    return true;
  }
  // Keys typed together (F8 then y) are given one at a time, each once the
  // one before has been answered: the picture shows at any size, but the
  // question F8 puts up does not.
  waiting_.insert(waiting_.end(), keys.begin(), keys.end());
  if (waiting_.empty() || !pc.keyboard().empty()) return true;
  if (!screenFits(pc)) {
    // A key acts on a screen the user cannot see (the export-all question
    // answered unread): it is dropped, and the notice says so.
    waiting_.clear();
    if (!keysDropped_) drawnOnce_ = false;
    keysDropped_ = true;
    if (!droppingTold_) {
      droppingTold_ = true;
      note("keys typed while the terminal was smaller than 80 x 25 were dropped");
    }
    return true;
  }
  pc.pushKey(waiting_.front());
  waiting_.pop_front();
  return true;
}

bool TerminalFrontEnd::smallerThanText() const {
  winsize size{};
  // A terminal that tells no size is drawn as 80 x 25.
  if (::ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  return size.ws_col < kTextColumns || size.ws_row < kTextRows;
}

bool TerminalFrontEnd::screenFits(const EmulatedPc& pc) const {
  // A picture is shown at any size; the text page needs its 80 x 25 cells.
  return pc.videoMode() != kTextMode || !smallerThanText();
}

void TerminalFrontEnd::draw(const EmulatedPc& pc) {
  const int64_t start = monotonicNanoseconds();
  winsize size{};
  const bool wasResized = resized != 0;
  resized = 0;
  if (::ioctl(outFd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = kTextColumns;
    size.ws_row = kTextRows;
  }
  const bool pixels = pc.videoMode() == kGraphicsMode && graphics_ != TerminalGraphics::blocks;
  std::string out = "\x1b[?25l";
  if (!drawnOnce_ || wasResized || size.ws_col != columns_ || size.ws_row != lines_ || pixels != pictureShown_) {
    // A new size, or a picture in pixels coming or going: start from a clear
    // screen, which takes a sixel picture with it.
    if (pictureShown_ && graphics_ == TerminalGraphics::kitty) out += kittyDelete();
    pictureShown_ = false;
    columns_ = size.ws_col;
    lines_ = size.ws_row;
    shownRows_.assign(static_cast<size_t>(lines_), std::string());
    out += "\x1b[0m\x1b[2J";
  }
  drawnOnce_ = true;
  drawnGeneration_ = pc.screenGeneration();

  std::vector<std::string> rows(static_cast<size_t>(lines_));
  // The status line: the row below the 25 in the text view, the last row under a picture.
  const bool status = showStatus_ && lines_ > kTextRows;
  int statusRow = -1;
  if (pc.videoMode() == kGraphicsMode) {
    // A picture in pixels always leaves the last row free, so that it never scrolls the screen.
    if (status || pixels) statusRow = lines_ - 1;
    if (!pixels) blockRows(pc, columns_, status ? lines_ - 1 : lines_, rows);
  } else {
    // The notice of a small terminal says that keys are dropped, once one was.
    if (columns_ >= kTextColumns && lines_ >= kTextRows) keysDropped_ = false;
    textRows(pc, columns_, lines_, rows, keysDropped_);
    if (status && columns_ >= kTextColumns) statusRow = kTextRows;
  }
  drawnStatus_ = statusText(pc);
  if (status && statusRow >= 0) {
    const std::string& text = drawnStatus_;
    rows[static_cast<size_t>(statusRow)] = "\x1b[0;97;44m" + text + std::string(columns_ - text.size(), ' ');
  }
  for (size_t line = 0; line < rows.size(); ++line) {
    if (rows[line] == shownRows_[line]) continue;
    // Each line is cleared to its end in black, then drawn.
    out += "\x1b[" + std::to_string(line + 1) + "H\x1b[0m\x1b[K" + rows[line] + "\x1b[0m";
    shownRows_[line] = std::move(rows[line]);
  }
  if (pixels) out += drawPixels(pc);
  out += cursorAfter(pc);
  writeAll(outFd_, out);
  busyFrames_.cost(monotonicNanoseconds() - start);
}

std::string TerminalFrontEnd::statusText(const EmulatedPc& pc) const {
  // The terminal's whole width: a long notice (the folder F8 writes into) is cut only at its edge.
  // Only printable ASCII goes out, so that a name's bytes never become a terminal's control codes.
  std::string text = statusLine(pc.status(), pc.notice(monotonicNanoseconds()), static_cast<size_t>(columns_));
  for (char& c : text) {
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) c = '?';
  }
  return text;
}

std::string TerminalFrontEnd::drawPixels(const EmulatedPc& pc) {
  winsize size{};
  TerminalPixels pixels;
  if (::ioctl(outFd_, TIOCGWINSZ, &size) == 0) pixels = {size.ws_xpixel, size.ws_ypixel, size.ws_col, size.ws_row};
  const auto [cellWidth, cellHeight] = cellPixels(pixels, answers_, columns_, lines_);
  const bool sixel = graphics_ == TerminalGraphics::sixel;
  // The sizes are bounded there, whatever the terminal said; a sixel
  // picture larger than the terminal takes would not be drawn at all.
  const auto [mostWidth, mostHeight] = sixel ? sixelLimit(answers_) : std::pair{kMostPictureWidth, kMostPictureHeight};
  const PicturePlace place = placePicture(columns_, lines_ - 1, cellWidth, cellHeight, sixel, mostWidth, mostHeight);
  const std::vector<uint8_t> indices = scaleFrame(pc.frame(), place.width, place.height);
  const StopAsked stopAsked = [&pc] { return pc.stopRequested(); };
  const std::string picture = sixel ? sixelImage(indices, pc.dac(), place.width, place.height, stopAsked)
                                    : kittyImage(indices, pc.dac(), place, stopAsked);
  pictureShown_ = true;
  if (picture.empty()) return {};
  return "\x1b[0m\x1b[" + std::to_string(place.row + 1) + ";" + std::to_string(place.column + 1) + "H" + picture;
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

std::unique_ptr<FrontEnd> makeTerminalFrontEnd(const FrontEndSettings& settings, std::string& error,
                                               std::string& notice) {
  if (!outputIsTerminal()) {
    error = "standard output is not a terminal, which the terminal front end needs";
    return nullptr;
  }
  bool ask = true;
  const TerminalGraphics graphics = startingGraphics(settings.graphics, ask, notice);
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
  auto frontEnd = std::make_unique<TerminalFrontEnd>(inFd, ownsIn, settings, graphics, ask);
  if (!frontEnd->start(error)) return nullptr;
  return frontEnd;
}

}  // namespace ombrelle::platform
