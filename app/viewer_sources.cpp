// Archives (pk3, zip) and folder trees as sources: an archive's entries
// read ahead of a batch.
#include "app/viewer.h"

namespace ombrelle {

Viewer::Viewer(platform::EmulatedPc& pc, ViewerOptions options) : session_(pc, std::move(options)) {
  // A PNG export stores a PNG lump's own bytes.
  picture_.keepPngLumpBytes(session_.options.format == FileFormat::png);
}

Viewer::~Viewer() = default;

void Viewer::startReadAhead() {
  // One thread asked for (in comparisons): none beside the program's.
  if (session_.options.judgeThreads == 1) return;
  session_.source->startReadAhead(session_.state.pictureCount, [this](uint32_t i) -> std::optional<ReadAheadEntry> {
    // What the batch visits, as it decides it.
    const auto unwritten = naming_.unwritten(i, FileNaming::Asking::everyPicture);
    if (!naming_.inSelection(i) || unwritten == FileNaming::Unwritten::sameLump ||
        unwritten == FileNaming::Unwritten::textureAgain) {
      return std::nullopt;
    }
    return ReadAheadEntry{session_.sourceOf(session_.table.pictures[i]), session_.table.pictures[i].size};
  });
}

void Viewer::readAheadReached(uint32_t index) { session_.source->readAheadReached(index); }

void Viewer::endReadAhead() { session_.source->endReadAhead(); }

}  // namespace ombrelle
