// The entry points and the start-up they share: the source (a WAD, an
// archive or a folder), the palette, the table.
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/animation_export.h"
#include "app/animation_report.h"
#include "app/light_choice.h"
#include "app/listing.h"
#include "app/palette_choice.h"
#include "app/sprite_check.h"
#include "app/thumbnail.h"
#include "app/viewer.h"
#include "bytes/printable.h"
#include "source/folder_source.h"
#include "source/table_builder.h"

namespace ombrelle {

namespace {

constexpr std::string_view kNotFound = "  File not found!   ";
constexpr std::string_view kCannotRead = "  No pictures can be read in this file!  ";
constexpr const char* kDefaultWadNames[] = {"doom2.wad", "doom.wad"};

}  // namespace

Viewer::Viewer(platform::EmulatedPc& pc, ViewerOptions options) : session_(pc, std::move(options)) {
  // A PNG export stores a PNG lump's own bytes; a sheet draws its pixels.
  picture_.keepPngLumpBytes(session_.options.format == FileFormat::png && !session_.options.sheets);
}

Viewer::~Viewer() = default;

int Viewer::run() {
  try {
    enterTextMode();
    showHelpScreen();
    if (!openSourceQuietly()) {
      if (session_.options.desktop) showOpenFailure(kNotFound, session_.openFault);
      showNotFound();
    }
    startUp(true);
    // A file that holds no picture because it is none (not a WAD, an archive
    // whose directory cannot be read) would be an empty list without a word.
    if (session_.options.desktop && session_.state.pictureCount == 0 && !session_.openFault.empty()) {
      showOpenFailure(kCannotRead, session_.openFault);
    }
    runBrowser();
  } catch (const platform::ProgramEnd& end) {
    session_.pc.closeAllFiles();
    return end.exitCode;
  }
}

bool Viewer::startQuietly() {
  // What cannot serve a batch (the source, --palette, --iwad) ends it before any file is written.
  session_.strict = true;
  return openSourceQuietly() && startUp(false);
}

bool Viewer::startUp(bool browsing) {
  // A palette file is read before the table; without one, the colours are
  // the source's own (or those of its IWAD), looked for when the scan has
  // read the directory or the listing.
  PaletteChoice colours(session_);
  const bool paletteFileRead = colours.loadPaletteFile();
  if (session_.startFailed || (session_.strict && session_.options.iwadGiven && !colours.iwadServes())) return false;
  TableOptions building;
  building.strict = session_.strict;
  building.allPictures = session_.options.allPictures;
  building.anyTextLump = session_.options.anyTextLump;
  building.composeTextures = session_.options.composeTextures;
  building.judgeThreads = session_.options.judgeThreads;
  const BuiltTable built = buildTable(session_.pc, *session_.source, building, session_.table, session_.textures);
  if (!built.fault.empty()) session_.openFault = built.fault;
  if (built.failed) {
    session_.startFailed = true;
    return false;
  }
  session_.state.pictureCount = built.pictureCount;
  // The browser lists, steps through and exports the selection alone; a
  // batch and the list skip what it leaves, where they tell it.
  const bool selecting = !session_.options.onlyKinds.empty() || !session_.options.onlyNamespaces.empty();
  if (browsing && selecting) {
    session_.state.pictureCount =
        session_.table.keepOnly(built.pictureCount, [this](uint32_t i) { return naming_.inSelection(i); });
    if (session_.state.pictureCount == 0 && built.pictureCount != 0) {
      session_.pc.message(platform::escapeText(session_.sourcePath()) +
                          ": no picture is of the kinds and namespaces asked for");
    }
  }
  session_.state.lastIndex = session_.state.pictureCount == 0 ? 0 : session_.state.pictureCount - 1;
  if (!paletteFileRead) colours.usePaletteOfSource(built.playpal);
  if (!LightChoice(session_).useOptions()) return false;
  naming_.placeSharedNames();
  enterTextMode();
  return true;
}

int Viewer::exportAll() {
  try {
    if (!startQuietly()) {
      session_.pc.closeAllFiles();
      return 1;
    }
    if (exporter_.writesIntoSource(session_.options.outputDirectory)) {
      session_.pc.closeAllFiles();
      return 2;
    }
    session_.state.graphicsView = true;
    enterGraphicsMode();
    // --format=gif: the animations, as GIFs or, with --sheet, as strips.
    if (session_.options.format == FileFormat::gif) AnimationExport(session_, sheets_, exporter_, naming_).writeAll();
    else if (session_.options.sheets) sheets_.writeAll();
    else if (session_.options.onlyNames.empty()) exporter_.visitAllPictures(false);
    else exporter_.visitNamedPictures();
    session_.pc.message(platform::MessageKind::summary, session_.batch.summary());
  } catch (const platform::ProgramEnd&) {
    // A stop asked for by a signal: the files written so far are complete.
    session_.batch.stopped = true;
    exporter_.endBatch();
    session_.pc.message(platform::MessageKind::summary, session_.batch.summary());
  }
  session_.pc.closeAllFiles();
  const bool clean = session_.batch.counts.failed == 0 && !session_.batch.namesMissing && !session_.batch.syncFailed;
  return clean && !session_.pc.stopRequested() ? 0 : 1;
}

int Viewer::listPictures(std::FILE* out, bool json) {
  bool started = false;
  try {
    started = startQuietly();
  } catch (const platform::ProgramEnd&) {
  }
  return Listing(session_, naming_).list(out, json, started);
}

int Viewer::checkSprites(std::FILE* out) {
  bool started = false;
  try {
    started = startQuietly();
  } catch (const platform::ProgramEnd&) {
  }
  return SpriteCheck(session_).check(out, started);
}

int Viewer::reportAnimations(std::FILE* out) {
  bool started = false;
  try {
    started = startQuietly();
  } catch (const platform::ProgramEnd&) {
  }
  return AnimationReport(session_).report(out, started);
}

int Viewer::thumbnail(uint32_t longestSide, const std::string& path) {
  bool written = false;
  try {
    if (!startQuietly()) {
      session_.pc.closeAllFiles();
      return 1;
    }
    if (exporter_.writesIntoSource(platform::splitPath(path).first)) {
      session_.pc.closeAllFiles();
      return 2;
    }
    // The pictures are drawn as the graphics view draws them.
    session_.state.graphicsView = true;
    enterGraphicsMode();
    written = Thumbnail(session_, picture_).write(longestSide, path);
  } catch (const platform::ProgramEnd&) {
    // A stop asked for by a signal, before any file was begun.
  }
  session_.pc.closeAllFiles();
  if (!written && session_.pc.stopRequested()) {
    session_.pc.message(platform::MessageKind::error, "stopped before the thumbnail was written");
  }
  return written ? 0 : 1;
}

bool Viewer::openSourceQuietly() {
  // An argument is opened as given; the defaults are tried only without one.
  std::vector<std::string> names;
  if (session_.options.sourcePath && !session_.options.sourcePath->empty()) names.push_back(*session_.options.sourcePath);
  else names.assign(std::begin(kDefaultWadNames), std::end(kDefaultWadNames));
  std::string reason;
  session_.source = openSource(session_.pc, names, folderReading(session_.options.judgeThreads, session_.options.anyTextLump), reason);
  if (session_.source) return true;
  // Said besides the described screen, which names no file.
  if (names.size() == 1) {
    session_.openFault = "cannot open " + platform::escapeText(names[0]) + ": " + reason;
  } else {
    std::error_code unknown;
    const std::string here = std::filesystem::current_path(unknown).string();
    // --desktop looked for an IWAD already, and said where.
    session_.openFault = "no WAD given, and neither doom2.wad nor doom.wad can be opened in " +
                 (unknown ? std::string("the current folder") : platform::escapeText(here)) + ": " + reason +
                 (session_.options.desktop ? "; give a WAD, or put an IWAD in DOOMWADDIR or /usr/share/games/doom"
                                   : "; give a WAD (or --desktop, to open the first IWAD of --iwad, DOOMWADDIR, "
                                     "DOOMWADPATH or /usr/share/games/doom)");
  }
  session_.pc.message(platform::MessageKind::error, session_.openFault);
  return false;
}

void Viewer::showNotFound() {
  enterTextMode();
  session_.pc.writeString(2, 30, kNotFound);
  // The closing screen goes below the message without clearing it; no file is open.
  showExitScreen();
}

}  // namespace ombrelle
