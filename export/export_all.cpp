// Export all: after a yes, every picture of the table in turn, drawn in the
// graphics view and written to its BMP file. The keyboard is looked at only
// between pictures, after a file is closed, so stopping a batch never
// leaves a file half-written.
#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanN = 0x31;

}  // namespace

ExportAllOutcome Viewer::exportAllPictures() {
  if (state_.pictureCount == 0) {
    // Nothing is asked and the view stands as it was.
    pc_.message("Nothing to export");
    return ExportAllOutcome::declined;
  }
  showConfirmScreen();
  for (;;) {
    // Told by the scan code alone: y and n answer like Y and N, and every other key asks again.
    const uint8_t scanCode = pc_.readKey().scanCode;
    if (scanCode == kScanY) break;
    if (scanCode == kScanN) {
      if (state_.graphicsView) enterGraphicsMode();
      else enterTextMode();
      return ExportAllOutcome::declined;
    }
  }
  state_.graphicsView = true;
  enterGraphicsMode();
  visitAllPictures(true);
  drawCurrentPicture();
  reportBatch();
  pc_.readKey();  // the key that stopped the batch, or the next one: dropped
  return ExportAllOutcome::batchDone;
}

void Viewer::visitAllPictures(bool stopOnKey) {
  exportCounts_ = {};
  inBatch_ = true;
  const uint32_t count = state_.pictureCount;
  for (uint32_t i = 0; i < count; ++i) {
    state_.currentIndex = i;
    // Of a run of entries that share one lump, only the last is written:
    // the entry after the last picture is a zero entry, so it always is.
    if (pictureTable_[i].position == pictureTable_[i + 1].position) {
      ++exportCounts_.skipped;
      continue;
    }
    drawCurrentPicture();
    exportCurrentPicture();
    if (stopOnKey ? pc_.keyWaiting() : pc_.stopRequested()) break;
  }
  // Every file handed over is stored or discarded before the summary counts them.
  collectStoredFiles(true);
  inBatch_ = false;
  state_.currentIndex = 0;
}

void Viewer::reportBatch() {
  pc_.message(std::to_string(exportCounts_.written) + " files written, " + std::to_string(exportCounts_.failed) +
              " failed, " + std::to_string(exportCounts_.skipped) + " pictures skipped");
}

}  // namespace ombrelle
