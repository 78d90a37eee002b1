// Export all: every picture of the table (or those asked for by name)
// exported in turn, with the batch's counts told at the end. The keyboard
// is looked at only between pictures, after a file is closed, so stopping
// a batch never leaves a file half-written.
#include <algorithm>

#include "app/names.h"
#include "app/exporter.h"
#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "pc/keys.h"

namespace ombrelle {

namespace {


}  // namespace

Exporter::Outcome Exporter::exportAllPictures() {
  if (session_.state.pictureCount == 0) {
    // Nothing is asked and the view stands as it was.
    session_.pc.message("nothing to export");
    session_.pc.setNotice("Nothing to export");
    return Outcome::declined;
  }
  if (writesIntoSource(session_.options.outputDirectory)) {
    session_.pc.setNotice("Nothing written: the output folder lies inside the folder being read");
    return Outcome::declined;
  }
  screens_.showConfirmScreen();
  const std::string where = "Y writes every picture as " + formatShown() + " into " + outputFolderShown();
  for (;;) {
    session_.pc.setNotice(where, true);
    // Told by the scan code alone: y and n answer like Y and N, and every other key asks again.
    const uint8_t scanCode = session_.pc.readKey().scanCode;
    if (scanCode == platform::scan::kY) break;
    if (scanCode == platform::scan::kN) {
      if (session_.state.graphicsView) screens_.enterGraphicsMode();
      else screens_.enterTextMode();
      return Outcome::declined;
    }
  }
  session_.state.graphicsView = true;
  screens_.enterGraphicsMode();
  visitAllPictures(true);
  picture_.draw();
  session_.pc.message(platform::MessageKind::summary, session_.batch.summary());
  session_.pc.setNotice(session_.batch.summary() + "; a key goes on", true);
  session_.pc.readKey();  // the key that stopped the batch, or the next one: dropped
  // A batch stopped by a key took that key at once: the summary stays a while.
  if (session_.batch.stopped) session_.pc.setNotice(session_.batch.summary());
  return Outcome::batchDone;
}

void Exporter::endBatch() {
  // Every file handed over is stored or discarded before the summary counts them.
  collectStoredFiles(true);
  syncStoredFiles();
  for (const std::string& line : session_.batch.untoldFailures()) session_.pc.message(platform::MessageKind::error, line);
  session_.batch.finish();
}

void Exporter::startReadAhead() {
  // One thread asked for (in comparisons): none beside the program's.
  if (session_.options.judgeThreads == 1) return;
  session_.source->startReadAhead(session_.state.pictureCount, [this](uint32_t i) -> std::optional<ReadAheadEntry> {
    // What the batch visits, as it decides it.
    const auto unwritten = naming_.unwritten(i, FileNaming::Asking::everyPicture);
    if (!naming_.inSelection(i) || unwritten == FileNaming::Unwritten::sameLump ||
        unwritten == FileNaming::Unwritten::textureAgain) {
      return std::nullopt;
    }
    // A lump of a WAD entry is read from that entry's bytes, kept whole once read.
    const SourceEntry* entry = session_.sourceOf(session_.table.pictures[i]);
    if (entry != nullptr && entry->container) entry = nullptr;
    return ReadAheadEntry{entry, session_.table.pictures[i].size};
  });
}

void Exporter::visitAllPictures(bool stopOnKey) {
  startBatch();
  startReadAhead();
  const uint32_t count = session_.state.pictureCount;
  // F8's progress for the status line; a batch of the command line has none.
  const std::string progress = stopOnKey ? " as " + formatShown() + " into " + outputFolderShown() : "";
  // A stop that ends the run mid-picture (ProgramEnd) ends the reading ahead
  // first: nothing reads the archive once its file is closed.
  struct ReadAheadEnd {
    Source& source;
    ~ReadAheadEnd() { source.endReadAhead(); }
  } readAheadEnd{*session_.source};
  for (uint32_t i = 0; i < count; ++i) {
    if (!naming_.inSelection(i)) continue;
    session_.state.currentIndex = i;
    if (stopOnKey) session_.pc.setNotice("Exporting " + std::to_string(i + 1) + "/" + std::to_string(count) + progress);
    // What the list says a batch leaves, it leaves: what only a batch leaves
    // here, the rest as the export of the picture drawn asks the same rule.
    const auto unwritten = naming_.unwritten(i, FileNaming::Asking::everyPicture);
    if (unwritten == FileNaming::Unwritten::sameLump) {
      ++session_.batch.counts.skipped;
      continue;
    }
    if (unwritten == FileNaming::Unwritten::textureAgain) {
      naming_.skipTextureAgain(session_.table.pictures[i]);
      continue;
    }
    session_.source->readAheadReached(i);
    picture_.draw();
    exportCurrentPicture();
    if (stopOnKey ? session_.pc.keyWaiting() : session_.pc.stopRequested()) {
      session_.batch.stopped = session_.batch.stopped || i + 1 < count;
      break;
    }
  }
  session_.source->endReadAhead();
  endBatch();
  session_.state.currentIndex = 0;
}

std::vector<bool> Exporter::picturesAsked(std::vector<bool>& found) const {
  const uint32_t count = session_.state.pictureCount;
  std::vector<bool> asked(count, false);
  found.assign(session_.options.onlyNames.size(), false);
  // A name is typed as the list prints it; one that is not in that form
  // (a backslash not starting \\ or \xHH) can only be the bytes themselves.
  std::vector<std::string> askedBytes;
  for (const std::string& name : session_.options.onlyNames) {
    askedBytes.push_back(platform::unescapeText(name).value_or(name));
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!naming_.inSelection(i)) continue;
    if (askedBytes.empty()) {
      asked[i] = true;
      continue;
    }
    const PictureEntry& entry = session_.table.pictures[i];
    const std::string bytes = session_.nameBytesOf(entry);
    const std::string printed = session_.shownName(entry);
    for (size_t n = 0; n < askedBytes.size(); ++n) {
      const std::string& name = session_.options.onlyNames[n];
      if (sameIgnoringAsciiCase(askedBytes[n], bytes) || (isPattern(name) && matchesPattern(name, printed))) {
        found[n] = true;
        asked[i] = true;
      }
    }
  }
  return asked;
}

void Exporter::tellNamesMissing(const std::vector<bool>& found) {
  for (size_t n = 0; n < found.size(); ++n) {
    if (found[n]) continue;
    const std::string& name = session_.options.onlyNames[n];
    session_.pc.message(platform::MessageKind::error, (isPattern(name) ? "no picture matches \"" : "no picture named \"") +
                                                          platform::escapeText(name) + "\"");
    session_.batch.namesMissing = true;
  }
}

// Only the pictures asked for by name or pattern (and of the kinds and
// namespaces asked for), each wherever it stands: an entry that shares its
// lump with the next one is written too, since it was asked for.
void Exporter::visitNamedPictures() {
  startBatch();
  std::vector<bool> found;
  const std::vector<bool> asked = picturesAsked(found);
  for (uint32_t i = 0; i < session_.state.pictureCount && !session_.pc.stopRequested(); ++i) {
    if (!asked[i]) continue;
    const PictureEntry& entry = session_.table.pictures[i];
    if (naming_.unwritten(i, FileNaming::Asking::named) == FileNaming::Unwritten::textureAgain) {
      naming_.skipTextureAgain(entry);
      continue;
    }
    session_.state.currentIndex = i;
    picture_.draw();
    exportCurrentPicture();
  }
  endBatch();
  session_.state.currentIndex = 0;
  tellNamesMissing(found);
}

}  // namespace ombrelle
