// The picture table: the WAD's directory scanned once, each lump judged by
// its directory entry and the first 256 bytes of its data alone. Lump
// names and marker ranges are not looked at, so a picture is found
// wherever it lies.
#include <algorithm>
#include <cstring>

#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr std::string_view kSearching = "Searching for graphics ";
constexpr std::string_view kMightTakeAMinute = "This might take a minute or so... ";

uint16_t word16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t word32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A patch's first column begins right after its table of column offsets:
// 4 x width + 8, compared in 16 bits with the low half of columnofs[0].
bool looksLikePatch(const uint8_t* probe) {
  const uint16_t width = word16(probe);
  return width != 0 && static_cast<uint16_t>(4 * width + 8) == word16(probe + 8);
}

}  // namespace

void Viewer::buildPictureTable() {
  const uint16_t wad = state_.wadHandle;
  std::array<uint8_t, 8> header{};
  pc_.dosSeek(wad, 4);
  pc_.dosRead(wad, 8, header.data());
  const uint32_t numlumps = word32(header.data());
  const uint32_t infotableofs = word32(header.data() + 4);

  // The whole count is used, but never more entries than the file holds.
  const uint32_t fileSize = pc_.dosSeekEnd(wad);
  const uint32_t room = infotableofs < fileSize ? (fileSize - infotableofs) / 16 : 0;
  const uint32_t entries = std::min(numlumps, room);

  std::vector<uint8_t> directory(static_cast<size_t>(entries) * 16);
  pc_.dosSeek(wad, infotableofs);
  if (entries > 0) pc_.dosRead(wad, entries * 16, directory.data());

  pc_.writeString(1, 0, kSearching);
  pc_.writeString(2, 0, kMightTakeAMinute);

  pictureTable_.clear();
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* raw = directory.data() + static_cast<size_t>(i) * 16;
    const uint32_t filepos = word32(raw);
    const uint32_t size = word32(raw + 4);
    // Position 0 is the header, never a lump's data; a lump that starts at
    // or past the end of the file has no bytes to judge.
    if (filepos == 0 || filepos >= fileSize) continue;
    pc_.dosSeek(wad, filepos);
    // A probe cut short by the end of the file reads the missing bytes as
    // zero, never as the bytes of the probe before.
    probe_.fill(0);
    pc_.dosRead(wad, kProbeBytes, probe_.data());
    PictureKind kind = PictureKind::none;
    if (looksLikePatch(probe_.data())) kind = PictureKind::patch;
    else if ((size & 0xFFFF) == 4096) kind = PictureKind::flat;
    if (kind == PictureKind::none) continue;
    PictureEntry entry;
    entry.position = filepos;
    entry.size = size & 0xFFFFFF;
    entry.kind = kind;
    std::memcpy(entry.name.data(), raw + 8, 8);
    pictureTable_.push_back(entry);
  }
  state_.pictureCount = static_cast<uint32_t>(pictureTable_.size());
  state_.lastIndex = state_.pictureCount == 0 ? 0 : state_.pictureCount - 1;
  pictureTable_.resize(pictureTable_.size() + kZeroEntries);

  if (paletteFileMissing_) usePaletteFromWad(directory, entries, fileSize);
  enterTextMode();
}

// Without COLOR.PAL the colours come from the WAD, once its directory is read.
void Viewer::usePaletteFromWad(const std::vector<uint8_t>& directory, uint32_t entries, uint32_t fileSize) {
  // The engine takes the last PLAYPAL of the directory, as a PWAD's replaces the IWAD's.
  static constexpr uint8_t kPlaypal[8] = {'P', 'L', 'A', 'Y', 'P', 'A', 'L', 0};
  std::optional<uint32_t> position;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* entry = directory.data() + static_cast<size_t>(i) * 16;
    const uint32_t filepos = word32(entry);
    const uint32_t size = word32(entry + 4);
    if (std::equal(kPlaypal, kPlaypal + 8, entry + 8) && size >= 768 && filepos < fileSize) position = filepos;
  }
  if (position) {
    std::array<uint8_t, 768> wadColours{};
    pc_.dosSeek(state_.wadHandle, *position);
    pc_.dosRead(state_.wadHandle, 768, wadColours.data());
    // PLAYPAL holds 8-bit values; the DAC takes their top 6 bits.
    for (size_t i = 0; i < 768; ++i) dacPalette_[i] = static_cast<uint8_t>(wadColours[i] >> 2);
    pc_.message("COLOR.PAL not found: using the WAD's PLAYPAL");
  } else {
    for (size_t i = 0; i < 768; ++i) dacPalette_[i] = static_cast<uint8_t>((i / 3) * 63 / 255);
    pc_.message("COLOR.PAL not found and the WAD has no PLAYPAL: using a grey ramp");
  }
  derivePalettes();
}

}  // namespace ombrelle
