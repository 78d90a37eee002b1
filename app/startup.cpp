// The entry points and the start-up they share: the source (a WAD, an
// archive or a folder), the palette, the table.
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/viewer.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

constexpr std::string_view kNotFound = "  File not found!   ";
constexpr std::string_view kCannotRead = "  No pictures can be read in this file!  ";
constexpr const char* kDefaultWadNames[] = {"doom2.wad", "doom.wad"};

}  // namespace

int Viewer::run() {
  try {
    enterTextMode();
    showHelpScreen();
    pc_.readKey();  // any key only continues, Esc included
    if (!openSourceQuietly()) {
      if (options_.desktop) showOpenFailure(kNotFound, openFault_);
      showNotFound();
    }
    startUp();
    // A file that holds no picture because it is none (not a WAD, an archive
    // whose directory cannot be read) would be an empty list without a word.
    if (options_.desktop && state_.pictureCount == 0 && !openFault_.empty()) {
      showOpenFailure(kCannotRead, openFault_);
    }
    runBrowser();
  } catch (const platform::ProgramEnd& end) {
    pc_.closeAllFiles();
    return end.exitCode;
  }
}

bool Viewer::startQuietly() {
  // What cannot serve a batch (the WAD, --palette, --iwad) ends it before any file is written.
  strict_ = true;
  return openSourceQuietly() && startUp();
}

bool Viewer::startUp() {
  // A palette file is read before the table; without one, the colours are
  // the WAD's own (or those of its IWAD), looked for when the scan has read the directory.
  const bool paletteFileRead = loadPaletteFile();
  if (startFailed_ || (strict_ && options_.iwadGiven && !iwadServes())) return false;
  const std::optional<uint32_t> playpalPosition = buildPictureTable();
  if (startFailed_) return false;
  if (!paletteFileRead) usePaletteOfSource(playpalPosition);
  placeSharedNames();
  enterTextMode();
  return true;
}

int Viewer::exportAll() {
  try {
    if (!startQuietly()) {
      pc_.closeAllFiles();
      return 1;
    }
    if (writesIntoSource(options_.outputDirectory)) {
      pc_.closeAllFiles();
      return 2;
    }
    state_.graphicsView = true;
    enterGraphicsMode();
    if (options_.onlyNames.empty()) visitAllPictures(false);
    else visitNamedPictures();
    pc_.message(platform::MessageKind::summary, batch_.summary());
  } catch (const platform::ProgramEnd&) {
    // A stop asked for by a signal: the files written so far are complete.
    batch_.stopped = true;
    endBatch();
    pc_.message(platform::MessageKind::summary, batch_.summary());
  }
  pc_.closeAllFiles();
  const bool clean = batch_.counts.failed == 0 && !batch_.namesMissing && !batch_.syncFailed;
  return clean && !pc_.stopRequested() ? 0 : 1;
}

bool Viewer::openSourceQuietly() {
  // An argument is opened as given; the defaults are tried only without one.
  std::vector<std::string> names;
  if (options_.wadPath && !options_.wadPath->empty()) names.push_back(*options_.wadPath);
  else names.assign(std::begin(kDefaultWadNames), std::end(kDefaultWadNames));
  std::string reason;
  source_ = openSource(pc_, names, folderReading(), reason);
  if (source_) return true;
  // Said besides the described screen, which names no file.
  if (names.size() == 1) {
    openFault_ = "cannot open " + platform::escapeText(names[0]) + ": " + reason;
  } else {
    std::error_code unknown;
    const std::string here = std::filesystem::current_path(unknown).string();
    // --desktop looked for an IWAD already, and said where.
    openFault_ = "no WAD given, and neither doom2.wad nor doom.wad can be opened in " +
                 (unknown ? std::string("the current folder") : platform::escapeText(here)) + ": " + reason +
                 (options_.desktop ? "; give a WAD, or put an IWAD in DOOMWADDIR or /usr/share/games/doom"
                                   : "; give a WAD (or --desktop, to open the first IWAD of --iwad, DOOMWADDIR, "
                                     "DOOMWADPATH or /usr/share/games/doom)");
  }
  pc_.message(platform::MessageKind::error, openFault_);
  return false;
}

void Viewer::showNotFound() {
  enterTextMode();
  pc_.writeString(2, 30, kNotFound);
  // The closing screen goes below the message without clearing it; no file is open.
  showExitScreen();
}

}  // namespace ombrelle
