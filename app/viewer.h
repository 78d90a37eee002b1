// The viewer: the program on an emulated PC, so a test can run a whole
// program in-process, many times over.
//
// Five entry points, of which a Viewer serves one, once: run() (the
// interactive program), exportAll() (--export-all and --export),
// listPictures() (--list), checkSprites() (--check) or thumbnail()
// (--thumbnail). Each (run() after its help screen and a key) opens the
// source (a WAD, a zip archive or a folder), chooses the palette
// (PaletteChoice), builds the picture table (buildTable), then browses,
// exports (Exporter), lists (Listing), checks the sprites (SpriteCheck) or
// makes the thumbnail (Thumbnail). What they share is the Session it holds; the
// viewer itself keeps the start-up (startup.cpp), the screens (screens.cpp)
// and the browser (viewer_browser.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/animation_player.h"
#include "app/exporter.h"
#include "app/file_naming.h"
#include "app/finder.h"
#include "app/options.h"
#include "app/picture_view.h"
#include "app/session.h"
#include "app/sheets.h"
#include "app/sprite_screen.h"
#include "pc/pc.h"
#include "source/source.h"
#include "view/picture.h"

namespace ombrelle {

inline constexpr int kListRows = 16;

class Viewer final : private ExportScreens {
 public:
  Viewer(platform::EmulatedPc& pc, ViewerOptions options);
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The interactive program, from the help screen to the closing screen or
  // the end of keys. Returns the exit code; every file is closed.
  int run();
  // Start-up without screens or keys, then every picture exported as F8 and
  // Y would. Returns 0 when every file was written, 1 otherwise.
  int exportAll();
  // Start-up without screens or keys, then one line per picture of the
  // table on out (JSON when asked). Returns 0; 1, told in one line, when no
  // source opens, a write to out (standard output) fails or a signal asks
  // for a stop, which ends the listing between two lines.
  int listPictures(std::FILE* out, bool json);
  // Start-up without screens or keys, then the sprites checked as the
  // engines install them (SpriteCheck): 0 when none would stop an engine,
  // 1 when one would, 2 when no source opens or the report cannot be written.
  int checkSprites(std::FILE* out);
  // Start-up without screens or keys, then the animated flats and textures
  // and the switches on out (AnimationReport). Returns 0; 1, told in one
  // line, when no source opens, the report cannot be written or a signal
  // asks for a stop.
  int reportAnimations(std::FILE* out);
  // Start-up without screens or keys, then the thumbnail of the source: its
  // TITLEPIC, else its picture of most pixels, no larger than longestSide
  // on its longer side, as a PNG at path. Returns 0 when it was written; 1,
  // told, when no source opens, nothing can be shown or the file cannot be written.
  int thumbnail(uint32_t longestSide, const std::string& path);

  // What a run left, for the tests and the benchmarks to read.
  const ViewerState& state() const { return session_.state; }
  const std::vector<PictureEntry>& pictureTable() const { return session_.table.pictures; }
  // Beside the table, entry for entry: where each picture lies.
  const std::vector<Namespace>& pictureNamespaces() const { return session_.table.namespaces; }
  // What was read, as messages name it: "WAD", "archive" or "folder".
  std::string_view sourceKind() const { return session_.source ? session_.source->word() : "WAD"; }
  // The source opened; null before, or when none opens.
  const Source* source() const { return session_.source.get(); }
  // For an archive or a folder: the entries the pictures stand for, each at its reference.
  const std::vector<SourceEntry>& sourceEntries() const { return session_.table.entries; }
  // Whether libzip has read the archive's central directory.
  bool archiveOpened() const { return session_.source && session_.source->entriesOpened(); }
  const std::array<uint8_t, 768>& dacPalette() const { return session_.palette.dac; }
  const std::array<uint8_t, 1024>& bmpPalette() const { return session_.palette.bmp; }
  // The picture the last drawing decoded.
  const view::Picture& picture() const { return session_.decoded.picture; }
  const ExportCounts& exportCounts() const { return session_.batch.counts; }
  // How many patch lumps the textures' compositions decoded.
  uint32_t patchDecodes() const { return session_.textures.cache.decodes(); }

 private:
  // Start-up (startup.cpp): the source (a WAD, an archive or a folder); then
  // the palette and the table.
  bool openSourceQuietly();
  [[noreturn]] void showNotFound();
  // --desktop's screen of a file that cannot be shown: the title, what was
  // told (the file's name and the reason), a key, then the closing screen.
  [[noreturn]] void showOpenFailure(std::string_view title, const std::string& told);
  // Start-up without screens or keys: the source, the palette, the table.
  bool startQuietly();
  // False when something a batch needs cannot serve (told as an error).
  // Browsing, the table keeps only the pictures --kind and --namespace take.
  bool startUp(bool browsing);
  // The screens (screens.cpp).
  void enterTextMode() override;
  void enterGraphicsMode() override;
  // The DAC loaded with the colours shown: the palette chosen, at the light level chosen.
  void loadDac();
  // The help screen until a key, any key continuing, Esc included; with
  // --all, or for an archive or a folder, F1 shows the second page of keys
  // until the next.
  void showHelpScreen();
  void showConfirmScreen() override;
  [[noreturn]] void showExitScreen();
  // The browser (viewer_browser.cpp), until Esc or the end of keys.
  [[noreturn]] void runBrowser();
  void redrawView();
  void drawList();
  // The browser's dispatch of one key: whether the view is drawn again.
  bool dispatchKey(platform::Key key);
  void showHelpAndReturn();
  // With --all, or for an archive or a folder: "/" finds a name typed on
  // the status line, N finds it again (finder.cpp's search).
  bool findKeysServe() const;
  // S, where the find serves, in the graphics view: the sprite screen.
  bool showSprite();
  // P, there: the current flat's or texture's animation played.
  bool playAnimation();
  bool findTyped();
  bool findAgain();
  // With --all, or for an archive or a folder, in the graphics view: [ and ]
  // a light level brighter and darker, - and = the palette of PLAYPAL before
  // and after; the DAC takes it at once.
  bool stepLight(uint8_t scanCode);

  Session session_;
  // The drawing of the current picture, its end screen and its texture.
  PictureView picture_{session_};
  // The files' names and folders, and which pictures a batch leaves: the
  // batch's and the list's.
  FileNaming naming_{session_};
  // The export of the current picture and the batches.
  Exporter exporter_{session_, picture_, naming_, *this};
  // The browser's find and the text it searched for last.
  Finder finder_{session_};
  // --sheet's batch: contact sheets.
  Sheets sheets_{session_, picture_, naming_, exporter_};
  // S: the sprite screen of a sprite's lump, its sprites grouped when first shown.
  SpriteScreen sprites_{session_, picture_};
  // P: an animated flat or texture played.
  AnimationPlayer player_{session_, picture_};
};

}  // namespace ombrelle
