// The browser: the list and graphics views of the current entry and the
// key loop. Keys are told by their scan code alone, except Esc, which is
// told by its character code, so Ctrl+[ ends the run just as Esc does.
#include "app/light_choice.h"
#include "app/viewer.h"
#include "bytes/cp437.h"
#include "pc/keys.h"

namespace ombrelle {

namespace {

constexpr std::string_view kArrow = "---> ";
constexpr int kListColumn = 32;  // where the names stand
constexpr uint8_t kEscCharacter = 0x1B;
constexpr uint32_t kPage = kListRows;
// The longest text the find takes, so its prompt stays on one status line.
constexpr size_t kLongestFind = 48;

}  // namespace

void Viewer::runBrowser() {
  // Start-up leaves the text screen cleared; the browser does not set the mode again.
  session_.state.currentIndex = 0;
  bool redraw = true;
  for (;;) {
    if (redraw) redrawView();
    redraw = dispatchKey(session_.pc.readKey());
  }
}

void Viewer::redrawView() {
  const bool endScreen = kinds::of(session_.table.pictures[session_.state.currentIndex].kind).reading == kinds::Reading::cells;
  // An end screen is shown until a key, then the list.
  if (session_.state.graphicsView && endScreen) picture_.showEndScreen();
  if (session_.state.graphicsView) picture_.draw();
  else drawList();
}

void Viewer::drawList() {
  // Every row rewrites all 8 of its cells, NULs included, so a new list
  // covers the one before without a clear. An archive's or a folder's
  // names, ours to lay out, are shown whole up to the screen's edge, each
  // row rewriting all the cells to it, and in their characters (a path's
  // UTF-8 as the PC's bytes), not a cell a byte.
  std::string shown;
  for (int k = 0; k < kListRows; ++k) {
    const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex + static_cast<uint32_t>(k)];
    if (!session_.source->namesByPath()) {
      session_.pc.writeString(4 + k, kListColumn, entry.name.data(), entry.name.size());
      continue;
    }
    shown = platform::utf8ToCp437(session_.nameBytesOf(entry));
    shown.resize(platform::kTextColumns - kListColumn, '\0');
    session_.pc.writeString(4 + k, kListColumn, shown);
  }
  session_.pc.writeString(4, 26, kArrow);
  picture_.showStatus(false);
}

bool Viewer::dispatchKey(platform::Key key) {
  namespace scan = platform::scan;
  ViewerState& s = session_.state;
  if (key.charCode == kEscCharacter) {
    session_.pc.dosClose(session_.sourceHandle());
    enterTextMode();
    showExitScreen();
  }
  // "?" stays the help; "/" finds.
  if (findKeysServe() && key.charCode == '/') return findTyped();
  if (findKeysServe() && (key.charCode == 'n' || key.charCode == 'N')) return findAgain();
  if (findKeysServe() && key.scanCode == scan::kS && s.graphicsView) return showSprite();
  if (findKeysServe() && key.scanCode == scan::kP && s.graphicsView) return playAnimation();
  switch (key.scanCode) {
    case scan::kUp:
      if (s.currentIndex == 0) return false;
      --s.currentIndex;
      return true;
    case scan::kDown:
      if (s.currentIndex >= s.lastIndex) return false;
      ++s.currentIndex;
      return true;
    case scan::kPageUp:
      if (s.currentIndex == 0) return false;
      s.currentIndex = s.currentIndex > kPage ? s.currentIndex - kPage : 0;
      return true;
    case scan::kPageDown:
      s.currentIndex = s.lastIndex - s.currentIndex > kPage ? s.currentIndex + kPage : s.lastIndex;
      return true;
    case scan::kHome:
      s.currentIndex = 0;
      return true;
    case scan::kEnd:
      s.currentIndex = s.lastIndex;
      return true;
    case scan::kX:
      exporter_.exportAndTell();
      return true;
    case scan::kT:
      // A flat's tiles from the lump window; a texture's from its canvas, once composed.
      if (s.graphicsView && s.isFlat) picture_.drawFlatTiles();
      else if (s.graphicsView) picture_.drawTextureTiles();
      return false;
    case scan::kF8:
      return exporter_.exportAllPictures() == Exporter::Outcome::declined;
    case scan::kSlash:
      showHelpAndReturn();
      return true;
    case scan::kSpace:
      if (!s.graphicsView && kinds::of(session_.table.pictures[s.currentIndex].kind).reading == kinds::Reading::cells) {
        picture_.showEndScreen();
        return true;
      }
      s.graphicsView = !s.graphicsView;
      if (s.graphicsView) enterGraphicsMode();
      else enterTextMode();
      return true;
    case scan::kLeftBracket:
    case scan::kRightBracket:
    case scan::kMinus:
    case scan::kEquals:
      return s.graphicsView && findKeysServe() && stepLight(key.scanCode);
    default:
      // With -a, and for an archive or a folder: the picture view's zoom, pan and offsets keys.
      return s.graphicsView && picture_.viewKey(key.scanCode);
  }
}

void Viewer::showHelpAndReturn() {
  enterTextMode();
  showHelpScreen();
  if (session_.state.graphicsView) enterGraphicsMode();
  else enterTextMode();
}

bool Viewer::showSprite() {
  if (!sprites_.serves()) {
    session_.pc.setNotice("S shows a sprite's frame and rotations: this is no sprite's lump");
    return false;
  }
  const platform::Key left = sprites_.show();
  // Esc ends the run there as everywhere; S comes back to the graphics view.
  if (left.charCode == kEscCharacter) dispatchKey(left);
  return true;
}

bool Viewer::playAnimation() {
  if (!player_.serves()) {
    session_.pc.setNotice("P plays an animated flat or texture: this is no frame of one");
    return false;
  }
  const platform::Key left = player_.play();
  // P stops on the picture played from; any other key is then the browser's, Esc ending the run.
  if (left.scanCode != platform::scan::kP) dispatchKey(left);
  return true;
}

bool Viewer::findKeysServe() const {
  return session_.options.allPictures || (session_.source && session_.source->namesByPath());
}

bool Viewer::stepLight(uint8_t scanCode) {
  namespace scan = platform::scan;
  LightChoice light(session_);
  const int step = scanCode == scan::kLeftBracket || scanCode == scan::kMinus ? -1 : 1;
  if (scanCode == scan::kLeftBracket || scanCode == scan::kRightBracket) light.stepLevel(step);
  else light.stepPalette(step);
  loadDac();
  picture_.showStatus(true);
  return false;
}

bool Viewer::findTyped() {
  // Typed on the status line: printable ASCII, Backspace takes the last
  // character back, Enter finds, Esc leaves the current picture as it is.
  std::string typed;
  for (;;) {
    session_.pc.setNotice("Find: " + typed + "_   (a name or a pattern; Enter finds, Esc cancels)", true);
    const platform::Key key = session_.pc.readKey();
    if (key.charCode == kEscCharacter) return false;
    if (key.scanCode == platform::scan::kEnter) break;
    if (key.scanCode == platform::scan::kBackspace) {
      if (!typed.empty()) typed.pop_back();
    } else if (key.charCode >= 0x20 && key.charCode < 0x7F && typed.size() < kLongestFind) {
      typed += static_cast<char>(key.charCode);
    }
  }
  if (typed.empty()) return false;
  finder_.setQuery(std::move(typed));
  return findAgain();
}

bool Viewer::findAgain() {
  const std::string& query = finder_.query();
  if (query.empty()) {
    session_.pc.setNotice("Nothing to find again: / finds a name or a pattern");
    return false;
  }
  ViewerState& s = session_.state;
  const std::optional<uint32_t> found = finder_.next(s.currentIndex);
  if (!found) {
    session_.pc.setNotice("Not found: \"" + query + "\"");
    return false;
  }
  if (*found == s.currentIndex) {
    session_.pc.setNotice("Only this picture matches \"" + query + "\"");
    return false;
  }
  const bool wrapped = *found < s.currentIndex;
  s.currentIndex = *found;
  session_.pc.setNotice("Found \"" + query + "\"" + (wrapped ? ", from the first picture on" : ""));
  return true;
}

}  // namespace ombrelle
