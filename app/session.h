// What the parts of a run share: the emulated PC it runs on, its options,
// the source opened and the table of its pictures, the palette, the picture
// decoded last, the batch's counts and the textures' recipes. The viewer
// owns one; the parts that browse, draw, export, list and make thumbnails
// read and change it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/light.h"
#include "app/names.h"
#include "app/options.h"
#include "app/palette.h"
#include "app/textures.h"
#include "pc/pc.h"
#include "source/source.h"
#include "source/table.h"
#include "view/picture.h"

namespace ombrelle {

struct ViewerState {
  uint16_t paletteHandle = 0;
  uint32_t pictureCount = 0;
  uint32_t lastIndex = 0;  // pictureCount - 1; 0 for an empty table
  uint32_t currentIndex = 0;
  bool graphicsView = false;
  bool isFlat = false;
  bool windowedLump = false;
  uint32_t lumpRemaining = 0;
};

// The current picture as the last drawing read and decoded it.
struct Decoded {
  view::Picture picture;
  // A PNG lump or a raw screen, read whole; whether it was a PNG that decoded, and why not.
  std::vector<uint8_t> lumpBytes;
  bool lumpIsValidPng = false;
  std::string pngError;
  bool entryUnread = false;    // the last picture's entry could not be read (told)
  uint32_t lumpDelivered = 0;  // bytes the last drawing read of its lump
};

class Session {
 public:
  Session(platform::EmulatedPc& pc, ViewerOptions options);

  // An entry's words: "mod.pk3: sprites/A.png: REASON; skipped".
  void tellSkipped(const std::string& path, const std::string& reason, platform::MessageKind kind) {
    ombrelle::tellSkipped(pc, *source, path, reason, kind);
  }
  // What the table resolves of its pictures (source/table.h).
  const SourceEntry* sourceOf(const PictureEntry& entry) const { return table.sourceOf(entry); }
  bool oneLump(const PictureEntry& a, const PictureEntry& b) const { return table.oneLump(a, b); }
  std::optional<uint32_t> lumpWrittenBy(uint32_t index) const { return table.lumpWrittenBy(index); }
  // What the source is, in messages: "WAD", "archive" or "folder".
  std::string sourceWord() const { return std::string(source->word()); }
  // The source's path as opened, and the DOS handle of its file.
  const std::string& sourcePath() const { return source->path(); }
  uint16_t sourceHandle() const { return source->handle(); }
  // The reads of the source's entries and lumps (source/table.h).
  bool readSourceEntry(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out,
                       uint32_t* size = nullptr) {
    return ombrelle::readSourceEntry(pc, *source, entry, count, out, size);
  }
  bool readLump(const SourceEntry* entry, uint32_t offset, uint32_t size, uint32_t count, std::vector<uint8_t>& out) {
    return ombrelle::readLump(pc, *source, entry, offset, size, count, out);
  }
  // The first count bytes of a picture's lump or entry, as readLump reads them.
  bool readHead(const PictureEntry& entry, uint32_t count, std::vector<uint8_t>& out) {
    return readLump(sourceOf(entry), Table::lumpOffsetOf(entry), entry.size, count, out);
  }
  // A picture's name, whole (an archive's entry may have more than 8 bytes), and as printed.
  std::string nameBytesOf(const PictureEntry& entry) const { return table.nameBytesOf(entry); }
  std::string shownName(const PictureEntry& entry) const { return printableName(nameBytesOf(entry)); }
  // Its namespace as --list names it.
  std::string placeWord(uint32_t index) const { return table.placeWord(index); }

  platform::EmulatedPc& pc;
  ViewerOptions options;
  ViewerState state;
  std::unique_ptr<Source> source;
  Table table;
  Palette palette;
  // The light level and the PLAYPAL palette the pictures are shown and written at.
  Light light;
  Decoded decoded;
  Batch batch;
  Textures textures;
  // A batch or the listing: what cannot serve it is an error that ends it.
  bool strict = false;
  bool startFailed = false;
  // What was told of a source that cannot be opened or read, for --desktop's screen.
  std::string openFault;
};

}  // namespace ombrelle
