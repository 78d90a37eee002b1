// The WAD's directory and the judging of its lumps: pure functions over
// bytes, with no file access and no screen. The caller reads the bytes (the
// header, the directory, the first 256 bytes of each lump) and decides what
// to do with the answers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bytes/bytes.h"
#include "bytes/frame.h"

namespace ombrelle::wad {

inline constexpr size_t kHeaderBytes = 12;
inline constexpr size_t kDirectoryEntryBytes = 16;
inline constexpr size_t kProbeBytes = 256;
// Of a probe, the judging reads only the words at offsets 0 and 8.
inline constexpr size_t kJudgedBytes = 10;
inline constexpr size_t kPaletteBytes = 768;  // one PLAYPAL palette: 256 x red, green, blue
using ombrelle::kFlatBytes;
using ombrelle::kFlatSide;

// png and raw are found only when asked for (judgeLumpOfAll).
enum class PictureKind : uint8_t {
  none = 0,
  patch = 1,
  flat = 2,
  png = 3,
  raw = 4,
  texture = 5,
  text = 6,
  palette = 7,   // PLAYPAL: its palettes as swatches
  colormap = 8,  // COLORMAP, a Boom colormap: a row of 256 indices a light level
  table = 9,     // TRANMAP, TINTTAB, XLATAB, FOGMAP: 256 x 256 indices
};

using LumpName = std::array<uint8_t, 8>;  // NUL-filled after a shorter name, no NUL after 8

// The name's bytes up to its first zero byte.
inline std::string lumpNameText(const LumpName& name) {
  std::string text;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  return text;
}

struct Header {
  std::array<uint8_t, 4> identification{};  // "IWAD" or "PWAD" in a real WAD
  uint32_t numlumps = 0;
  uint32_t infotableofs = 0;
  bool isWad() const;
};

// One 16-byte directory entry as it stands in the file.
struct DirectoryEntry {
  uint32_t filepos = 0;
  uint32_t size = 0;
  LumpName name{};
};

Header readHeader(ByteSpan bytes);
DirectoryEntry readDirectoryEntry(ByteSpan bytes);

// The number of directory entries that the file really holds: the header's
// count, but never more than fit between infotableofs and the end of the file.
uint32_t entriesHeld(const Header& header, uint64_t fileSize);

// What a lump is, from its directory entry and the first 256 bytes at its
// position (missing bytes read as zero). A patch's first column begins right
// after its table of column offsets: 4 x width + 8, compared in 16 bits with
// the low half of columnofs[0]. Otherwise a lump whose size has 4,096 in its
// low 16 bits is a flat. Names and marker ranges are not looked at.
PictureKind judgeLump(ByteSpan probe, uint32_t size);

// The size of a raw screen: 320 x 200 palette indices, row by row.
inline constexpr uint32_t kRawScreenBytes = 64000;
// Hexen's start-up screen: 16 colours of 3 bytes (0-63), then 640 x 480
// pixels of 4 bits in four bit planes, one after the other.
inline constexpr uint32_t kPlanarPaletteBytes = 48;
inline constexpr uint32_t kPlanarScreenBytes = kPlanarPaletteBytes + kPlanarScreenWidth * kPlanarScreenHeight / 2;
// Whether a raw screen of size bytes is Hexen's, else 320 x 200 indices.
inline bool isPlanarScreen(uint32_t size) { return size == kPlanarScreenBytes; }
// The PNG file signature, which a PNG lump begins with.
inline constexpr std::array<uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// As judgeLump, and also the lumps it passes over: a lump that begins with
// the PNG signature is a png (whatever its size), and one of 64,000 bytes
// (or of Hexen's start-up screen's 153,648) that is no patch a raw screen.
PictureKind judgeLumpOfAll(ByteSpan probe, uint32_t size);

// An end screen: 80 x 25 cells of a character and an attribute.
inline constexpr uint32_t kEndScreenBytes = 4000;
// Whether the entry is an end screen (kind text, taken with --all): a lump
// of 4,000 bytes named ENDOOM, ENDTEXT, ENDSTRF or ENDBOOM (in any case),
// or of any name when anyName.
bool isEndScreen(const DirectoryEntry& entry, bool anyName);
// The colour tables the engine reads by name, shown as pictures with --all:
// PLAYPAL (at least one palette of 768 bytes) a palette, COLORMAP (at least
// one row of 256 indices) and any other lump of a Boom colormap's 8,704
// bytes that is no other picture a colormap, TRANMAP, TINTTAB, XLATAB and
// FOGMAP (at least 256 x 256 indices) a table; none for any other entry.
PictureKind colourTableKind(PictureKind judged, const DirectoryEntry& entry);
// The kind of an entry whose bytes were judged as judged, once its name is
// looked at: an end screen (isEndScreen) is text whatever its bytes say.
PictureKind judgeByName(PictureKind judged, const DirectoryEntry& entry, bool anyName);
// With --all, in a WAD, an archive or a folder alike: a colour table
// (colourTableKind) is its kind whatever its bytes say.
PictureKind judgeColourTable(PictureKind judged, const DirectoryEntry& entry);
// The kind of an entry of a flats namespace (an archive's flats/) judged as
// judged: a lump both rules take, a patch whose size has 4,096 in its low
// 16 bits, is a flat there, as the ports read it.
PictureKind judgeInFlats(PictureKind judged, uint32_t size);

// Whether the entry's lump may be probed at all: position 0 is the header,
// never a lump's data, and a lump at or past the end of the file has no bytes.
bool mayHoldPicture(const DirectoryEntry& entry, uint64_t fileSize);

// The palette lump the engine would take: the last PLAYPAL of at least 768
// bytes that starts inside the file, as a PWAD's replaces the IWAD's.
class PlaypalFinder {
 public:
  explicit PlaypalFinder(uint64_t fileSize) : fileSize_(fileSize) {}
  void look(const DirectoryEntry& entry);
  std::optional<uint32_t> position() const { return position_; }

 private:
  uint64_t fileSize_;
  std::optional<uint32_t> position_;
};

}  // namespace ombrelle::wad
