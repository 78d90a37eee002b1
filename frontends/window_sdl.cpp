// The window front end. The window shows what the emulated VGA would put
// on a 4:3 monitor: the text page drawn with a console font, or the mode
// 13h frame in the DAC's colours, and below it a one-line status bar in the
// same font. Keys typed into it go to the BIOS keyboard buffer. A run that
// ends on a text screen leaves it on view until a key or two seconds pass.
#include "frontends/window_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "frontends/console_font.h"
#include "frontends/window_keys.h"
#include "bytes/printable.h"
#include "view/text_screen.h"

namespace ombrelle::platform {

namespace {

using view::kTextColours;
// The VGA toggles its cursor every 16 frames at 70 Hz, blinking characters every 32.
constexpr uint32_t kBlinkMilliseconds = 229;
// While the program is busy, the window takes its events this often (a key
// stops a batch, a closed window ends it), and is drawn at most every tenth
// of a second and never for more than a thirtieth of the time: each draw of
// a large window costs milliseconds that the batch would feel.
constexpr uint32_t kBusyEventMilliseconds = 16;
constexpr int64_t kBusyFrameNanoseconds = 100'000'000;
constexpr int64_t kBusyShare = 30;
// How often a key wait looks for events.
constexpr uint32_t kIdlePollMilliseconds = 5;
constexpr int kWindowUnitWidth = 640;
constexpr int kWindowUnitHeight = 480;
// The closing screen stays this long unless a key is pressed.
constexpr uint32_t kFinalScreenMilliseconds = 2000;
// The status bar: bright white on blue.
constexpr uint32_t kBarInk = 0xFFFFFFFF;
constexpr uint32_t kBarPaper = 0xFF0000AA;

class WindowFrontEnd final : public FrontEnd {
 public:
  WindowFrontEnd(SDL_Window* window, SDL_Renderer* renderer, ConsoleFont font, bool showStatus)
      : window_(window), renderer_(renderer), font_(std::move(font)), showStatus_(showStatus) {}
  ~WindowFrontEnd() override;
  bool create(std::string& error);

  bool waitForKey(EmulatedPc& pc) override;
  bool waitForKeyUntil(EmulatedPc& pc, int64_t deadline) override;
  void poll(EmulatedPc& pc) override;
  void present(EmulatedPc& pc) override;
  void message(const std::string& text) override;
  void finish(EmulatedPc& pc) override;

 private:
  void takeEvents(EmulatedPc& pc, int firstWaitMilliseconds);
  void handle(const SDL_Event& event, EmulatedPc& pc);
  std::string barText(const EmulatedPc& pc) const;
  bool cursorOn() const { return (SDL_GetTicks() / kBlinkMilliseconds) % 2 == 0; }
  bool blinkingShown() const { return (SDL_GetTicks() / (2 * kBlinkMilliseconds)) % 2 == 0; }
  void draw(const EmulatedPc& pc);
  void drawText(const EmulatedPc& pc, bool withCursor);
  void drawFrame(const EmulatedPc& pc);
  void drawBar(const EmulatedPc& pc);
  void show(SDL_Texture* texture, SDL_Rect source, bool fourByThree);
  // The status bar's height in the window's pixels, 0 without it.
  int barHeight() const;

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  ConsoleFont font_;
  bool showStatus_;
  std::string drawnBar_;  // the status bar's text as last drawn
  SDL_Texture* textTexture_ = nullptr;
  SDL_Texture* frameTexture_ = nullptr;
  SDL_Texture* barTexture_ = nullptr;
  bool closed_ = false;
  bool stale_ = true;  // resized, exposed or switched: draw even if the screen is the same
  bool textPending_ = false;  // the key press before gave its key already
  bool keyPressed_ = false;   // a key was pressed since this was last cleared
  uint64_t drawnGeneration_ = 0;
  bool drawnCursor_ = false;
  uint32_t lastBusyEvents_ = 0;
  RedrawThrottle busyFrames_{kBusyFrameNanoseconds, kBusyShare};  // marked at the end of each draw
};

WindowFrontEnd::~WindowFrontEnd() {
  if (textTexture_ != nullptr) SDL_DestroyTexture(textTexture_);
  if (frameTexture_ != nullptr) SDL_DestroyTexture(frameTexture_);
  if (barTexture_ != nullptr) SDL_DestroyTexture(barTexture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

bool WindowFrontEnd::create(std::string& error) {
  textTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   kTextColumns * font_.width, kTextRows * font_.height);
  frameTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                    kScreenHeight);
  barTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                  kTextColumns * font_.width, font_.height);
  if (textTexture_ == nullptr || frameTexture_ == nullptr || barTexture_ == nullptr) {
    error = std::string("cannot make the window's textures: ") + SDL_GetError();
    return false;
  }
  SDL_SetTextureScaleMode(textTexture_, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(frameTexture_, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(barTexture_, SDL_ScaleModeNearest);
  SDL_StartTextInput();
  // The first present sets up what every later one uses (the window's
  // surface, the X server's shared image): done here, with the opening,
  // it costs a busy program nothing.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

bool WindowFrontEnd::waitForKey(EmulatedPc& pc) { return waitForKeyUntil(pc, INT64_MAX); }

bool WindowFrontEnd::waitForKeyUntil(EmulatedPc& pc, int64_t deadline) {
  while (!closed_ && !pc.stopRequested() && pc.keyboard().empty()) {
    const int64_t left = deadline - monotonicNanoseconds();
    if (left <= 0) return true;
    // Wake for the cursor's next blink, the deadline, and now and then to see a stop asked by a signal.
    const uint32_t now = SDL_GetTicks();
    const int untilBlink = static_cast<int>(kBlinkMilliseconds - now % kBlinkMilliseconds) + 1;
    const int untilDeadline = static_cast<int>(std::min<int64_t>(left / 1'000'000 + 1, 100));
    takeEvents(pc, std::min({untilBlink, 100, untilDeadline}));
    if (stale_ || drawnGeneration_ != pc.screenGeneration() ||
        (pc.videoMode() == kTextMode && drawnCursor_ != cursorOn()) || (showStatus_ && barText(pc) != drawnBar_)) {
      draw(pc);
    }
  }
  return !closed_ && !pc.keyboard().empty();
}

void WindowFrontEnd::poll(EmulatedPc& pc) {
  // The program is busy (export all): keep the window alive and showing
  // progress without slowing it.
  const uint32_t now = SDL_GetTicks();
  if (now - lastBusyEvents_ < kBusyEventMilliseconds) return;
  lastBusyEvents_ = now;
  takeEvents(pc, 0);
  if (!stale_ && drawnGeneration_ == pc.screenGeneration()) return;
  // The first screen is drawn at once (the window has just appeared).
  if (!busyFrames_.due(monotonicNanoseconds())) return;
  draw(pc);
}

void WindowFrontEnd::present(EmulatedPc& pc) {
  takeEvents(pc, 0);
  if (stale_ || drawnGeneration_ != pc.screenGeneration()) draw(pc);
}

void WindowFrontEnd::message(const std::string& /*text*/) {
  // Standard error has it already: the program's side of the window prints
  // every message, those that come before the window too. The status bar
  // shows the program's notices.
}

std::string WindowFrontEnd::barText(const EmulatedPc& pc) const {
  return statusLine(pc.status(), pc.notice(monotonicNanoseconds()), kTextColumns);
}

void WindowFrontEnd::finish(EmulatedPc& pc) {
  // A run that ends on a text screen (the closing screen, "File not found!")
  // would take it away with the window at once: it stays until a key.
  if (closed_ || pc.stopRequested() || pc.videoMode() != kTextMode) return;
  keyPressed_ = false;
  const uint32_t until = SDL_GetTicks() + kFinalScreenMilliseconds;
  while (!closed_ && !keyPressed_ && !pc.stopRequested()) {
    const int32_t left = static_cast<int32_t>(until - SDL_GetTicks());
    if (left <= 0) break;
    if (stale_ || drawnGeneration_ != pc.screenGeneration() || drawnCursor_ != cursorOn()) draw(pc);
    const uint32_t now = SDL_GetTicks();
    const int untilBlink = static_cast<int>(kBlinkMilliseconds - now % kBlinkMilliseconds) + 1;
    takeEvents(pc, std::min({untilBlink, 100, static_cast<int>(left)}));
  }
}

void WindowFrontEnd::takeEvents(EmulatedPc& pc, int firstWaitMilliseconds) {
  SDL_Event event;
  // Short sleeps between polls rather than SDL_WaitEventTimeout: with SDL
  // 2.26's X11 wait, runs under load now and then died at exit of a BadWindow
  // error on X_SendEvent (a wake-up sent to the window after it was gone).
  const uint32_t until = SDL_GetTicks() + static_cast<uint32_t>(std::max(firstWaitMilliseconds, 0));
  while (SDL_PollEvent(&event) == 0) {
    const uint32_t now = SDL_GetTicks();
    if (static_cast<int32_t>(until - now) <= 0) return;
    SDL_Delay(std::min<uint32_t>(until - now, kIdlePollMilliseconds));
  }
  do {
    handle(event, pc);
  } while (SDL_PollEvent(&event) != 0);
}

void WindowFrontEnd::handle(const SDL_Event& event, EmulatedPc& pc) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window ends the run as Esc would: the program's key wait ends it.
      closed_ = true;
      pc.requestStop();
      break;
    case SDL_WINDOWEVENT:
      stale_ = true;
      break;
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      textPending_ = false;
      keyPressed_ = true;
      if ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0) {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        stale_ = true;
        textPending_ = true;
        break;
      }
      // Held keys repeat here, as the BIOS repeats them.
      if (const auto bios = keyForKeyPress(key.sym, key.mod)) {
        pc.pushKey(*bios);
        textPending_ = true;
      } else if ((key.mod & (KMOD_CTRL | KMOD_ALT)) != 0) {
        textPending_ = true;
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (textPending_) break;
      for (const Key key : keysForText(event.text.text)) pc.pushKey(key);
      break;
    default:
      break;
  }
}

void WindowFrontEnd::draw(const EmulatedPc& pc) {
  const int64_t start = monotonicNanoseconds();
  drawnGeneration_ = pc.screenGeneration();
  stale_ = false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (pc.videoMode() == kGraphicsMode) {
    drawFrame(pc);
  } else {
    drawnCursor_ = cursorOn();
    drawText(pc, drawnCursor_);
  }
  if (showStatus_) drawBar(pc);
  SDL_RenderPresent(renderer_);
  const int64_t end = monotonicNanoseconds();
  busyFrames_.mark(end);
  busyFrames_.cost(end - start);
}

void WindowFrontEnd::drawText(const EmulatedPc& pc, bool withCursor) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(textTexture_, nullptr, &pixels, &pitch) != 0) return;
  const int w = font_.width;
  const int h = font_.height;
  // The characters' blink changes only as the cursor's does, which redraws the page.
  const bool blinkOff = pc.blinking() && !blinkingShown();
  const bool cursorInside = pc.cursorRow() >= 0 && pc.cursorRow() < kTextRows && pc.cursorColumn() >= 0 &&
                            pc.cursorColumn() < kTextColumns;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t attribute = pc.cellAttribute(row, column);
      // Bit 7 blinks the character, or with blinking off brightens the background.
      const uint32_t paper = 0xFF000000u | kTextColours[pc.blinking() ? attribute >> 4 & 7 : attribute >> 4];
      const uint32_t ink =
          blinkOff && (attribute & 0x80) != 0 ? paper : 0xFF000000u | kTextColours[attribute & 0x0F];
      const uint32_t* glyph = font_.glyph(pc.cellChar(row, column));
      // The PC's underline cursor covers the cell's two scan lines above the last.
      const bool cursorHere = withCursor && cursorInside && row == pc.cursorRow() && column == pc.cursorColumn();
      for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + (row * h + y) * pitch) + column * w;
        const bool cursorLine = cursorHere && y >= h - 3 && y < h - 1;
        for (int x = 0; x < w; ++x) out[x] = cursorLine || (glyph[y] & (0x80000000u >> x)) != 0 ? ink : paper;
      }
    }
  }
  SDL_UnlockTexture(textTexture_);
  show(textTexture_, SDL_Rect{0, 0, kTextColumns * w, kTextRows * h}, false);
}

void WindowFrontEnd::drawFrame(const EmulatedPc& pc) {
  std::array<uint32_t, 256> colours{};
  const auto& dac = pc.dac();
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = 0xFF000000u | static_cast<uint32_t>(dac[i * 3] << 2) << 16 |
                 static_cast<uint32_t>(dac[i * 3 + 1] << 2) << 8 | static_cast<uint32_t>(dac[i * 3 + 2] << 2);
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(frameTexture_, nullptr, &pixels, &pitch) != 0) return;
  const auto& frame = pc.frame();
  for (int y = 0; y < kScreenHeight; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* in = frame.data() + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) out[x] = colours[in[x]];
  }
  SDL_UnlockTexture(frameTexture_);
  show(frameTexture_, SDL_Rect{0, 0, kScreenWidth, kScreenHeight}, true);
}

int WindowFrontEnd::barHeight() const {
  if (!showStatus_) return 0;
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  // As wide as the text page at whole scale when it fits, and never more than a tenth of the window's height.
  const int barWidth = kTextColumns * font_.width;
  const double fit = static_cast<double>(outWidth) / barWidth;
  const double scale = fit >= 1.0 ? static_cast<int>(fit) : fit;
  return std::min(static_cast<int>(font_.height * scale), outHeight / 10);
}

void WindowFrontEnd::drawBar(const EmulatedPc& pc) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(barTexture_, nullptr, &pixels, &pitch) != 0) return;
  const std::string text = barText(pc);
  drawnBar_ = text;
  const int w = font_.width;
  const int h = font_.height;
  for (int column = 0; column < kTextColumns; ++column) {
    // The text is taken as code page 437, as the text page's bytes are.
    const uint8_t c = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(column)]) : ' ';
    const uint32_t* glyph = font_.glyph(c);
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch) + column * w;
      for (int x = 0; x < w; ++x) out[x] = (glyph[y] & (0x80000000u >> x)) != 0 ? kBarInk : kBarPaper;
    }
  }
  SDL_UnlockTexture(barTexture_);
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  const int height = barHeight();
  const int width = height * kTextColumns * w / h;
  const SDL_Rect source{0, 0, kTextColumns * w, h};
  const SDL_Rect target{(outWidth - width) / 2, outHeight - height, width, height};
  SDL_RenderCopy(renderer_, barTexture_, &source, &target);
}

void WindowFrontEnd::show(SDL_Texture* texture, SDL_Rect source, bool fourByThree) {
  int outWidth = 0;
  int outHeight = 0;
  SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight);
  // The emulated screen takes what the status bar leaves.
  outHeight = std::max(outHeight - barHeight(), 1);
  SDL_Rect target{};
  if (fourByThree) {
    // Mode 13h fills a 4:3 monitor: each pixel 1.2 times as tall as wide.
    target.w = std::min(outWidth, outHeight * 4 / 3);
    target.h = target.w * 3 / 4;
  } else {
    // The text page keeps square pixels, at a whole multiple when it fits, so every glyph stays sharp.
    const double fit = std::min(static_cast<double>(outWidth) / source.w, static_cast<double>(outHeight) / source.h);
    const double scale = fit >= 1.0 ? static_cast<int>(fit) : fit;
    target.w = static_cast<int>(source.w * scale);
    target.h = static_cast<int>(source.h * scale);
  }
  target.x = (outWidth - target.w) / 2;
  target.y = (outHeight - target.h) / 2;
  SDL_RenderCopy(renderer_, texture, &source, &target);
}

// The window's size: the largest multiple of 640 x 480, with the status
// bar's row of text below, that fits the desktop.
void chooseWindowSize(int barHeight, int& width, int& height) {
  const int unitHeight = kWindowUnitHeight + barHeight;
  int unit = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    while (unit < 4 && kWindowUnitWidth * (unit + 1) <= usable.w && unitHeight * (unit + 1) <= usable.h * 9 / 10) {
      ++unit;
    }
  }
  width = kWindowUnitWidth * unit;
  height = unitHeight * unit;
}

std::unique_ptr<FrontEnd> makeWindowFrontEnd(const FrontEndSettings& settings, std::string& error) {
  std::optional<ConsoleFont> font;
  if (settings.fontPath) {
    // A font that cannot be had is no reason to give up the window.
    std::string why;
    font = loadConsoleFont(*settings.fontPath, why);
    if (!font) std::fprintf(stderr, "ombrelle: %s; using the default font\n", safeText(why).c_str());
  }
  if (!font) font = loadDefaultConsoleFont(error);
  if (!font) return nullptr;
  // The program's own handlers turn SIGINT and SIGTERM into a stop at the next key wait.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the displays the session names: SDL's other drivers (a console's
  // frame buffer, say) could hang or take over the screen. SDL_VIDEODRIVER still decides when set.
  std::string drivers = environmentSet("DISPLAY") ? "x11" : "";
  if (environmentSet("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // A 320 x 200 frame needs no GPU, and setting one up (OpenGL) costs a
  // tenth of a second at start; SDL_RENDER_DRIVER still decides when set.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    const char* display = environmentSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    error = std::string("cannot open a window on display ") + display + ": " + SDL_GetError();
    return nullptr;
  }
  int width = 0;
  int height = 0;
  const int barHeight = settings.showStatus ? font->height * kWindowUnitWidth / (kTextColumns * font->width) : 0;
  chooseWindowSize(barHeight, width, height);
  SDL_Window* window =
      SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  // No vsync: a present must never hold up a busy program.
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kScreenWidth, kScreenHeight + barHeight);
  auto frontEnd = std::make_unique<WindowFrontEnd>(window, renderer, std::move(*font), settings.showStatus);
  if (!frontEnd->create(error)) return nullptr;
  return frontEnd;
}

}  // namespace

}  // namespace ombrelle::platform

// The module's entry, the one name it shows.
extern "C" __attribute__((visibility("default"))) ombrelle::platform::FrontEnd* ombrelleMakeWindowFrontEnd(
    const ombrelle::platform::FrontEndSettings& settings, std::string& error) {
  static_assert(std::is_same_v<decltype(&ombrelleMakeWindowFrontEnd), ombrelle::platform::MakeWindowFrontEnd>);
  return ombrelle::platform::makeWindowFrontEnd(settings, error).release();
}
