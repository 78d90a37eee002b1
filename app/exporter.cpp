// The export of one picture: the current picture as a file named after its
// lump or entry (an 8-bit BMP as the screen shows it, or a PNG at its true size).
//
// A BMP of a picture that fits the screen is read back from the frame where
// the decoder drew it, so the file holds exactly what the screen shows; a
// larger picture, and every PNG, is laid out from the picture model.
//
// The file reaches the disk whole or not at all: the emulated DOS stores a
// created file only once every byte is there, so a failed export leaves
// neither a truncated file nor a lost older one. The user is told of every
// file that was not written.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "app/names.h"
#include "app/exporter.h"
#include "export/export.h"
#include "bytes/printable.h"
#include "wad/colormap.h"

namespace ombrelle {

namespace {

// A file's bytes, handed to DOS one write at a time.
class DosSink final : public ByteSink {
 public:
  DosSink(platform::EmulatedPc& pc, uint16_t handle) : pc_(pc), handle_(handle) {}
  void write(ByteSpan bytes) override {
    pc_.dosWrite(handle_, static_cast<uint32_t>(bytes.size()), bytes.data());
  }

 private:
  platform::EmulatedPc& pc_;
  uint16_t handle_;
};

}  // namespace

void Exporter::startBatch() {
  const auto pictures = std::span(session_.table.pictures).first(session_.state.pictureCount);
  if (session_.source->namesByPath()) {
    // Grouped by the whole path of the file each writes.
    std::vector<std::string> files(session_.state.pictureCount);
    for (uint32_t i = 0; i < session_.state.pictureCount; ++i) files[i] = naming_.filePathFor(i).value_or(std::string(1, '\0'));
    session_.batch.start(files);
  } else if (session_.options.tree || naming_.anyInNamespaceFolder()) {
    // Grouped within the folder each file goes to: 0 for the output folder itself.
    std::vector<uint8_t> folders(session_.state.pictureCount, 0);
    for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
      if (session_.options.tree || naming_.inNamespaceFolder(i)) folders[i] = static_cast<uint8_t>(1 + static_cast<uint8_t>(session_.table.namespaces[i]));
    }
    session_.batch.start(pictures, naming_.nameBrackets(), folders);
  } else session_.batch.start(pictures);
  namespaceFoldersTold_ = false;
}

std::string Exporter::outputFolderShown() const {
  const std::filesystem::path given = session_.options.outputDirectory.empty() ? "." : session_.options.outputDirectory;
  std::error_code failure;
  std::filesystem::path folder = std::filesystem::absolute(given, failure);
  if (failure) folder = given;
  std::string shown = folder.lexically_normal().string();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return platform::escapeText(shown);
}

std::string intoSourceRefusal(const std::string& folder, const std::string& source) {
  return "cannot write into " + platform::escapeText(folder.empty() ? "." : folder) + ": " +
         platform::kInsideReadFolder + " (" + platform::escapeText(source) +
         "), whose next read would take the files as entries; nothing written";
}

bool Exporter::writesIntoSource(const std::string& folder) {
  if (!session_.source->holds(folder.empty() ? "." : folder)) return false;
  session_.pc.message(platform::MessageKind::error, intoSourceRefusal(folder, session_.sourcePath()));
  return true;
}

std::string Exporter::formatShown() const {
  return session_.options.format == FileFormat::png ? "PNG" : session_.options.format == FileFormat::ansi ? "ANSI" : "BMP";
}

void Exporter::exportCurrentPicture() {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  if (!kinds::of(entry.kind).isPicture()) {
    session_.pc.message("nothing to export");
    return;
  }
  // A batch looked before it began.
  if (!session_.batch.active() && writesIntoSource(session_.options.outputDirectory)) return;
  if (!session_.state.graphicsView) {
    screens_.enterGraphicsMode();
    picture_.draw();
  }
  // A BMP is the frame with the picture at its top left as it stands: a true view goes back after it.
  const bool trueView = picture_.drawnOtherwise();
  if (trueView) picture_.drawAsItStands();
  writePictureFile();
  if (trueView) picture_.draw();
  if (!session_.state.graphicsView) screens_.enterTextMode();
}

void Exporter::exportAndTell() {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  const uint64_t messagesBefore = session_.pc.messageCount();
  const uint32_t writtenBefore = session_.batch.counts.written;
  exportCurrentPicture();
  // The status line tells what became of it: the file and its folder, or the last word said.
  if (session_.batch.counts.written != writtenBefore) {
    const std::string folder = naming_.treeFolderOf(session_.state.currentIndex);
    session_.pc.setNotice(naming_.fileNameFor(entry).value_or("") + " written to " + outputFolderShown() +
                  (folder.empty() ? "" : "/" + folder));
  } else if (session_.pc.messageCount() != messagesBefore) {
    std::string said = session_.pc.lastMessage();
    if (said.starts_with("ombrelle: ")) said.erase(0, 10);
    session_.pc.setNotice(said);
  } else {
    session_.pc.setNotice(session_.shownName(entry) + ": nothing written");
  }
}

void Exporter::writePictureFile() {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  // The rule --list tells by; what only a batch leaves, it left before the drawing.
  if (const auto unwritten = naming_.unwritten(session_.state.currentIndex, FileNaming::Asking::one)) {
    if (*unwritten == FileNaming::Unwritten::empty) {
      // An empty lump has no picture; the frame would only show the one before.
      session_.pc.message(session_.shownName(entry) + ": empty lump, nothing written");
      ++session_.batch.counts.skipped;
    } else if (*unwritten == FileNaming::Unwritten::notText) {
      skipForAnsi(entry);
    } else {
      session_.pc.message(platform::MessageKind::error,
                  "cannot export \"" + session_.shownName(entry) + "\": it is not a usable file name");
      ++session_.batch.counts.failed;
    }
    return;
  }
  const kinds::Kind& kind = kinds::of(entry.kind);
  const auto name = naming_.filePathFor(session_.state.currentIndex);
  if (session_.decoded.entryUnread) {
    // An entry of an archive or a folder that could not be read: told as it was read.
    ++session_.batch.counts.skipped;
    return;
  }
  if (kind.reading == kinds::Reading::composed && session_.textures.canvasRecipe == Table::recipeOf(entry)) {
    // A stop asked for while it was composed: the texture is not finished, and the batch ends.
    if (session_.textures.canvasStopped) {
      if (session_.batch.active()) session_.batch.stopped = true;
      return;
    }
    if (!session_.textures.canvasFault.empty()) {
      session_.pc.message(platform::MessageKind::error, "cannot write " + *name + ": " + session_.textures.canvasFault);
      ++session_.batch.counts.failed;
      return;
    }
  }
  if (session_.decoded.lumpDelivered == 0) {
    // The source changed under the batch: a file of nothing is not a picture.
    session_.pc.message(platform::MessageKind::error, "cannot write " + *name + ": the " + session_.sourceWord() +
                                                  " no longer holds the lump of " + session_.shownName(entry) +
                                                  " (truncated?)");
    ++session_.batch.counts.failed;
    return;
  }
  if (kind.reading == kinds::Reading::png && !session_.decoded.lumpIsValidPng) {
    session_.pc.message(session_.shownName(entry) + ": cannot read its PNG (" + session_.decoded.pngError + "), nothing written");
    ++session_.batch.counts.skipped;
    return;
  }
  const uint32_t index = session_.state.currentIndex;
  const uint32_t previous = session_.batch.lastWriterOf(index);
  bool replaces = false;
  if (previous != Batch::kNoPicture) {
    const PictureEntry& earlier = session_.table.pictures[previous];
    // The same lump under the same name makes the same file again: left out.
    if (session_.oneLump(earlier, entry) && earlier.size == entry.size) {
      ++session_.batch.counts.skipped;
      return;
    }
    // An archive's or a folder's entries are told by their paths.
    const SourceEntry* source = session_.sourceOf(entry);
    const SourceEntry* earlierSource = session_.sourceOf(earlier);
    session_.pc.message(*name + ": " + (source ? platform::escapeText(source->path) : session_.shownName(entry)) + " replaces " +
                (earlierSource ? platform::escapeText(earlierSource->path) : session_.shownName(earlier)) +
                ", written to the same file earlier in this batch");
    replaces = true;
  }
  if (naming_.inNamespaceFolder(index) && !namespaceFoldersTold_) {
    namespaceFoldersTold_ = true;
    session_.pc.message(std::to_string(naming_.inNamespaceFolderCount()) + " pictures share a file name with a picture of another "
                "namespace: each is written into the folder of its namespace, as --tree writes it (the first: " +
                *name + ")");
  }
  const std::string path = session_.options.outputDirectory.empty() ? *name : session_.options.outputDirectory + "/" + *name;
  bool handed = false;
  if (kind.reading == kinds::Reading::cells) handed = writeEndScreenFile(*name, path);
  else if (session_.options.format == FileFormat::bmp) handed = writeBmpFile(*name, path);
  // A PNG lump is its own file, every byte and chunk kept, unless a light level or a palette changes it.
  else if (kind.pngIsOwnBytes && !session_.light.changesPictures()) handed = storeFile(path, session_.decoded.lumpBytes);
  else handed = writePngFile(*name, path);
  if (!handed) return;
  session_.batch.handed(index, previous, replaces);
  // A single export waits for its file; a batch hears of its files as they land.
  collectStoredFiles(!session_.batch.active());
  if (!session_.batch.active()) syncStoredFiles();
}

void Exporter::collectStoredFiles(bool waitForAll) {
  for (const platform::StoredFile& file : session_.pc.takeStoredFiles(waitForAll)) {
    if (!file.stored) tellFileFailure("cannot write", file.path, file.reason);
    session_.batch.settle(file.stored);
  }
}

void Exporter::syncStoredFiles() {
  if (!session_.options.sync) return;
  for (const platform::UnsyncedFolder& folder : session_.pc.syncStoredFiles()) {
    session_.pc.message(platform::MessageKind::error, "cannot flush the files written to " + platform::escapeText(folder.path) +
                                                  " to the disk: " + folder.reason + " (they may not survive a power loss)");
    session_.batch.syncFailed = true;
  }
}

bool Exporter::writeBmpFile(const std::string& name, const std::string& path) {
  // The picture's sizes rounded up to multiples of 4 (a flat's are 64 x 64).
  const uint32_t width = (session_.decoded.picture.width + 3) & ~3u;
  const uint32_t height = (session_.decoded.picture.height + 3) & ~3u;
  // Told at the picture's own size, as --list gives it; the file's width is rounded up.
  if (height == 0)
    session_.pc.message(name + ": the picture is " + std::to_string(session_.decoded.picture.width) + " x 0, the file holds no pixels");
  exporting::IndexedRows rows{width, height, view::kFrameWidth, session_.pc.frame().data()};
  if (width > view::kFrameWidth || height > view::kFrameHeight) {
    // The frame does not hold it: the rows come from the picture, at the
    // rounded size; a picture kept in rows is its own (0 where it has no pixel).
    if (!withinExportLimit(name, width, height)) return false;
    if (session_.decoded.picture.inRows && session_.decoded.picture.rowPixels.size() == size_t{session_.decoded.picture.width} * session_.decoded.picture.height) {
      rows = {session_.decoded.picture.width, session_.decoded.picture.height, session_.decoded.picture.width, session_.decoded.picture.rowPixels.data()};
    } else {
      view::rasterize(session_.decoded.picture, width, height, raster_, false);
      rows = {width, height, width, raster_.pixels.data()};
    }
  }
  const auto handle = createFile(path, exporting::kBmpHeadersBytes + size_t{(width + 3) & ~3u} * height);
  if (!handle) return false;
  // Rows go bottom-up, each in one write, straight out of the frame or the picture.
  DosSink sink(session_.pc, *handle);
  exporting::writeBmp(throughLight(rows), width, height, session_.light.shown(session_.palette).bmp, sink);
  // Its outcome is told when the file has been stored.
  return session_.pc.dosClose(*handle);
}

bool Exporter::writePngFile(const std::string& name, const std::string& path) {
  const view::Picture& picture = session_.decoded.picture;
  if (picture.width == 0 || picture.height == 0) {
    session_.pc.message(name + ": picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " has no pixels, nothing written");
    ++session_.batch.counts.skipped;
    return false;
  }
  if (!withinExportLimit(name, picture.width, picture.height)) return false;
  exporting::PngPicture png;
  if (picture.isFlat) {
    png.rows = {picture.width, picture.height, picture.width, picture.flatPixels.data()};
  } else if (const view::Raster* canvas = picture_.composedTexture()) {
    // A texture's rows are those it was composed on.
    png.rows = {canvas->width, canvas->height, canvas->width, canvas->pixels.data()};
    png.covered = canvas->covered.data();
    // A TEXTURES texture keeps its offsets, as a patch does.
    const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
    if (const wad::TexturesDefinition* definition = session_.textures.definitionOf(Table::recipeOf(entry))) {
      png.offsets = std::array<int32_t, 2>{definition->xOffset, definition->yOffset};
    }
  } else {
    // The true picture: posts placed by the tall patch rule (the BMP keeps the screen's).
    view::rasterize(picture, picture.width, picture.height, raster_, true, view::PostRows::tall);
    png.rows = {picture.width, picture.height, picture.width, raster_.pixels.data()};
    png.covered = raster_.covered.data();
    // A raw screen and a texture have no offsets.
    if (kinds::of(session_.table.pictures[session_.state.currentIndex].kind).hasOffsets) {
      png.offsets = std::array<int32_t, 2>{picture.leftOffset, picture.topOffset};
    }
  }
  // Encoded whole first, so a refusal leaves no file begun.
  VectorSink encoded;
  encoded.bytes.swap(fileBytes_);
  encoded.bytes.clear();
  std::string error;
  png.rows = throughLight(png.rows);
  const bool made = exporting::writePng(png, session_.light.shown(session_.palette).full, encoded, error);
  fileBytes_.swap(encoded.bytes);
  if (!made) {
    tellFileFailure("cannot write", path, error);
    ++session_.batch.counts.failed;
    return false;
  }
  return storeFile(path, fileBytes_);
}

// A file to write, or nothing, told and counted as failed.
std::optional<uint16_t> Exporter::createFile(const std::string& path, size_t expectedBytes) {
  if (session_.options.makeOutputFolder && !outputFolderMade_) {
    std::string reason;
    if (!session_.pc.hostMakeFolderWithParents(session_.options.outputDirectory, reason)) {
      session_.pc.message(platform::MessageKind::error, reason + ": nothing written");
      ++session_.batch.counts.failed;
      return std::nullopt;
    }
    outputFolderMade_ = true;
  }
  if ((session_.options.tree || session_.source->namesByPath() || naming_.anyInNamespaceFolder()) && !makeTreeFolder(path)) {
    ++session_.batch.counts.failed;
    return std::nullopt;
  }
  const auto handle = session_.pc.dosCreate(path, expectedBytes);
  if (!handle) {
    tellFileFailure("cannot create", path, session_.pc.dosLastError());
    ++session_.batch.counts.failed;
  }
  return handle;
}

bool Exporter::makeTreeFolder(const std::string& path) {
  const std::string folder = platform::splitPath(path).first;
  if (treeFoldersMade_.contains(folder)) return true;
  // The folders below the output folder, each made once from the outermost.
  const std::string& base = session_.options.outputDirectory;
  const std::string name = base.empty() ? path : path.substr(base.size() + 1);
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string level = base.empty() ? name.substr(0, slash) : base + "/" + name.substr(0, slash);
    if (treeFoldersMade_.contains(level)) continue;
    if (!session_.pc.dosMakeFolder(level)) {
      tellFileFailure("cannot make the folder", level, session_.pc.dosLastError());
      return false;
    }
    treeFoldersMade_.insert(level);
  }
  treeFoldersMade_.insert(folder);
  return true;
}

// Whether a picture of width x height may be exported; told and counted as failed when not.
bool Exporter::withinExportLimit(const std::string& name, uint32_t width, uint32_t height) {
  if (uint64_t{width} * height <= kLargestExportPixels) return true;
  session_.pc.message(platform::MessageKind::error, "cannot write " + name + ": the picture of " + std::to_string(width) +
                                                " x " + std::to_string(height) + " is too large to export");
  ++session_.batch.counts.failed;
  return false;
}

void Exporter::tellFileFailure(const std::string& verb, const std::string& path, const std::string& reason) {
  const std::string shown = platform::escapeText(path);
  if (session_.batch.tellFailure(verb, platform::splitPath(shown).first, reason)) {
    session_.pc.message(platform::MessageKind::error, verb + " " + shown + ": " + reason);
  }
}

bool Exporter::storeBatchFile(const std::string& name, ByteSpan bytes) {
  const std::string path = session_.options.outputDirectory.empty() ? name : session_.options.outputDirectory + "/" + name;
  if (name.find('/') != std::string::npos && !makeTreeFolder(path)) {
    ++session_.batch.counts.failed;
    return false;
  }
  if (!storeFile(path, bytes)) return false;
  session_.batch.handed(Batch::kNoPicture, Batch::kNoPicture, false);
  collectStoredFiles(!session_.batch.active());
  return true;
}

exporting::IndexedRows Exporter::throughLight(const exporting::IndexedRows& rows) {
  if (!session_.light.mapsIndices()) return rows;
  // Each index through the light level's row, as the engine draws a sector of that light.
  mappedRows_.resize(size_t{rows.width} * rows.height);
  for (uint32_t y = 0; y < rows.height; ++y) {
    wad::mapIndices(rows.pixels + y * rows.stride, rows.width, session_.light.row, mappedRows_.data() + size_t{y} * rows.width);
  }
  return {rows.width, rows.height, rows.width, mappedRows_.data()};
}

bool Exporter::storeFile(const std::string& path, ByteSpan bytes) {
  const auto handle = createFile(path, bytes.size());
  if (!handle) return false;
  session_.pc.dosWrite(*handle, static_cast<uint32_t>(bytes.size()), bytes.data());
  return session_.pc.dosClose(*handle);
}


}  // namespace ombrelle
