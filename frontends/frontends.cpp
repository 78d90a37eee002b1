// The choice of front end. The window's code lives in a module of its own
// (it brings SDL and the libraries SDL needs with it), loaded here only
// when the window is chosen. Loading it and opening the window take long
// beside a short run: when the program has keys to work on before the user
// can answer, the window opens on a thread of its own while the program
// runs, and appears with the latest screen.
#include "frontends/frontends.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <string_view>
#include <thread>
#include <vector>

#include "frontends/headless.h"
#include "frontends/terminal.h"
#ifdef OMBRELLE_WINDOW
#include "frontends/window_sdl.h"
#endif
#include "bytes/printable.h"
#include "host/stop_signals.h"

namespace ombrelle::platform {

namespace {

std::atomic<bool> openingLeft = false;

#ifdef OMBRELLE_WINDOW
bool displayNamed() { return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY"); }

// SDL asks libdbus for the session bus, and libdbus, when none is named,
// starts one by forking dbus-launch: a fork while the program's other
// threads run can leave the child stuck on a lock one of them held, and the
// opening waiting on it for ever. A bus the session has is kept (named, or
// at its usual place); without one, SDL does without what it offers (input
// methods, holding off the screen saver). Set before any thread starts.
void keepBusFromLaunching() {
  if (environmentSet("DBUS_SESSION_BUS_ADDRESS")) return;
  if (environmentSet("XDG_RUNTIME_DIR")) {
    const std::string bus = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    struct stat info {};
    if (::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return;  // libdbus takes it without a fork
  }
  // An address of no transport: libdbus fails to connect, and launches nothing.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

// The folder the program was started from, where a build keeps the module.
std::string programFolder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return {};
  const std::string program(path, static_cast<size_t>(length));
  return program.substr(0, program.rfind('/'));
}

// The folders the module is looked for in, in turn: beside the program (a
// build), the install's library folder relative to the program (so an
// install moved or made under another prefix finds its own), then the
// folder configured at build time.
std::vector<std::string> moduleFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  const std::string program = programFolder();
  add(program);
  if (!program.empty()) {
    const std::string prefix = program.substr(0, program.rfind('/'));
    add(prefix + "/lib/ombrelle");
    if (std::string_view(OMBRELLE_MODULE_LIBDIR).find('/') != 0) add(prefix + "/" + OMBRELLE_MODULE_LIBDIR + "/ombrelle");
  }
  add(OMBRELLE_MODULE_DIR);
  return folders;
}

// The module's entry, from the first of moduleFolders that holds one. The
// module is never unloaded: SDL leaves handlers and threads behind that
// must outlive the window.
MakeWindowFrontEnd loadWindowModule(std::string& error) {
  static MakeWindowFrontEnd entry = nullptr;
  if (entry != nullptr) return entry;
  std::string firstError;
  std::string tried;
  for (const std::string& folder : moduleFolders()) {
    const std::string path = folder + "/" + kWindowModuleFile;
    tried += (tried.empty() ? "" : ", ") + escapeText(path);
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      // A module that is there but will not load says more than one that is missing.
      const char* reason = ::dlerror();
      if (::access(path.c_str(), F_OK) == 0 && reason != nullptr && firstError.empty()) firstError = reason;
      continue;
    }
    entry = reinterpret_cast<MakeWindowFrontEnd>(::dlsym(module, kWindowModuleEntry));
    if (entry != nullptr) return entry;
    if (firstError.empty()) firstError = escapeText(path) + " has no window front end";
  }
  error = "cannot load the window front end (" + (firstError.empty() ? std::string("not found") : firstError) +
          "; looked for " + tried + ")";
  return nullptr;
}
#endif

#ifdef OMBRELLE_WINDOW
// The window as the program sees it, while it opens and after. The opening
// (the module, SDL's start, the window) runs either at once or on a thread
// of its own; once it has ended, the thread is joined and every call to the
// window, SDL's included, is made on the program's thread. Until then the
// program's screens are not shown (the window shows the latest one when it
// appears), and a call that must wait for the user waits for the opening
// first. A window that cannot open then ends the run with exit code 2, as
// it would have before the program started; the files written meanwhile
// are whole, and stay. A stop asked while the program waits for the
// opening ends the run at once: the opening thread is left to itself.
class OpeningWindow final : public FrontEnd {
 public:
  explicit OpeningWindow(FrontEndSettings settings) : opening_(std::make_shared<Opening>(std::move(settings))) {}
  // A run that ends before its window is needed (a snapshot folder that
  // cannot be made) has said why already: a failed opening goes untold.
  ~OpeningWindow() override {
    if (thread_.joinable()) thread_.join();
    window_.reset();
  }
  OpeningWindow(const OpeningWindow&) = delete;
  OpeningWindow& operator=(const OpeningWindow&) = delete;

  // Opens the window on this thread: true when it is open, else error says why.
  bool openNow(std::string& error) {
    opening_->open();
    join();
    error = error_;
    return window_ != nullptr;
  }

  void openInBackground() {
    // The stop signals are the program's thread's to take: a handler run on
    // the opening thread would set the machine's stop from a second thread.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    bool started = false;
    try {
      thread_ = std::thread([opening = opening_] {
        keepStopSignalsOut();
        opening->open();
      });
      started = true;
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // No thread to be had (a limit on processes or on memory): the window
    // opens here, before the program runs, as the default choice opens it.
    if (!started) opening_->open();
  }

  bool waitForKey(EmulatedPc& pc) override { return waitForKeyUntil(pc, INT64_MAX); }
  bool waitForKeyUntil(EmulatedPc& pc, int64_t deadline) override {
    if (!ready(&pc)) {
      if (stopped_) return false;
      throw ProgramEnd{2};
    }
    return window_->waitForKeyUntil(pc, deadline);
  }
  void poll(EmulatedPc& pc) override {
    if (ready(nullptr)) window_->poll(pc);
  }
  void present(EmulatedPc& pc) override {
    // A key wait ends the run at once when the window failed: the program
    // is never in the middle of a batch there.
    if (!opened_ && !opening_->done.load(std::memory_order_acquire)) return;
    if (!ready(&pc)) {
      if (stopped_) return;
      throw ProgramEnd{2};
    }
    window_->present(pc);
  }
  void finish(EmulatedPc& pc) override {
    if (!ready(&pc)) {
      if (stopped_) return;
      throw ProgramEnd{2};
    }
    window_->finish(pc);
  }

 private:
  // What the opening makes, shared with its thread: a thread left to itself
  // after a stop ends its work on it, and frees it, alone.
  struct Opening {
    explicit Opening(FrontEndSettings given) : settings(std::move(given)) {}
    void open() {
      const MakeWindowFrontEnd make = loadWindowModule(error);
      if (make != nullptr) window.reset(make(settings, error));
      done.store(true, std::memory_order_release);
    }
    const FrontEndSettings settings;
    std::unique_ptr<FrontEnd> window;  // set by the opening, read after it has ended
    std::string error;                 // the same
    std::atomic<bool> done = false;    // the opening has ended its work
  };

  // Whether the window is open; given the machine, waits for the opening
  // first, until it ends or a stop is asked. The first call that finds the
  // opening ended joins it. A failure is told by the first call that waits
  // (a key wait, or the end of the run), which then ends the run: a batch
  // under way is not interrupted by it, and it is the last word.
  bool ready(EmulatedPc* waiting) {
    if (stopped_) return false;
    if (!opened_) {
      if (waiting == nullptr && !opening_->done.load(std::memory_order_acquire)) return false;
      while (!opening_->done.load(std::memory_order_acquire)) {
        if (waiting->stopRequested()) {
          std::fputs("ombrelle: stopped while the window was opening\n", stderr);
          stopped_ = true;
          thread_.detach();
          openingLeft = true;
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMilliseconds));
      }
      join();
    }
    if (window_ == nullptr && waiting != nullptr && !failureTold_) {
      std::fprintf(stderr, "ombrelle: %s\n", safeText(error_).c_str());
      failureTold_ = true;
    }
    return window_ != nullptr;
  }

  void join() {
    if (thread_.joinable()) thread_.join();
    opened_ = true;
    window_ = std::move(opening_->window);
    error_ = opening_->error;
  }

  // How often a wait for the opening looks for a stop.
  static constexpr int kStopLookMilliseconds = 5;

  std::shared_ptr<Opening> opening_;
  std::thread thread_;
  std::unique_ptr<FrontEnd> window_;  // the opening's, once it was joined: this thread's
  std::string error_;
  bool opened_ = false;   // the opening has ended and was joined
  bool stopped_ = false;  // a stop came first: the opening is left to itself
  bool failureTold_ = false;
};
#endif

// The window, opened at once, or while the program runs when background is set.
std::unique_ptr<FrontEnd> makeWindow(const FrontEndSettings& settings, bool background, std::string& error) {
#ifdef OMBRELLE_WINDOW
  if (!displayNamed()) {
    error = "no display for the window front end (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  keepBusFromLaunching();
  auto window = std::make_unique<OpeningWindow>(settings);
  if (background) window->openInBackground();
  else if (!window->openNow(error)) return nullptr;
  return window;
#else
  (void)settings;
  (void)background;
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

bool windowOpeningLeftRunning() { return openingLeft; }

std::unique_ptr<FrontEnd> makeFrontEnd(std::optional<FrontEndKind> kind, const FrontEndSettings& settings,
                                       std::string& error, std::string& notice) {
  if (kind == FrontEndKind::window) return makeWindow(settings, settings.openWhileRunning, error);
  if (kind == FrontEndKind::terminal) return makeTerminalFrontEnd(settings, error, notice);
  if (kind == FrontEndKind::headless) return std::make_unique<HeadlessFrontEnd>();
  // The default: the best this host offers, saying so when the first choice fails.
  std::string reason;
  if (windowPossible()) {
    // Its fallback needs the answer, so the window opens before the program runs.
    if (auto window = makeWindow(settings, false, reason)) return window;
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
