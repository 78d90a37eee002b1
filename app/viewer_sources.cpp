// Archives (pk3, zip) and folder trees as sources: the table from the
// central directory or the folder's listing and the first bytes the judge
// reads of each entry; a picture read whole when it is drawn; the names,
// folders and namespaces the entries' paths give.
#include <algorithm>

#include "app/viewer.h"
#include "bytes/printable.h"

namespace ombrelle {

namespace {

// The most an entry may hold: a lump's size is kept in 24 bits.
constexpr uint64_t kLargestEntry = 0xFFFFFF;

// The archive read through its DOS handle.
class DosReader final : public archive::Reader {
 public:
  DosReader(platform::EmulatedPc& pc, uint16_t handle, uint32_t size) : pc_(pc), handle_(handle), size_(size) {}
  int64_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= size_) return 0;
    pc_.dosSeek(handle_, static_cast<uint32_t>(offset));
    return pc_.dosRead(handle_, static_cast<uint32_t>(std::min<uint64_t>(count, size_ - offset)), buffer);
  }
  uint64_t size() override { return size_; }

 private:
  platform::EmulatedPc& pc_;
  uint16_t handle_;
  uint32_t size_;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether a name of the path (between slashes or backslashes) begins with a
// dot, other than "." and "..", which are refused.
bool isHidden(std::string_view path) {
  for (size_t start = 0; start < path.size();) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.size() > 1 && part.front() == '.' && part != "..") return true;
    start = end + 1;
  }
  return false;
}

// No more pieces: an entry is read whole before it is decoded.
class NoMorePieces final : public view::LumpReader {
 public:
  ByteSpan nextPiece() override { return {}; }
};

}  // namespace

std::optional<std::string> refusedPath(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.starts_with("/")) return "an absolute path";
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = std::string_view(path).substr(start, end - start);
    if (part.empty()) return "an empty folder name in its path";
    if (part == "." || part == "..") return "a \"" + std::string(part) + "\" in its path";
    for (const char c : part) {
      if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return "a control byte in its path";
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string lumpNameOfPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  std::string name;
  for (const char c : file) name += c == '^' ? '\\' : upper(c);
  return name;
}

Namespace namespaceOfFolder(std::string_view folder) {
  std::string lower;
  for (const char c : folder) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  for (size_t i = 0; i + 1 < std::size(kNamespaceWords); ++i) {
    if (kNamespaceWords[i] == lower && i != static_cast<size_t>(Namespace::graphics)) return static_cast<Namespace>(i);
  }
  return lower == "graphics" ? Namespace::graphics : Namespace::other;
}

void Viewer::tellSkipped(const std::string& path, const std::string& reason, platform::MessageKind kind) {
  pc_.message(kind, platform::escapeText(state_.wadName) + ": " + platform::escapeText(path) + ": " + reason +
                        "; skipped");
}

std::optional<uint32_t> Viewer::buildSourceTable() {
  const std::string sourceName = platform::escapeText(state_.wadName);
  // The entries in the source's order: their paths and places in the archive.
  struct Candidate {
    std::string path;
    uint64_t index = 0;
  };
  std::vector<Candidate> candidates;
  if (sourceKind_ == SourceKind::folder) {
    for (platform::ListedFile& file : *folderListing_) {
      if (!file.refused.empty()) tellSkipped(file.path, file.refused, platform::MessageKind::warning);
      else candidates.push_back({std::move(file.path), 0});
    }
    folderListing_.reset();
  } else {
    sourceKind_ = SourceKind::archive;
    const uint32_t fileSize = pc_.dosSeekEnd(state_.wadHandle);
    archiveReader_ = std::make_unique<DosReader>(pc_, state_.wadHandle, fileSize);
    std::string reason;
    archive_ = archive::ZipArchive::open(*archiveReader_, reason);
    if (!archive_) {
      const std::string fault = "cannot read " + sourceName + ": " + reason;
      if (strict_) {
        pc_.message(platform::MessageKind::error, fault);
        startFailed_ = true;
        return std::nullopt;
      }
      pc_.message(fault);
    } else {
      const auto& entries = archive_->entries();
      for (size_t i = 0; i < entries.size(); ++i) candidates.push_back({entries[i].path, i});
    }
  }

  pc_.writeString(1, 0, kSearching);
  pc_.writeString(2, 0, kMightTakeAMinute);
  std::optional<uint32_t> playpal;
  std::vector<uint8_t> head;
  pictureTable_.clear();
  pictureNamespaces_.clear();
  sourceEntries_.clear();
  for (Candidate& candidate : candidates) {
    if (pc_.stopRequested()) throw platform::ProgramEnd{0};
    // A folder entry of an archive holds nothing; hidden files and folders
    // are left out, as a folder's are.
    if (candidate.path.ends_with("/") || candidate.path.ends_with("\\") || isHidden(candidate.path)) continue;
    const std::string given = candidate.path;
    if (const auto refused = refusedPath(candidate.path)) {
      tellSkipped(given, "refused: " + *refused, platform::MessageKind::warning);
      continue;
    }
    SourceEntry source;
    source.path = std::move(candidate.path);
    source.index = candidate.index;
    source.name = lumpNameOfPath(source.path);
    const size_t slash = source.path.rfind('/');
    if (slash != std::string::npos) source.folder = source.path.substr(0, slash);
    const std::string first = source.folder.substr(0, source.folder.find('/'));
    Namespace place = source.folder.empty() ? Namespace::graphics : namespaceOfFolder(first);
    source.place = place == Namespace::other ? first : std::string(namespaceWord(place));
    textures_.lookAtEntry(source);
    // Its size: its claim (an archive), checked when it is read whole, or the file's (a folder).
    uint32_t claimed = 0;
    if (!readSourceEntry(source, wad::kJudgedBytes, head, &claimed)) continue;
    // The last PLAYPAL gives the colours, as a PWAD's replaces the IWAD's.
    if (source.name == "PLAYPAL" && claimed >= wad::kPaletteBytes) {
      sourcePlaypal_ = source;
      playpal = 0;
    }
    head.resize(wad::kJudgedBytes, 0);
    PictureKind kind = wad::judgeLumpOfAll(head, claimed);
    // An end screen by its name (ENDOOM.lmp, ENDOOM.bin) and size, or any of 4,000 bytes under --kind=text.
    wad::DirectoryEntry asLump;
    asLump.size = claimed;
    std::copy_n(source.name.begin(), std::min(source.name.size(), asLump.name.size()), asLump.name.begin());
    if (source.name.size() <= asLump.name.size() && wad::isEndScreen(asLump, options_.anyTextLump)) {
      kind = PictureKind::text;
    }
    // In flats/ a lump that both rules take is a flat, as the ports read it.
    if (kind == PictureKind::patch && place == Namespace::flats && (claimed & 0xFFFF) == wad::kFlatBytes) {
      kind = PictureKind::flat;
    }
    if (kind == PictureKind::none) continue;
    PictureEntry picture;
    sourceEntries_.push_back(std::move(source));
    picture.position = static_cast<uint32_t>(sourceEntries_.size());
    picture.size = claimed & 0xFFFFFF;
    picture.kind = kind;
    const std::string& name = sourceEntries_.back().name;
    std::copy_n(name.begin(), std::min(name.size(), picture.name.size()), picture.name.begin());
    pictureTable_.push_back(picture);
    pictureNamespaces_.push_back(place);
  }
  // The composite textures of TEXTURE1 and TEXTURE2 at the root follow the entries.
  if (options_.composeTextures) addSourceTextures();
  state_.pictureCount = static_cast<uint32_t>(pictureTable_.size());
  if (state_.pictureCount == 0) pc_.message(sourceName + ": no pictures found");
  state_.lastIndex = state_.pictureCount == 0 ? 0 : state_.pictureCount - 1;
  pictureTable_.resize(pictureTable_.size() + kZeroEntries);
  pictureNamespaces_.resize(pictureTable_.size(), Namespace::graphics);
  return playpal;
}

const SourceEntry* Viewer::sourceOf(const PictureEntry& entry) const {
  // A texture's position is the index of its recipe.
  if (sourceKind_ == SourceKind::wad || entry.kind == PictureKind::texture || entry.position == 0 ||
      entry.position > sourceEntries_.size()) {
    return nullptr;
  }
  return &sourceEntries_[entry.position - 1];
}

bool Viewer::readSourceEntry(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out, uint32_t* size) {
  std::string reason;
  out.clear();
  if (sourceKind_ == SourceKind::archive) {
    const archive::Entry& stored = archive_->entries()[entry.index];
    bool damaged = true;
    reason = archive_->refusal(stored, kLargestEntry, damaged);
    if (!reason.empty()) {
      // Too large for a picture is no damage: said only with --verbose.
      tellSkipped(entry.path, reason, damaged ? platform::MessageKind::warning : platform::MessageKind::info);
      return false;
    }
    if (size != nullptr) *size = static_cast<uint32_t>(stored.size);
    const bool read = count == 0 ? archive_->readWhole(stored, out, reason) : archive_->readHead(stored, count, out, reason);
    if (!read) tellSkipped(entry.path, reason, platform::MessageKind::warning);
    return read;
  }
  const auto handle = pc_.dosOpen(state_.wadName + "/" + entry.path);
  if (!handle) {
    tellSkipped(entry.path, "cannot open it: " + pc_.dosLastError(), platform::MessageKind::warning);
    return false;
  }
  const uint32_t length = pc_.dosSeekEnd(*handle);
  bool read = length <= kLargestEntry;
  if (!read) {
    tellSkipped(entry.path, "it is " + std::to_string(length) + " bytes long, more than a lump may hold",
                platform::MessageKind::info);
  } else {
    if (size != nullptr) *size = length;
    out.resize(count == 0 ? length : std::min(count, length));
    pc_.dosSeek(*handle, 0);
    out.resize(pc_.dosRead(*handle, static_cast<uint32_t>(out.size()), out.data()));
  }
  pc_.dosClose(*handle);
  return read;
}

bool Viewer::decodeSourcePicture(const PictureEntry& entry) {
  const SourceEntry* source = sourceOf(entry);
  entryUnread_ = source == nullptr || !readSourceEntry(*source, 0, lumpBytes_);
  if (entryUnread_) {
    lumpBytes_.clear();
    lumpDelivered_ = 0;
    lumpIsValidPng_ = false;
    picture_.clear();
    return true;
  }
  lumpDelivered_ = static_cast<uint32_t>(lumpBytes_.size());
  if (entry.kind == PictureKind::png || entry.kind == PictureKind::raw) {
    return decodeLumpBytes(entry);
  } else if (entry.kind == PictureKind::flat) {
    // The flat's bytes stand in the lump window, where T tiles them from.
    std::fill_n(lumpWindow_.begin(), wad::kFlatBytes, 0);
    std::copy_n(lumpBytes_.begin(), std::min<size_t>(lumpBytes_.size(), wad::kFlatBytes), lumpWindow_.begin());
    view::decodeFlat(ByteSpan(lumpWindow_.data(), wad::kFlatBytes), picture_);
  } else {
    NoMorePieces none;
    view::decodePatch(lumpBytes_, none, picture_);
  }
  return true;
}

std::string Viewer::sourceWord() const {
  return sourceKind_ == SourceKind::archive ? "archive" : sourceKind_ == SourceKind::folder ? "folder" : "WAD";
}

std::string Viewer::nameBytesOf(const PictureEntry& entry) const {
  if (const SourceEntry* source = sourceOf(entry)) return source->name;
  return lumpNameText(entry.name);
}

std::string Viewer::placeWord(uint32_t index) const {
  if (const SourceEntry* source = sourceOf(pictureTable_[index])) return source->place;
  return std::string(namespaceWord(pictureNamespaces_[index]));
}

}  // namespace ombrelle
