// Start-up: the help screen, the WAD, the palette, then the browser.
#include <iterator>

#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr std::string_view kNotFound = "  File not found!   ";
constexpr const char* kDefaultWadNames[] = {"doom2.wad", "doom.wad"};
constexpr const char* kPaletteFileName = "COLOR.PAL";

}  // namespace

Viewer::Viewer(platform::EmulatedPc& pc, ViewerOptions options) : pc_(pc), options_(std::move(options)) {}

int Viewer::run() {
  try {
    enterTextMode();
    showHelpScreen();
    pc_.readKey();  // any key only continues, Esc included
    openWad();
    loadPalette();
    buildPictureTable();
    runBrowser();
  } catch (const platform::ProgramEnd& end) {
    pc_.closeAllFiles();
    return end.exitCode;
  }
}

int Viewer::exportAll() {
  try {
    if (!openWadQuietly()) {
      pc_.message("File not found!");
      pc_.closeAllFiles();
      return 1;
    }
    loadPalette();
    buildPictureTable();
    state_.graphicsView = true;
    enterGraphicsMode();
    visitAllPictures(false);
    reportBatch();
  } catch (const platform::ProgramEnd&) {
    // A stop asked for by a signal: the files written so far are complete.
    collectStoredFiles(true);
    reportBatch();
  }
  pc_.closeAllFiles();
  return exportCounts_.failed == 0 && !pc_.stopRequested() ? 0 : 1;
}

bool Viewer::openWadQuietly() {
  // An argument is opened as given; the defaults are tried only without one.
  std::vector<std::string> names;
  if (options_.wadPath && !options_.wadPath->empty()) names.push_back(*options_.wadPath);
  else names.assign(std::begin(kDefaultWadNames), std::end(kDefaultWadNames));
  for (const std::string& name : names) {
    if (const auto handle = pc_.dosOpen(name)) {
      state_.wadHandle = *handle;
      state_.wadName = name;
      return true;
    }
  }
  return false;
}

void Viewer::openWad() {
  if (!openWadQuietly()) showNotFound();
}

void Viewer::showNotFound() {
  enterTextMode();
  pc_.writeString(2, 30, kNotFound);
  // The closing screen goes below the message without clearing it; no file is open.
  showExitScreen();
}

void Viewer::loadPalette() {
  const auto handle = pc_.dosOpen(kPaletteFileName);
  // The palette file stays open until the program ends; nothing reads it again.
  state_.paletteHandle = handle.value_or(0);
  if (handle) pc_.dosRead(*handle, 768, dacPalette_.data());
  else paletteFileMissing_ = true;  // the WAD's own palette is taken once its directory is read
  enterGraphicsMode();
  // From here on the palette holds what the DAC holds: 6-bit values.
  pc_.readDacBlock(dacPalette_);
  derivePalettes();
  enterTextMode();
}

void Viewer::derivePalettes() {
  for (size_t i = 0; i < 256; ++i) {
    bmpPalette_[i * 4 + 0] = static_cast<uint8_t>(dacPalette_[i * 3 + 2] * 4);
    bmpPalette_[i * 4 + 1] = static_cast<uint8_t>(dacPalette_[i * 3 + 1] * 4);
    bmpPalette_[i * 4 + 2] = static_cast<uint8_t>(dacPalette_[i * 3 + 0] * 4);
    bmpPalette_[i * 4 + 3] = 0;
  }
}

}  // namespace ombrelle
