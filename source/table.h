// The table of a source's pictures in the list's order, what each stands
// for, and the reads every part of a run makes of a picture's lump or entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kinds/kinds.h"
#include "pc/pc.h"
#include "source/source.h"
#include "wad/wad.h"

namespace ombrelle {

using wad::PictureKind;

// A picture of the table: the reference of what it stands for (resolved by
// the table: Table::lumpOffsetOf, sourceOf, recipeOf), the low 24 bits of
// its size, its kind and its 8-byte name (no NUL after a name of 8 characters).
struct PictureEntry {
  uint32_t ref = 0;
  uint32_t size : 24 = 0;
  PictureKind kind : 8 = PictureKind::none;
  wad::LumpName name{};
};
static_assert(sizeof(PictureEntry) == 16);

// Whether two pictures of a WAD stand for one lump: one reference, and
// neither or both composed (a texture's reference is its recipe, never a lump).
inline bool sameLump(const PictureEntry& a, const PictureEntry& b) {
  const auto composed = [](const PictureEntry& entry) {
    return kinds::of(entry.kind).reading == kinds::Reading::composed;
  };
  return a.ref == b.ref && composed(a) == composed(b);
}
// The start-up's words while the table is built.
inline constexpr std::string_view kSearching = "Searching for graphics ";
inline constexpr std::string_view kMightTakeAMinute = "This might take a minute or so... ";

// Entries past the last picture read as these; the list shows up to 15 of
// them and export all compares the last picture with the first.
inline constexpr size_t kZeroEntries = 20;

// The pictures of the source in the list's order, and what each stands for.
struct Table {
  std::vector<PictureEntry> pictures;
  // Beside pictures, entry for entry: where each picture lies.
  std::vector<Namespace> namespaces;
  // For an archive or a folder: the entries the pictures stand for, each at its reference.
  std::vector<SourceEntry> entries;
  // For each lump of an archive's records on one local entry, the last
  // entry of the table that stands for it.
  std::unordered_map<uint64_t, uint32_t> lastOfLump;
  // An archive's or a folder's last PLAYPAL, if it has one.
  std::optional<SourceEntry> playpal;
  // An archive's or a folder's colour tables, in its order: each COLORMAP,
  // each entry of colormaps/, each entry of a Boom colormap's 8,704 bytes.
  std::vector<SourceEntry> colourTables;
  // The whole names of the textures TEXTURES names with more than 8
  // bytes, by their recipes (upper case, as the engines take them).
  std::unordered_map<uint32_t, std::string> longTextureNames;

  // The entry a picture of an archive or a folder stands for; null for a
  // WAD's, a texture or an entry past the last picture.
  const SourceEntry* sourceOf(const PictureEntry& entry) const {
    // A WAD has no entries beside the table; a texture's reference is its recipe.
    if (entry.ref >= entries.size()) return nullptr;
    const kinds::Kind& kind = kinds::of(entry.kind);
    if (!kind.isPicture() || kind.reading == kinds::Reading::composed) return nullptr;
    return &entries[entry.ref];
  }
  // Where the lump of a WAD's picture begins in its file.
  static uint32_t lumpOffsetOf(const PictureEntry& entry) { return entry.ref; }
  // The index in the textures' recipes of a texture composed.
  static uint32_t recipeOf(const PictureEntry& entry) { return entry.ref; }
  // Whether two entries of the table stand for one lump: sameLump's, or an
  // archive's records of one local entry.
  bool oneLump(const PictureEntry& a, const PictureEntry& b) const;
  // The entry whose file holds this entry's lump, when another one's does:
  // the next entry of a run that shares one lump, or the last of an
  // archive's records on one local entry, wherever the paths' order put it.
  std::optional<uint32_t> lumpWrittenBy(uint32_t index) const;
  // A picture's name, whole (an archive's entry may have more than 8 bytes).
  std::string nameBytesOf(const PictureEntry& entry) const;
  // The namespace of the picture at index as --list names it.
  std::string placeWord(uint32_t index) const;
  // Notes, for each lump of an archive's records on one local entry, the
  // last of the first count pictures that stands for it.
  void noteLastOfLumps(uint32_t count);
  // Keeps, of the first count pictures, those keep takes, in their order,
  // their namespaces beside them and the zero entries after them; returns
  // how many are kept. What the kept pictures stand for is unchanged.
  uint32_t keepOnly(uint32_t count, const std::function<bool(uint32_t)>& keep);
};

// An entry's words: "mod.pk3: sprites/A.png: REASON; skipped".
void tellSkipped(platform::EmulatedPc& pc, const Source& source, const std::string& path, const std::string& reason,
                 platform::MessageKind kind);
// An entry's first count bytes (0: all of it), or false, told as the entry
// skipped. size, when given, becomes the entry's size.
bool readSourceEntry(platform::EmulatedPc& pc, Source& source, const SourceEntry& entry, uint32_t count,
                     std::vector<uint8_t>& out, uint32_t* size = nullptr);
// The first count bytes (0: all of it) of a lump, whatever the source: of
// entry, an archive's or a folder's, else of the WAD's lump at offset
// through DOS. A lump's head is read no further than the lump goes, a
// whole lump no further than the file goes (false, with none, when it
// begins past the end). An entry that cannot be read is told as skipped:
// false, its head empty, or what its whole read delivered.
bool readLump(platform::EmulatedPc& pc, Source& source, const SourceEntry* entry, uint32_t offset, uint32_t size,
              uint32_t count, std::vector<uint8_t>& out);

// The directory of the WAD open as handle, in pieces of a bounded size,
// each piece handed to visit. Each piece is sought anew, so visit may read
// elsewhere in the file. A stop asked for by a signal ends the run between
// two pieces, as the next key wait would.
void scanDirectory(platform::EmulatedPc& pc, uint16_t handle, uint32_t infotableofs, uint32_t entries,
                   const std::function<void(std::span<const wad::DirectoryEntry>)>& visit);

}  // namespace ombrelle
