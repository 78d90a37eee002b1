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
#include <optional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace ombrelle {

enum class PictureKind : uint8_t { none = 0, patch = 1, flat = 2 };

// A directory entry of the WAD that holds a picture: its lump's position,
// the low 24 bits of its size, its kind and its 8-byte name (no NUL after
// a name of 8 characters).
struct PictureEntry {
  uint32_t position = 0;
  uint32_t size = 0;
  PictureKind kind = PictureKind::none;
  std::array<uint8_t, 8> name{};
};

// Entries past the last picture read as these; the list shows up to 15 of
// them and export all compares the last picture with the first.
inline constexpr size_t kZeroEntries = 20;
inline constexpr size_t kLumpWindowBytes = 32768;
inline constexpr size_t kProbeBytes = 256;
inline constexpr int kListRows = 16;
inline constexpr uint32_t kFlatSide = 64;
// A BMP file's two headers and its 256-colour table, before the pixels.
inline constexpr uint32_t kBmpHeadersBytes = 1078;
// The largest picture exported (rounded width x height), 16 MiB of pixels.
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
  std::string bmpName;         // the file the current export creates
  std::array<uint8_t, 54> bmpHeader{};
  uint16_t bmpHandle = 0;
};

struct ViewerOptions {
  std::optional<std::string> wadPath;  // the command line's WAD; the defaults when none
  std::string outputDirectory;         // where BMP files go; empty for the current folder
};

// What an export did, for the batch's summary.
struct ExportCounts {
  uint32_t written = 0;
  uint32_t failed = 0;
  uint32_t skipped = 0;
};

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

  const ViewerState& state() const { return state_; }
  ViewerState& state() { return state_; }
  const std::vector<PictureEntry>& pictureTable() const { return pictureTable_; }
  const std::array<uint8_t, 768>& dacPalette() const { return dacPalette_; }
  const std::array<uint8_t, 1024>& bmpPalette() const { return bmpPalette_; }
  const std::array<uint8_t, kLumpWindowBytes>& lumpWindow() const { return lumpWindow_; }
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
  // Start-up and the table.
  bool openWadQuietly();
  [[noreturn]] void showNotFound();
  void derivePalettes();
  void usePaletteFromWad(const std::vector<uint8_t>& directory, uint32_t entries, uint32_t fileSize);
  // The browser's dispatch of one key: whether the view is drawn again.
  bool dispatchKey(platform::Key key);
  void showHelpAndReturn();
  // The decoder.
  void drawPatch(uint32_t available);
  uint32_t readNextPiece();
  // The export.
  bool buildBmpName();
  void writeBmpFile();
  void visitAllPictures(bool stopOnKey);
  // Counts (and tells of failures among) the files the emulated DOS has stored since the last call.
  void collectStoredFiles(bool waitForAll);
  void reportBatch();

  platform::EmulatedPc& pc_;
  ViewerOptions options_;
  ViewerState state_;
  std::vector<PictureEntry> pictureTable_;
  std::array<uint8_t, kLumpWindowBytes> lumpWindow_{};
  std::array<uint8_t, kProbeBytes> probe_{};
  std::array<uint8_t, 768> dacPalette_{};
  std::array<uint8_t, 1024> bmpPalette_{};
  bool paletteFileMissing_ = false;
  // A picture wider than 320 or taller than 200 does not fit the frame; the
  // decoder then also draws it here, at its own size, for the export.
  std::vector<uint8_t> canvas_;
  bool canvasHoldsPicture_ = false;
  ExportCounts exportCounts_;
  bool inBatch_ = false;  // a batch collects its files' outcomes at its end, not after each file
};

}  // namespace ombrelle
