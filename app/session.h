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
#include <unordered_map>
#include <vector>

#include "app/batch.h"
#include "app/names.h"
#include "app/options.h"
#include "app/palette.h"
#include "app/table.h"
#include "app/textures.h"
#include "pc/pc.h"
#include "source/source.h"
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

// The pictures of the source in the list's order, and what each stands for.
struct Table {
  std::vector<PictureEntry> pictures;
  // Beside pictures, entry for entry: where each picture lies.
  std::vector<Namespace> namespaces;
  // For an archive or a folder: the entry each picture stands for, at its position - 1.
  std::vector<SourceEntry> entries;
  // For each lump of an archive's records on one local entry, the last
  // entry of the table that stands for it.
  std::unordered_map<uint64_t, uint32_t> lastOfLump;
  // An archive's or a folder's last PLAYPAL, if it has one.
  std::optional<SourceEntry> playpal;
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
  void tellSkipped(const std::string& path, const std::string& reason, platform::MessageKind kind);
  // The entry a picture of an archive or a folder stands for; null for a WAD's.
  const SourceEntry* sourceOf(const PictureEntry& entry) const;
  // Whether two entries of the table stand for one lump: sameLump's
  // position, or an archive's records of one local entry.
  bool oneLump(const PictureEntry& a, const PictureEntry& b) const;
  // The entry whose file holds this entry's lump, when another one's does:
  // the next entry of a run that shares one lump, or the last of an
  // archive's records on one local entry, wherever the paths' order put it.
  std::optional<uint32_t> lumpWrittenBy(uint32_t index) const;
  // What the source is, in messages: "WAD", "archive" or "folder".
  std::string sourceWord() const { return std::string(source->word()); }
  // The source's path as opened, and the DOS handle of its file.
  const std::string& sourcePath() const { return source->path(); }
  uint16_t sourceHandle() const { return source->handle(); }
  // An entry's first count bytes (0: all of it), or false, told as the entry
  // skipped. size, when given, becomes the entry's size.
  bool readSourceEntry(const SourceEntry& entry, uint32_t count, std::vector<uint8_t>& out,
                       uint32_t* size = nullptr);
  // The first count bytes (0: all of it) of a lump, whatever the source: of
  // entry, an archive's or a folder's, else of the WAD's lump at position
  // through DOS. A lump's head is read no further than the lump goes, a
  // whole lump no further than the file goes (false, with none, when it
  // begins past the end). An entry that cannot be read is told as skipped:
  // false, its head empty, or what its whole read delivered.
  bool readLump(const SourceEntry* entry, uint32_t position, uint32_t size, uint32_t count,
                std::vector<uint8_t>& out);
  // The first count bytes of a picture's lump or entry, as readLump reads them.
  bool readHead(const PictureEntry& entry, uint32_t count, std::vector<uint8_t>& out) {
    return readLump(sourceOf(entry), entry.position, entry.size, count, out);
  }
  // A picture's name, whole (an archive's entry may have more than 8 bytes), and as printed.
  std::string nameBytesOf(const PictureEntry& entry) const;
  std::string shownName(const PictureEntry& entry) const { return printableName(nameBytesOf(entry)); }
  // Its namespace as --list names it.
  std::string placeWord(uint32_t index) const;

  platform::EmulatedPc& pc;
  ViewerOptions options;
  ViewerState state;
  std::unique_ptr<Source> source;
  Table table;
  Palette palette;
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
