// Export all: every picture of the table (or those asked for by name)
// exported in turn, with the batch's counts told at the end. The keyboard
// is looked at only between pictures, after a file is closed, so stopping
// a batch never leaves a file half-written.
#include <algorithm>

#include "app/names.h"
#include "app/viewer.h"
#include "bytes/ascii.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanN = 0x31;

}  // namespace

Viewer::ExportAllOutcome Viewer::exportAllPictures() {
  if (state_.pictureCount == 0) {
    // Nothing is asked and the view stands as it was.
    pc_.message("nothing to export");
    pc_.setNotice("Nothing to export");
    return ExportAllOutcome::declined;
  }
  if (writesIntoSource(options_.outputDirectory)) {
    pc_.setNotice("Nothing written: the output folder lies inside the folder being read");
    return ExportAllOutcome::declined;
  }
  showConfirmScreen();
  const std::string where = "Y writes every picture as " + formatShown() + " into " + outputFolderShown();
  for (;;) {
    pc_.setNotice(where, true);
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
  pc_.message(platform::MessageKind::summary, batch_.summary());
  pc_.setNotice(batch_.summary() + "; a key goes on", true);
  pc_.readKey();  // the key that stopped the batch, or the next one: dropped
  // A batch stopped by a key took that key at once: the summary stays a while.
  if (batch_.stopped) pc_.setNotice(batch_.summary());
  return ExportAllOutcome::batchDone;
}

void Viewer::endBatch() {
  // Every file handed over is stored or discarded before the summary counts them.
  collectStoredFiles(true);
  syncStoredFiles();
  for (const std::string& line : batch_.untoldFailures()) pc_.message(platform::MessageKind::error, line);
  batch_.finish();
}

bool Viewer::inSelection(uint32_t index) const {
  const auto& kinds = options_.onlyKinds;
  const auto& places = options_.onlyNamespaces;
  return (kinds.empty() || std::ranges::find(kinds, pictureTable_[index].kind) != kinds.end()) &&
         (places.empty() || std::ranges::find(places, pictureNamespaces_[index]) != places.end());
}

std::optional<std::string> Viewer::reasonSkipped(uint32_t index) const {
  const PictureEntry& entry = pictureTable_[index];
  if (const auto writer = lumpWrittenBy(index)) return "same lump as " + shownName(pictureTable_[*writer]);
  if (isTextureAgain(entry)) return "a texture of this name comes first";
  if (entry.size == 0) return "empty";
  if (options_.format == FileFormat::ansi && kinds::of(entry.kind).reading != kinds::Reading::cells) return "not text";
  if (!fileNameFor(entry)) return "unusable name";
  return std::nullopt;
}

void Viewer::visitAllPictures(bool stopOnKey) {
  startBatch();
  startReadAhead();
  const uint32_t count = state_.pictureCount;
  // F8's progress for the status line; a batch of the command line has none.
  const std::string progress = stopOnKey ? " as " + formatShown() + " into " + outputFolderShown() : "";
  // A stop that ends the run mid-picture (ProgramEnd) ends the reading ahead
  // first: nothing reads the archive once its file is closed.
  struct ReadAheadEnd {
    Viewer& viewer;
    ~ReadAheadEnd() { viewer.endReadAhead(); }
  } readAheadEnd{*this};
  for (uint32_t i = 0; i < count; ++i) {
    if (!inSelection(i)) continue;
    state_.currentIndex = i;
    if (stopOnKey) pc_.setNotice("Exporting " + std::to_string(i + 1) + "/" + std::to_string(count) + progress);
    // Of the entries that share one lump, only the last is written: the
    // entry after the last picture is a zero entry, so it always is.
    if (lumpWrittenBy(i)) {
      ++batch_.counts.skipped;
      continue;
    }
    if (isTextureAgain(pictureTable_[i])) {
      skipTextureAgain(pictureTable_[i]);
      continue;
    }
    readAheadReached(i);
    drawCurrentPicture();
    exportCurrentPicture();
    if (stopOnKey ? pc_.keyWaiting() : pc_.stopRequested()) {
      batch_.stopped = batch_.stopped || i + 1 < count;
      break;
    }
  }
  endReadAhead();
  endBatch();
  state_.currentIndex = 0;
}

// Only the pictures asked for by name or pattern (and of the kinds and
// namespaces asked for), each wherever it stands: an entry that shares its
// lump with the next one is written too, since it was asked for.
void Viewer::visitNamedPictures() {
  startBatch();
  std::vector<bool> found(options_.onlyNames.size(), false);
  // A name is typed as the list prints it; one that is not in that form
  // (a backslash not starting \\ or \xHH) can only be the bytes themselves.
  std::vector<std::string> askedBytes;
  for (const std::string& asked : options_.onlyNames) {
    askedBytes.push_back(platform::unescapeText(asked).value_or(asked));
  }
  for (uint32_t i = 0; i < state_.pictureCount && !pc_.stopRequested(); ++i) {
    const PictureEntry& entry = pictureTable_[i];
    const std::string bytes = nameBytesOf(entry);
    if (!inSelection(i)) continue;
    const std::string printed = shownName(entry);
    bool wanted = false;
    for (size_t n = 0; n < askedBytes.size(); ++n) {
      const std::string& asked = options_.onlyNames[n];
      if (sameIgnoringAsciiCase(askedBytes[n], bytes) ||
          (isPattern(asked) && matchesPattern(asked, printed))) {
        found[n] = true;
        wanted = true;
      }
    }
    if (!wanted) continue;
    if (isTextureAgain(entry)) {
      skipTextureAgain(entry);
      continue;
    }
    state_.currentIndex = i;
    drawCurrentPicture();
    exportCurrentPicture();
  }
  endBatch();
  state_.currentIndex = 0;
  for (size_t n = 0; n < found.size(); ++n) {
    if (found[n]) continue;
    if (isPattern(options_.onlyNames[n])) {
      pc_.message(platform::MessageKind::error,
                  "no picture matches \"" + platform::escapeText(options_.onlyNames[n]) + "\"");
      batch_.namesMissing = true;
      continue;
    }
    pc_.message(platform::MessageKind::error, "no picture named \"" + platform::escapeText(options_.onlyNames[n]) + "\"");
    batch_.namesMissing = true;
  }
}

}  // namespace ombrelle
