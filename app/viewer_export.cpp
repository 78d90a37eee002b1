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
#include "app/viewer.h"
#include "export/export.h"
#include "bytes/printable.h"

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

NameBrackets Viewer::nameBrackets() const {
  // The names a WAD's files are described with stay, but in a tree that an archive may be made of.
  return options_.tree || source_->namesByPath() ? NameBrackets::kept : NameBrackets::digits;
}

std::optional<std::string> Viewer::fileNameFor(const PictureEntry& entry) const {
  const std::string_view extension = options_.format == FileFormat::png    ? ".PNG"
                                      : options_.format == FileFormat::ansi ? ".ANS"
                                                                            : ".BMP";
  if (const SourceEntry* source = sourceOf(entry)) return fileNameOf(source->name, extension, true, nameBrackets());
  return fileNameOf(entry.name, extension, nameBrackets());
}

void Viewer::placeSharedNames() {
  inNamespaceFolder_.clear();
  inNamespaceFolderCount_ = 0;
  if (!options_.allPictures || options_.tree || source_->namesByPath()) return;
  // The pictures a batch writes, by the file name each makes: a run of one
  // name that holds more than one namespace goes into their folders.
  std::vector<std::pair<uint64_t, uint32_t>> written;
  for (uint32_t i = 0; i < state_.pictureCount; ++i) {
    if (inSelection(i) && !reasonSkipped(i)) written.emplace_back(fileNameKey(pictureTable_[i].name), i);
  }
  std::sort(written.begin(), written.end());
  for (size_t first = 0, end = 0; first < written.size(); first = end) {
    bool mixed = false;
    for (end = first + 1; end < written.size() && written[end].first == written[first].first; ++end) {
      mixed = mixed || pictureNamespaces_[written[end].second] != pictureNamespaces_[written[first].second];
    }
    if (!mixed) continue;
    if (inNamespaceFolder_.empty()) inNamespaceFolder_.assign(state_.pictureCount, false);
    for (size_t k = first; k < end; ++k) inNamespaceFolder_[written[k].second] = true;
    inNamespaceFolderCount_ += static_cast<uint32_t>(end - first);
  }
}

std::string Viewer::treeFolderOf(uint32_t index) const {
  // An archive's or a folder's picture keeps the entry's folders, --tree or not.
  if (index < pictureTable_.size()) {
    if (const SourceEntry* source = sourceOf(pictureTable_[index])) return source->folder;
  }
  // A texture of an archive or a folder goes where a pk3 keeps its textures.
  if (source_->namesByPath() && index < pictureTable_.size() &&
      kinds::of(pictureTable_[index].kind).reading == kinds::Reading::composed) {
    return std::string(namespaceWord(Namespace::textures));
  }
  const bool placed = index < inNamespaceFolder_.size() && inNamespaceFolder_[index];
  if ((!options_.tree && !placed) || index >= pictureNamespaces_.size()) return {};
  return std::string(namespaceWord(pictureNamespaces_[index]));
}

std::optional<std::string> Viewer::filePathFor(uint32_t index) const {
  auto name = fileNameFor(pictureTable_[index]);
  const std::string folder = treeFolderOf(index);
  if (name && !folder.empty()) name->insert(0, folder + "/");
  return name;
}

void Viewer::startBatch() {
  const auto pictures = std::span(pictureTable_).first(state_.pictureCount);
  if (source_->namesByPath()) {
    // Grouped by the whole path of the file each writes.
    std::vector<std::string> files(state_.pictureCount);
    for (uint32_t i = 0; i < state_.pictureCount; ++i) files[i] = filePathFor(i).value_or(std::string(1, '\0'));
    batch_.start(files);
  } else if (options_.tree || !inNamespaceFolder_.empty()) {
    // Grouped within the folder each file goes to: 0 for the output folder itself.
    std::vector<uint8_t> folders(state_.pictureCount, 0);
    for (uint32_t i = 0; i < state_.pictureCount; ++i) {
      if (options_.tree || inNamespaceFolder_[i]) folders[i] = static_cast<uint8_t>(1 + static_cast<uint8_t>(pictureNamespaces_[i]));
    }
    batch_.start(pictures, nameBrackets(), folders);
  } else batch_.start(pictures);
  namespaceFoldersTold_ = false;
}

std::string Viewer::outputFolderShown() const {
  const std::filesystem::path given = options_.outputDirectory.empty() ? "." : options_.outputDirectory;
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

bool Viewer::writesIntoSource(const std::string& folder) {
  if (!source_->holds(folder.empty() ? "." : folder)) return false;
  pc_.message(platform::MessageKind::error, intoSourceRefusal(folder, sourcePath()));
  return true;
}

std::string Viewer::formatShown() const {
  return options_.format == FileFormat::png ? "PNG" : options_.format == FileFormat::ansi ? "ANSI" : "BMP";
}

void Viewer::exportCurrentPicture() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (!kinds::of(entry.kind).isPicture()) {
    pc_.message("nothing to export");
    return;
  }
  // A batch looked before it began.
  if (!batch_.active() && writesIntoSource(options_.outputDirectory)) return;
  if (!state_.graphicsView) {
    enterGraphicsMode();
    drawCurrentPicture();
  }
  writePictureFile();
  if (!state_.graphicsView) enterTextMode();
}

void Viewer::exportAndTell() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  const uint64_t messagesBefore = pc_.messageCount();
  const uint32_t writtenBefore = batch_.counts.written;
  exportCurrentPicture();
  // The status line tells what became of it: the file and its folder, or the last word said.
  if (batch_.counts.written != writtenBefore) {
    const std::string folder = treeFolderOf(state_.currentIndex);
    pc_.setNotice(fileNameFor(entry).value_or("") + " written to " + outputFolderShown() +
                  (folder.empty() ? "" : "/" + folder));
  } else if (pc_.messageCount() != messagesBefore) {
    std::string said = pc_.lastMessage();
    if (said.starts_with("ombrelle: ")) said.erase(0, 10);
    pc_.setNotice(said);
  } else {
    pc_.setNotice(shownName(entry) + ": nothing written");
  }
}

void Viewer::writePictureFile() {
  const PictureEntry& entry = pictureTable_[state_.currentIndex];
  if (entry.size == 0) {
    // An empty lump has no picture; the frame would only show the one before.
    pc_.message(shownName(entry) + ": empty lump, nothing written");
    ++batch_.counts.skipped;
    return;
  }
  const kinds::Kind& kind = kinds::of(entry.kind);
  if (options_.format == FileFormat::ansi && kind.reading != kinds::Reading::cells) {
    skipForAnsi(entry);
    return;
  }
  const auto name = filePathFor(state_.currentIndex);
  if (!name) {
    pc_.message(platform::MessageKind::error,
                "cannot export \"" + shownName(entry) + "\": it is not a usable file name");
    ++batch_.counts.failed;
    return;
  }
  if (entryUnread_) {
    // An entry of an archive or a folder that could not be read: told as it was read.
    ++batch_.counts.skipped;
    return;
  }
  if (kind.reading == kinds::Reading::composed && textures_.canvasRecipe == entry.position) {
    // A stop asked for while it was composed: the texture is not finished, and the batch ends.
    if (textures_.canvasStopped) {
      if (batch_.active()) batch_.stopped = true;
      return;
    }
    if (!textures_.canvasFault.empty()) {
      pc_.message(platform::MessageKind::error, "cannot write " + *name + ": " + textures_.canvasFault);
      ++batch_.counts.failed;
      return;
    }
  }
  if (lumpDelivered_ == 0) {
    // The WAD changed under the batch: a file of nothing is not a picture.
    pc_.message(platform::MessageKind::error, "cannot write " + *name + ": the WAD no longer holds the lump of " +
                                                  shownName(entry) + " (truncated?)");
    ++batch_.counts.failed;
    return;
  }
  if (kind.reading == kinds::Reading::png && !lumpIsValidPng_) {
    pc_.message(shownName(entry) + ": cannot read its PNG (" + pngError_ + "), nothing written");
    ++batch_.counts.skipped;
    return;
  }
  const uint32_t index = state_.currentIndex;
  const uint32_t previous = batch_.lastWriterOf(index);
  bool replaces = false;
  if (previous != Batch::kNoPicture) {
    const PictureEntry& earlier = pictureTable_[previous];
    // The same lump under the same name makes the same file again: left out.
    if (oneLump(earlier, entry) && earlier.size == entry.size) {
      ++batch_.counts.skipped;
      return;
    }
    // An archive's or a folder's entries are told by their paths.
    const SourceEntry* source = sourceOf(entry);
    const SourceEntry* earlierSource = sourceOf(earlier);
    pc_.message(*name + ": " + (source ? platform::escapeText(source->path) : shownName(entry)) + " replaces " +
                (earlierSource ? platform::escapeText(earlierSource->path) : shownName(earlier)) +
                ", written to the same file earlier in this batch");
    replaces = true;
  }
  if (index < inNamespaceFolder_.size() && inNamespaceFolder_[index] && !namespaceFoldersTold_) {
    namespaceFoldersTold_ = true;
    pc_.message(std::to_string(inNamespaceFolderCount_) + " pictures share a file name with a picture of another "
                "namespace: each is written into the folder of its namespace, as --tree writes it (the first: " +
                *name + ")");
  }
  const std::string path = options_.outputDirectory.empty() ? *name : options_.outputDirectory + "/" + *name;
  bool handed = false;
  if (kind.reading == kinds::Reading::cells) handed = writeEndScreenFile(*name, path);
  else if (options_.format == FileFormat::bmp) handed = writeBmpFile(*name, path);
  // A PNG lump is its own file: every byte and chunk kept.
  else if (kind.pngIsOwnBytes) handed = storeFile(path, lumpBytes_);
  else handed = writePngFile(*name, path);
  if (!handed) return;
  batch_.handed(index, previous, replaces);
  // A single export waits for its file; a batch hears of its files as they land.
  collectStoredFiles(!batch_.active());
  if (!batch_.active()) syncStoredFiles();
}

void Viewer::collectStoredFiles(bool waitForAll) {
  for (const platform::StoredFile& file : pc_.takeStoredFiles(waitForAll)) {
    if (!file.stored) tellFileFailure("cannot write", file.path, file.reason);
    batch_.settle(file.stored);
  }
}

void Viewer::syncStoredFiles() {
  if (!options_.sync) return;
  for (const platform::UnsyncedFolder& folder : pc_.syncStoredFiles()) {
    pc_.message(platform::MessageKind::error, "cannot flush the files written to " + platform::escapeText(folder.path) +
                                                  " to the disk: " + folder.reason + " (they may not survive a power loss)");
    batch_.syncFailed = true;
  }
}

bool Viewer::writeBmpFile(const std::string& name, const std::string& path) {
  // The picture's sizes rounded up to multiples of 4 (a flat's are 64 x 64).
  const uint32_t width = (picture_.width + 3) & ~3u;
  const uint32_t height = (picture_.height + 3) & ~3u;
  // Told at the picture's own size, as --list gives it; the file's width is rounded up.
  if (height == 0)
    pc_.message(name + ": the picture is " + std::to_string(picture_.width) + " x 0, the file holds no pixels");
  exporting::IndexedRows rows{width, height, view::kFrameWidth, pc_.frame().data()};
  if (width > view::kFrameWidth || height > view::kFrameHeight) {
    // The frame does not hold it: the rows come from the picture, at the
    // rounded size; a picture kept in rows is its own (0 where it has no pixel).
    if (!withinExportLimit(name, width, height)) return false;
    if (picture_.inRows && picture_.rowPixels.size() == size_t{picture_.width} * picture_.height) {
      rows = {picture_.width, picture_.height, picture_.width, picture_.rowPixels.data()};
    } else {
      view::rasterize(picture_, width, height, raster_, false);
      rows = {width, height, width, raster_.pixels.data()};
    }
  }
  const auto handle = createFile(path, exporting::kBmpHeadersBytes + size_t{(width + 3) & ~3u} * height);
  if (!handle) return false;
  // Rows go bottom-up, each in one write, straight out of the frame or the picture.
  DosSink sink(pc_, *handle);
  exporting::writeBmp(rows, width, height, palette_.bmp, sink);
  // Its outcome is told when the file has been stored.
  return pc_.dosClose(*handle);
}

bool Viewer::writePngFile(const std::string& name, const std::string& path) {
  const view::Picture& picture = picture_;
  if (picture.width == 0 || picture.height == 0) {
    pc_.message(name + ": picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " has no pixels, nothing written");
    ++batch_.counts.skipped;
    return false;
  }
  if (!withinExportLimit(name, picture.width, picture.height)) return false;
  exporting::PngPicture png;
  if (picture.isFlat) {
    png.rows = {picture.width, picture.height, picture.width, picture.flatPixels.data()};
  } else if (const view::Raster* canvas = composedTexture()) {
    // A texture's rows are those it was composed on.
    png.rows = {canvas->width, canvas->height, canvas->width, canvas->pixels.data()};
    png.covered = canvas->covered.data();
  } else {
    // The true picture: posts placed by the tall patch rule (the BMP keeps the screen's).
    view::rasterize(picture, picture.width, picture.height, raster_, true, view::PostRows::tall);
    png.rows = {picture.width, picture.height, picture.width, raster_.pixels.data()};
    png.covered = raster_.covered.data();
    // A raw screen and a texture have no offsets.
    if (kinds::of(pictureTable_[state_.currentIndex].kind).hasOffsets) {
      png.offsets = std::array<int32_t, 2>{picture.leftOffset, picture.topOffset};
    }
  }
  // Encoded whole first, so a refusal leaves no file begun.
  VectorSink encoded;
  encoded.bytes.swap(fileBytes_);
  encoded.bytes.clear();
  std::string error;
  const bool made = exporting::writePng(png, palette_.full, encoded, error);
  fileBytes_.swap(encoded.bytes);
  if (!made) {
    tellFileFailure("cannot write", path, error);
    ++batch_.counts.failed;
    return false;
  }
  return storeFile(path, fileBytes_);
}

// A file to write, or nothing, told and counted as failed.
std::optional<uint16_t> Viewer::createFile(const std::string& path, size_t expectedBytes) {
  if (options_.makeOutputFolder && !outputFolderMade_) {
    std::string reason;
    if (!options_.makeOutputFolder(options_.outputDirectory, reason)) {
      pc_.message(platform::MessageKind::error, reason + ": nothing written");
      ++batch_.counts.failed;
      return std::nullopt;
    }
    outputFolderMade_ = true;
  }
  if ((options_.tree || source_->namesByPath() || !inNamespaceFolder_.empty()) && !makeTreeFolder(path)) {
    ++batch_.counts.failed;
    return std::nullopt;
  }
  const auto handle = pc_.dosCreate(path, expectedBytes);
  if (!handle) {
    tellFileFailure("cannot create", path, pc_.dosLastError());
    ++batch_.counts.failed;
  }
  return handle;
}

bool Viewer::makeTreeFolder(const std::string& path) {
  const std::string folder = platform::splitPath(path).first;
  if (treeFoldersMade_.contains(folder)) return true;
  // The folders below the output folder, each made once from the outermost.
  const std::string& base = options_.outputDirectory;
  const std::string name = base.empty() ? path : path.substr(base.size() + 1);
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    const std::string level = base.empty() ? name.substr(0, slash) : base + "/" + name.substr(0, slash);
    if (treeFoldersMade_.contains(level)) continue;
    if (!pc_.dosMakeFolder(level)) {
      tellFileFailure("cannot make the folder", level, pc_.dosLastError());
      return false;
    }
    treeFoldersMade_.insert(level);
  }
  treeFoldersMade_.insert(folder);
  return true;
}

// Whether a picture of width x height may be exported; told and counted as failed when not.
bool Viewer::withinExportLimit(const std::string& name, uint32_t width, uint32_t height) {
  if (uint64_t{width} * height <= kLargestExportPixels) return true;
  pc_.message(platform::MessageKind::error, "cannot write " + name + ": the picture of " + std::to_string(width) +
                                                " x " + std::to_string(height) + " is too large to export");
  ++batch_.counts.failed;
  return false;
}

void Viewer::tellFileFailure(const std::string& verb, const std::string& path, const std::string& reason) {
  const std::string shown = platform::escapeText(path);
  if (batch_.tellFailure(verb, platform::splitPath(shown).first, reason)) {
    pc_.message(platform::MessageKind::error, verb + " " + shown + ": " + reason);
  }
}

bool Viewer::storeFile(const std::string& path, ByteSpan bytes) {
  const auto handle = createFile(path, bytes.size());
  if (!handle) return false;
  pc_.dosWrite(*handle, static_cast<uint32_t>(bytes.size()), bytes.data());
  return pc_.dosClose(*handle);
}


}  // namespace ombrelle
