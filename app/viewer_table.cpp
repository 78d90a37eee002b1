// The picture table: the WAD's directory scanned once, each lump judged by
// its directory entry and the first 256 bytes of its data alone. Lump
// names and marker ranges are not looked at, so a picture is found
// wherever it lies.
#include <algorithm>

#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr std::string_view kSearching = "Searching for graphics ";
constexpr std::string_view kMightTakeAMinute = "This might take a minute or so... ";
// The directory is read in pieces of this many entries (64 KiB), so memory
// grows with the pictures found, never with the count a header claims.
constexpr uint32_t kDirectoryChunkEntries = 4096;

}  // namespace

void Viewer::buildPictureTable() {
  const uint16_t wad = state_.wadHandle;
  std::array<uint8_t, wad::kHeaderBytes> headerBytes{};
  // The first word is read too, only to tell the user of a file that is not a WAD.
  pc_.dosSeek(wad, 0);
  pc_.dosRead(wad, wad::kHeaderBytes, headerBytes.data());
  const wad::Header header = wad::readHeader(headerBytes);

  // The whole count is used, but never more entries than the file holds.
  const uint32_t fileSize = pc_.dosSeekEnd(wad);
  const uint32_t entries = wad::entriesHeld(header, fileSize);
  const std::string prefix = "ombrelle: " + state_.wadName + ": ";
  if (fileSize < header.identification.size()) {
    // Too short to hold a first word: the zeros read in its place are not shown as one.
    pc_.message(prefix + "not a WAD (it is " + std::to_string(fileSize) + (fileSize == 1 ? " byte" : " bytes") +
                " long)");
  } else if (!header.isWad()) {
    std::string word;
    for (const uint8_t byte : header.identification)
      word += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    pc_.message(prefix + "not a WAD (it begins with \"" + word + "\", not IWAD or PWAD)");
  } else if (entries < header.numlumps) {
    pc_.message(prefix + "the directory runs past the end of the file (truncated?): " + std::to_string(entries) +
                " of " + std::to_string(header.numlumps) + " entries read");
  }

  pc_.writeString(1, 0, kSearching);
  pc_.writeString(2, 0, kMightTakeAMinute);

  wad::PlaypalFinder playpal(fileSize);
  struct ProbeSlot {
    bool used = false;
    uint32_t position = 0;
    std::array<uint8_t, wad::kProbeBytes> probe{};
  };
  std::vector<ProbeSlot> probeCache(256);  // 64 KiB, for the scan alone
  pictureTable_.clear();
  scanDirectory(wad, header.infotableofs, entries, [&](const wad::DirectoryEntry& entry) {
    playpal.look(entry);
    if (!wad::mayHoldPicture(entry, fileSize)) return;
    // Many entries may name one lump; its first bytes are read once and
    // kept, so a directory of a million names over a few lumps costs a
    // million look-ups, not a million reads.
    ProbeSlot& slot = probeCache[(entry.filepos / 4) % probeCache.size()];
    if (!slot.used || slot.position != entry.filepos) {
      pc_.dosSeek(wad, entry.filepos);
      // A probe cut short by the end of the file reads the missing bytes as
      // zero, never as the bytes of the probe before.
      probe_.fill(0);
      pc_.dosRead(wad, wad::kProbeBytes, probe_.data());
      slot.used = true;
      slot.position = entry.filepos;
      std::copy_n(probe_.data(), wad::kProbeBytes, slot.probe.begin());
    }
    const PictureKind kind = wad::judgeLump(slot.probe, entry.size);
    if (kind == PictureKind::none) return;
    PictureEntry picture;
    picture.position = entry.filepos;
    picture.size = entry.size & 0xFFFFFF;
    picture.kind = kind;
    picture.name = entry.name;
    pictureTable_.push_back(picture);
  });
  state_.pictureCount = static_cast<uint32_t>(pictureTable_.size());
  if (state_.pictureCount == 0) pc_.message(prefix + "no pictures found");
  state_.lastIndex = state_.pictureCount == 0 ? 0 : state_.pictureCount - 1;
  pictureTable_.resize(pictureTable_.size() + kZeroEntries);

  if (paletteFileMissing_) usePaletteFromWad(playpal.position());
  enterTextMode();
}

// The directory, in pieces of a bounded size, each entry handed to visit.
// Each piece is sought anew, so visit may read elsewhere in the file.
void Viewer::scanDirectory(uint16_t handle, uint32_t infotableofs, uint32_t entries,
                           const std::function<void(const wad::DirectoryEntry&)>& visit) {
  std::vector<uint8_t> chunk(size_t{std::min(entries, kDirectoryChunkEntries)} * wad::kDirectoryEntryBytes);
  for (uint32_t first = 0; first < entries; first += kDirectoryChunkEntries) {
    const uint32_t count = std::min(kDirectoryChunkEntries, entries - first);
    pc_.dosSeek(handle, infotableofs + first * static_cast<uint32_t>(wad::kDirectoryEntryBytes));
    pc_.dosRead(handle, count * static_cast<uint32_t>(wad::kDirectoryEntryBytes), chunk.data());
    for (uint32_t i = 0; i < count; ++i) {
      visit(wad::readDirectoryEntry(ByteSpan(chunk).subspan(size_t{i} * wad::kDirectoryEntryBytes)));
    }
  }
}

// Without COLOR.PAL the colours come from the WAD, once its directory is read.
void Viewer::usePaletteFromWad(std::optional<uint32_t> playpalPosition) {
  if (playpalPosition) {
    pc_.dosSeek(state_.wadHandle, *playpalPosition);
    std::array<uint8_t, wad::kPaletteBytes> colours{};
    pc_.dosRead(state_.wadHandle, wad::kPaletteBytes, colours.data());
    useEightBitPalette(colours);
    pc_.message("COLOR.PAL not found: using the WAD's PLAYPAL");
  } else if (!usePaletteOfIwad()) {
    for (size_t i = 0; i < dacPalette_.size(); ++i) dacPalette_[i] = static_cast<uint8_t>((i / 3) * 63 / 255);
    paletteSource_ = PaletteSource::greyRamp;
    pc_.message("COLOR.PAL not found and the WAD has no PLAYPAL: using a grey ramp");
  }
  derivePalettes();
}

}  // namespace ombrelle
