// The WAD's header and directory entries, and the judging of lumps.
#include "wad/wad.h"

#include <algorithm>
#include <cstring>

#include "bytes/ascii.h"

namespace ombrelle::wad {

bool Header::isWad() const {
  static constexpr std::array<uint8_t, 4> kIwad{'I', 'W', 'A', 'D'};
  static constexpr std::array<uint8_t, 4> kPwad{'P', 'W', 'A', 'D'};
  return identification == kIwad || identification == kPwad;
}

Header readHeader(ByteSpan bytes) {
  Header header;
  for (size_t i = 0; i < header.identification.size(); ++i) header.identification[i] = byteAt(bytes, i);
  header.numlumps = le32(bytes, 4);
  header.infotableofs = le32(bytes, 8);
  return header;
}

DirectoryEntry readDirectoryEntry(ByteSpan bytes) {
  DirectoryEntry entry;
  entry.filepos = le32(bytes, 0);
  entry.size = le32(bytes, 4);
  for (size_t i = 0; i < entry.name.size(); ++i) entry.name[i] = byteAt(bytes, 8 + i);
  return entry;
}

uint32_t entriesHeld(const Header& header, uint64_t fileSize) {
  // A table starting at or past the end has no room, and the test keeps the unsigned subtraction
  // from wrapping. In a file of 100 bytes with the table at 60, 40 / 16 gives 2 whole entries.
  const uint64_t room = header.infotableofs < fileSize ? (fileSize - header.infotableofs) / kDirectoryEntryBytes : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(header.numlumps, room));
}

PictureKind judgeLump(ByteSpan probe, uint32_t size) {
  const uint16_t width = le16(probe, 0);
  // A width of 64 asks for 4 x 64 + 8 = 264 at offset 8. The cast drops what 16 bits cannot hold:
  // 20,000 gives 80,008, compared as 14,472. This test comes first, so a lump that passes both is
  // a patch.
  if (width != 0 && static_cast<uint16_t>(4 * width + 8) == le16(probe, 8)) return PictureKind::patch;
  // Only the low half counts, so 4,096 and 69,632 (65,536 + 4,096) are both flats.
  if ((size & 0xFFFF) == kFlatBytes) return PictureKind::flat;
  return PictureKind::none;
}

PictureKind judgeLumpOfAll(ByteSpan probe, uint32_t size) {
  // A lump shorter than the signature is no png, whatever the probe holds.
  bool png = size >= kPngSignature.size();
  for (size_t i = 0; i < kPngSignature.size(); ++i) png = png && byteAt(probe, i) == kPngSignature[i];
  if (png) return PictureKind::png;
  const PictureKind kind = judgeLump(probe, size);
  // The size is asked only after the patch and flat rules have both failed, so a patch of 64,000
  // bytes stays a patch.
  if (kind == PictureKind::none && (size == kRawScreenBytes || size == kPlanarScreenBytes)) return PictureKind::raw;
  return kind;
}

bool isEndScreen(const DirectoryEntry& entry, bool anyName) {
  if (entry.size != kEndScreenBytes) return false;
  if (anyName) return true;
  LumpName upper{};
  for (size_t i = 0; i < upper.size(); ++i) upper[i] = asciiUpper(entry.name[i]);
  static constexpr LumpName kNames[] = {{'E', 'N', 'D', 'O', 'O', 'M', 0, 0},
                                         {'E', 'N', 'D', 'T', 'E', 'X', 'T', 0},
                                         {'E', 'N', 'D', 'S', 'T', 'R', 'F', 0},
                                         {'E', 'N', 'D', 'B', 'O', 'O', 'M', 0}};
  // All eight bytes are compared, the zeros that fill a shorter name included.
  for (const LumpName& name : kNames)
    if (upper == name) return true;
  return false;
}

// Names are tried before the bare size, and a name whose lump is too small falls through to the
// size rule. That last rule needs judged to be none, so a patch or flat of 8,704 bytes keeps its
// kind.
PictureKind colourTableKind(PictureKind judged, const DirectoryEntry& entry) {
  const std::string name = asciiUpper(lumpNameText(entry.name));
  if (name == "PLAYPAL" && entry.size >= kPaletteBytes) return PictureKind::palette;
  if (name == "COLORMAP" && entry.size >= 256) return PictureKind::colormap;
  if ((name == "TRANMAP" || name == "TINTTAB" || name == "XLATAB" || name == "FOGMAP") && entry.size >= 65536) {
    return PictureKind::table;
  }
  // A Boom colormap's name is the mod's own: its size tells it, where its bytes tell nothing else.
  if (judged == PictureKind::none && entry.size == 34 * 256) return PictureKind::colormap;
  return PictureKind::none;
}

PictureKind judgeByName(PictureKind judged, const DirectoryEntry& entry, bool anyName) {
  return isEndScreen(entry, anyName) ? PictureKind::text : judged;
}

PictureKind judgeColourTable(PictureKind judged, const DirectoryEntry& entry) {
  const PictureKind table = colourTableKind(judged, entry);
  return table != PictureKind::none ? table : judged;
}

PictureKind judgeInFlats(PictureKind judged, uint32_t size) {
  // Undoes the patch-first order of judgeLump for this namespace alone; other kinds pass through
  // unchanged.
  return judged == PictureKind::patch && (size & 0xFFFF) == kFlatBytes ? PictureKind::flat : judged;
}

bool mayHoldPicture(const DirectoryEntry& entry, uint64_t fileSize) {
  return entry.filepos != 0 && entry.filepos < fileSize;
}

void PlaypalFinder::look(const DirectoryEntry& entry) {
  static constexpr LumpName kPlaypal{'P', 'L', 'A', 'Y', 'P', 'A', 'L', 0};
  // Each match replaces the one before, so entries must be looked at in directory order for the
  // last to win. The name is matched in upper case only, and position stays empty until one
  // matches.
  if (entry.name == kPlaypal && entry.size >= kPaletteBytes && entry.filepos < fileSize_) position_ = entry.filepos;
}

}  // namespace ombrelle::wad
