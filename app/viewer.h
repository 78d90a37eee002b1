// The viewer: one object that owns the whole run's state and its fixed
// buffers, with the program's routines as members. It runs on an emulated
// PC, so a test can run a whole program in-process, many times over.
//
// Call order: run() (or exportAll() for the batch command line) is the
// only entry; it shows the help screen, opens the WAD, loads the palette,
// builds the picture table and then browses until Esc or the end of keys.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "bytes/bytes.h"
#include "pc/pc.h"
#include "view/picture.h"
#include "wad/wad.h"

namespace ombrelle {

using wad::PictureKind;

// A directory entry of the WAD that holds a picture: its lump's position,
// the low 24 bits of its size, its kind and its 8-byte name (no NUL after
// a name of 8 characters).
struct PictureEntry {
  uint32_t position = 0;
  uint32_t size : 24 = 0;
  PictureKind kind : 8 = PictureKind::none;
  wad::LumpName name{};
};
static_assert(sizeof(PictureEntry) == 16);

// Entries past the last picture read as these; the list shows up to 15 of
// them and export all compares the last picture with the first.
inline constexpr size_t kZeroEntries = 20;
inline constexpr size_t kLumpWindowBytes = 32768;
inline constexpr int kListRows = 16;
// The largest picture exported (rounded width x height for a BMP, the true
// size for a PNG), 16 MiB of pixels.
inline constexpr uint64_t kLargestExportPixels = 16u * 1024 * 1024;

struct ViewerState {
  std::string wadName;  // the WAD's path as opened
  uint16_t wadHandle = 0;
  uint16_t paletteHandle = 0;
  uint32_t pictureCount = 0;
  uint32_t lastIndex = 0;  // pictureCount - 1; 0 for an empty table
  uint32_t currentIndex = 0;
  bool graphicsView = false;
  bool isFlat = false;
  bool windowedLump = false;
  uint32_t lumpRemaining = 0;
  uint32_t pictureWidth = 0;   // the patch's width, rounded up to a multiple of 4
  uint32_t pictureHeight = 0;  // likewise its height
  uint32_t bmpFileSize = 0;    // 1,078 + pictureWidth x pictureHeight
};

// Where the colours came from: a PLAYPAL's 8-bit values go to a PNG as they
// are, 6-bit values are widened.
enum class PaletteSource { paletteFile, playpal, greyRamp };

// What an export did, for the batch's summary.
struct ExportCounts {
  uint32_t written = 0;   // files stored, each replacing of an earlier file of this batch included
  uint32_t replaced = 0;  // of these, the files that replaced one this batch wrote from another lump
  uint32_t failed = 0;
  uint32_t skipped = 0;
};

// A lump name for a message and the list: printable ASCII as it is, a
// backslash as \\, other bytes as \xNN, so that no two names print alike.
std::string printableName(const wad::LumpName& name);

enum class ExportAllOutcome { declined, batchDone };

class Viewer {
 public:
  Viewer(platform::EmulatedPc& pc, ViewerOptions options);

  // The interactive program, from the help screen to the closing screen or
  // the end of keys. Returns the exit code; every file is closed.
  int run();
  // Start-up without screens or keys, then every picture exported as F8 and
  // Y would. Returns 0 when every file was written, 1 otherwise.
  int exportAll();
  // Start-up without screens or keys, then one line per picture of the
  // table on out (JSON when asked). Returns 0; 1, told in one line, when no
  // WAD opens, a write to out (standard output) fails or a signal asks
  // for a stop, which ends the listing between two lines.
  int listPictures(std::FILE* out, bool json);

  const ViewerState& state() const { return state_; }
  ViewerState& state() { return state_; }
  const std::vector<PictureEntry>& pictureTable() const { return pictureTable_; }
  const std::array<uint8_t, 768>& dacPalette() const { return dacPalette_; }
  const std::array<uint8_t, 1024>& bmpPalette() const { return bmpPalette_; }
  const std::array<uint8_t, kLumpWindowBytes>& lumpWindow() const { return lumpWindow_; }
  // The picture the last drawing decoded.
  const view::Picture& picture() const { return picture_; }
  const ExportCounts& exportCounts() const { return exportCounts_; }

  // ---- the routines, each on the state above ----
  void enterTextMode();
  void enterGraphicsMode();
  void showHelpScreen();
  void showConfirmScreen();
  [[noreturn]] void showExitScreen();
  void openWad();
  void loadPalette();
  void buildPictureTable();
  [[noreturn]] void runBrowser();
  void redrawView();
  void drawList();
  void drawCurrentPicture();
  void drawFlatTiles();
  void exportCurrentPicture();
  ExportAllOutcome exportAllPictures();

 private:
  class WindowReader;

  // Start-up and the table.
  bool openWadQuietly();
  // Start-up without screens or keys: the WAD, the palette, the table.
  bool startQuietly();
  [[noreturn]] void showNotFound();
  void derivePalettes();
  void usePaletteFromWad(std::optional<uint32_t> playpalPosition);
  bool usePaletteOption(const std::string& path);
  bool usePaletteOfIwad();
  bool readPlaypalOf(uint16_t handle, std::array<uint8_t, 768>& colours);
  void useEightBitPalette(const std::array<uint8_t, 768>& colours);
  void scanDirectory(uint16_t handle, uint32_t infotableofs, uint32_t entries,
                     const std::function<void(std::span<const wad::DirectoryEntry>)>& visit);
  // The browser's dispatch of one key: whether the view is drawn again.
  bool dispatchKey(platform::Key key);
  void showHelpAndReturn();
  // The decoder's next piece of a lump that streams through the window.
  uint32_t readNextPiece();
  void showStatus(bool drawn);
  // The export.
  std::optional<std::string> fileNameFor(const PictureEntry& entry) const;
  void writePictureFile();
  bool writeBmpFile(const std::string& name, const std::string& path);
  bool writePngFile(const std::string& name, const std::string& path);
  bool storeFile(const std::string& path, ByteSpan bytes);
  std::optional<uint16_t> createFile(const std::string& path, size_t expectedBytes);
  bool withinExportLimit(const std::string& name, uint32_t width, uint32_t height);
  void startBatch();
  void visitAllPictures(bool stopOnKey);
  void visitNamedPictures();
  // Counts (and tells of failures among) the files the emulated DOS has stored since the last call.
  void collectStoredFiles(bool waitForAll);
  // With --sync, flushes the files stored so far to the disk; a failure is told.
  void syncStoredFiles();
  void reportBatch();

  platform::EmulatedPc& pc_;
  ViewerOptions options_;
  ViewerState state_;
  std::vector<PictureEntry> pictureTable_;
  std::array<uint8_t, kLumpWindowBytes> lumpWindow_{};
  std::array<uint8_t, 768> dacPalette_{};
  std::array<uint8_t, 1024> bmpPalette_{};
  // The palette at 8-bit precision, for PNG files.
  std::array<uint8_t, 768> fullPalette_{};
  PaletteSource paletteSource_ = PaletteSource::paletteFile;
  bool paletteFileMissing_ = false;
  view::Picture picture_;
  view::Raster raster_;
  std::vector<uint8_t> fileBytes_;
  ExportCounts exportCounts_;
  bool namesMissing_ = false;
  bool syncFailed_ = false;
  // Which earlier picture of a batch wrote each file name, so that a name
  // taken twice is told and an identical rewrite is left out. The entries
  // of one file name make a group, numbered once a batch starts; per group,
  // the table index of the picture whose file of that name is the latest
  // handed over. Eight bytes a picture, whatever the names.
  static constexpr uint32_t kNoPicture = UINT32_MAX;
  bool inBatch_ = false;
  bool batchStopped_ = false;
  std::vector<uint32_t> nameGroup_;
  std::vector<uint32_t> groupWriter_;
  // The files handed to DOS whose outcome is not known yet, in order: the
  // picture, the one it replaces in its group (kNoPicture for none), and
  // whether that one came from another lump.
  struct HandedFile {
    uint32_t picture = kNoPicture;
    uint32_t previous = kNoPicture;
    bool replaces = false;
  };
  std::deque<HandedFile> handedFiles_;
  uint32_t lumpDelivered_ = 0;  // bytes the last drawing read of its lump
  // Rows at the top of the visible screen that may hold a pixel other than 0.
  uint32_t frameDirtyRows_ = view::kFrameHeight;
};

}  // namespace ombrelle
