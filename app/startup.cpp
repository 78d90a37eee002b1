// Start-up: the help screen, the WAD, the palette, then the browser.
#include <algorithm>
#include <iterator>

#include "app/viewer.h"
#include "bytes/printable.h"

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

bool Viewer::startQuietly() {
  if (!openWadQuietly()) return false;
  loadPalette();
  buildPictureTable();
  return true;
}

int Viewer::exportAll() {
  try {
    if (!startQuietly()) {
      pc_.closeAllFiles();
      return 1;
    }
    state_.graphicsView = true;
    enterGraphicsMode();
    if (options_.onlyNames.empty()) visitAllPictures(false);
    else visitNamedPictures();
    reportBatch();
  } catch (const platform::ProgramEnd&) {
    // A stop asked for by a signal: the files written so far are complete.
    batchStopped_ = true;
    collectStoredFiles(true);
    syncStoredFiles();
    inBatch_ = false;
    reportBatch();
  }
  pc_.closeAllFiles();
  return exportCounts_.failed == 0 && !namesMissing_ && !syncFailed_ && !pc_.stopRequested() ? 0 : 1;
}

bool Viewer::openWadQuietly() {
  // An argument is opened as given; the defaults are tried only without one.
  std::vector<std::string> names;
  if (options_.wadPath && !options_.wadPath->empty()) names.push_back(*options_.wadPath);
  else names.assign(std::begin(kDefaultWadNames), std::end(kDefaultWadNames));
  std::string reason;
  for (const std::string& name : names) {
    if (const auto handle = pc_.dosOpen(name)) {
      state_.wadHandle = *handle;
      state_.wadName = name;
      return true;
    }
    reason = pc_.dosLastError();
  }
  // Said besides the described screen, which names no file.
  if (names.size() == 1) pc_.message("ombrelle: " + platform::escapeText(names[0]) + ": " + reason);
  else pc_.message("ombrelle: no WAD given, and neither doom2.wad nor doom.wad can be opened here: " + reason);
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
  if (options_.palettePath && usePaletteOption(*options_.palettePath)) {
    // The palette given on the command line stands in for COLOR.PAL.
  } else {
    const auto handle = pc_.dosOpen(kPaletteFileName);
    // The palette file stays open until the program ends; nothing reads it again.
    state_.paletteHandle = handle.value_or(0);
    if (handle) {
      const uint32_t delivered = pc_.dosRead(*handle, 768, dacPalette_.data());
      pc_.message("Colours from COLOR.PAL");
      // A short file leaves the colours past it black; values above 63 keep
      // their low 6 bits in the DAC. Both are kept as they are, and told.
      if (delivered < 768) {
        pc_.message("COLOR.PAL holds " + std::to_string(delivered) +
                    " bytes, not 768: the colours past them are black");
      }
      if (std::any_of(dacPalette_.begin(), dacPalette_.end(), [](uint8_t v) { return v > 63; })) {
        pc_.message("COLOR.PAL holds values above 63 (an 8-bit palette?): the DAC keeps their low 6 bits; "
                    "--palette takes 8-bit palettes");
      }
    } else {
      paletteFileMissing_ = true;  // the WAD's own palette is taken once its directory is read
    }
  }
  enterGraphicsMode();
  // From here on the palette holds what the DAC holds: 6-bit values.
  pc_.readDacBlock(dacPalette_);
  derivePalettes();
  enterTextMode();
}

// --palette: 768 bytes of 0-63 values, 768 bytes of 8-bit values (told apart
// by their range), or a WAD whose PLAYPAL is taken. False, and told, when the
// file is none of these; the usual sources are then tried.
bool Viewer::usePaletteOption(const std::string& path) {
  const auto handle = pc_.dosOpen(path);
  if (!handle) {
    pc_.message("ombrelle: " + platform::escapeText(path) + ": " + pc_.dosLastError() +
                "; the palette is looked for elsewhere");
    return false;
  }
  std::array<uint8_t, 768> colours{};
  bool found = false;
  const uint32_t size = pc_.dosSeekEnd(*handle);
  std::array<uint8_t, 4> start{};
  pc_.dosSeek(*handle, 0);
  pc_.dosRead(*handle, 4, start.data());
  if (wad::readHeader(start).isWad()) {
    found = readPlaypalOf(*handle, colours);
  } else if (size == 768) {
    pc_.dosSeek(*handle, 0);
    found = pc_.dosRead(*handle, 768, colours.data()) == 768;
  }
  pc_.dosClose(*handle);
  if (!found) {
    pc_.message("ombrelle: " + platform::escapeText(path) +
                ": neither a palette of 768 bytes nor a WAD with a PLAYPAL; the palette is looked for elsewhere");
    return false;
  }
  if (std::any_of(colours.begin(), colours.end(), [](uint8_t v) { return v > 63; })) useEightBitPalette(colours);
  else dacPalette_ = colours;
  pc_.message("Colours from " + platform::escapeText(path));
  return true;
}

// The PLAYPAL of an open WAD, found by its directory, read in pieces.
bool Viewer::readPlaypalOf(uint16_t handle, std::array<uint8_t, 768>& colours) {
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  const uint32_t fileSize = pc_.dosSeekEnd(handle);
  pc_.dosSeek(handle, 0);
  pc_.dosRead(handle, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);
  wad::PlaypalFinder playpal(fileSize);
  scanDirectory(handle, header.infotableofs, wad::entriesHeld(header, fileSize),
                [&](std::span<const wad::DirectoryEntry> chunk) {
                  for (const wad::DirectoryEntry& entry : chunk) playpal.look(entry);
                });
  if (!playpal.position()) return false;
  pc_.dosSeek(handle, *playpal.position());
  return pc_.dosRead(handle, wad::kPaletteBytes, colours.data()) == wad::kPaletteBytes;
}

// A palette of 8-bit values (a PLAYPAL's): kept whole for PNG files, its top 6 bits for the DAC.
void Viewer::useEightBitPalette(const std::array<uint8_t, 768>& colours) {
  fullPalette_ = colours;
  for (size_t i = 0; i < colours.size(); ++i) dacPalette_[i] = static_cast<uint8_t>(colours[i] >> 2);
  paletteSource_ = PaletteSource::playpal;
}

// Without any palette of its own, a PWAD takes the colours of the IWAD it
// goes with, found the way the engines find one.
bool Viewer::usePaletteOfIwad() {
  for (size_t n = 0; n < options_.iwadCandidates.size(); ++n) {
    const std::string& path = options_.iwadCandidates[n];
    // Of the places searched, only the IWAD named on the command line is
    // told when it cannot serve; the others are merely tried.
    const bool named = n == 0 && options_.iwadGiven;
    const auto handle = pc_.dosOpen(path);
    if (!handle) {
      if (named) {
        pc_.message("ombrelle: " + platform::escapeText(path) + ": " + pc_.dosLastError() +
                    "; the palette is looked for elsewhere");
      }
      continue;
    }
    std::array<uint8_t, 768> colours{};
    const bool found = readPlaypalOf(*handle, colours);
    pc_.dosClose(*handle);
    if (!found) {
      if (named) {
        pc_.message("ombrelle: " + platform::escapeText(path) +
                    ": no PLAYPAL in it; the palette is looked for elsewhere");
      }
      continue;
    }
    useEightBitPalette(colours);
    pc_.message("COLOR.PAL not found and the WAD has no PLAYPAL: using the PLAYPAL of " + platform::escapeText(path));
    return true;
  }
  return false;
}

void Viewer::derivePalettes() {
  for (size_t i = 0; i < 256; ++i) {
    bmpPalette_[i * 4 + 0] = static_cast<uint8_t>(dacPalette_[i * 3 + 2] * 4);
    bmpPalette_[i * 4 + 1] = static_cast<uint8_t>(dacPalette_[i * 3 + 1] * 4);
    bmpPalette_[i * 4 + 2] = static_cast<uint8_t>(dacPalette_[i * 3 + 0] * 4);
    bmpPalette_[i * 4 + 3] = 0;
  }
  // A PLAYPAL's own 8-bit values are kept for PNG files; 6-bit values are
  // widened so that 63 becomes 255.
  if (paletteSource_ != PaletteSource::playpal) {
    for (size_t i = 0; i < fullPalette_.size(); ++i) {
      const uint8_t v = dacPalette_[i];
      fullPalette_[i] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
  }
}

}  // namespace ombrelle
