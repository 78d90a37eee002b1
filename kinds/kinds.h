// The kinds of picture, one row each: what the program does with a picture
// of the kind, so the program asks its row instead of naming the kind.
//
// A kind is judged in wad/ (from a lump's first bytes and its size, or an
// entry's name), decoded in view/, and described here: the word that names
// it, whether it needs --all, its size and offsets from its first bytes,
// how it is read and decoded, and what its export and thumbnail make of it.
// Pure: over bytes, the pure libraries below it and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/bytes.h"
#include "export/export.h"
#include "view/picture.h"
#include "wad/wad.h"

namespace ombrelle::kinds {

using wad::PictureKind;

// A picture's size and offsets as its first bytes give them (0 where they
// say nothing); an end screen's size is in cells.
struct Facts {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t left = 0;
  int32_t top = 0;
};

// How a picture of the kind is read before it is shown.
enum class Reading : uint8_t {
  nothing,   // no picture: the zero entries past the table's last
  window,    // a WAD's lump streams through the lump window, in pieces, to decode
  whole,     // read whole, then decode
  png,       // read whole; libpng decodes its rows where the program sends them
  cells,     // an end screen: 80 x 25 cells shown on the text page
  composed,  // a texture: made of other pictures by its recipe, its size the recipe's
};

// The size and offsets from the first bytes of a lump of size bytes (fewer
// when the lump is shorter; missing bytes read as zero).
using FactsReader = Facts (*)(ByteSpan head, uint32_t size);
// The picture of a lump of size bytes: bytes first (the first piece, or the
// whole lump), the rest from rest; palette is the one shown, at 8 bits.
using Decoder = void (*)(ByteSpan bytes, uint32_t size, view::LumpReader& rest,
                         std::span<const uint8_t, 768> palette, view::Picture& picture);

struct Kind {
  PictureKind kind = PictureKind::none;
  std::string_view word;          // as --list prints it and --kind takes it
  bool needsAll = false;          // in the table only with --all (asked for by --kind, --all is taken)
  bool anyNameWhenAsked = false;  // asked for by --kind, a lump of any name may be one
  uint32_t headBytes = 0;         // the first bytes that give its size and offsets; 0: none needed
  uint32_t sizeBytes = 0;         // of those, the ones its size needs
  FactsReader facts = nullptr;    // null for a composed kind (its recipe gives them)
  Reading reading = Reading::nothing;
  Decoder decode = nullptr;       // for Reading::window and Reading::whole
  bool tilesFromWindow = false;   // its bytes stay in the lump window, where T tiles them (a flat)
  bool pngIsOwnBytes = false;     // its PNG export is the lump's own bytes, every chunk kept
  bool hasOffsets = false;        // its offsets are shown and written into a PNG (grAb)
  bool thumbnail = false;         // a thumbnail may show it
  bool texturePatch = false;      // a texture's patch may be one
  // Its pictures use every index of the palette, so a grid sheet holding
  // them has none left for the holes of others: they have a sheet of their own.
  bool sheetOfItsOwn = false;

  bool isPicture() const { return reading != Reading::nothing; }
};

Facts patchFacts(ByteSpan head, uint32_t size);
Facts flatFacts(ByteSpan head, uint32_t size);
Facts pngFacts(ByteSpan head, uint32_t size);
Facts rawFacts(ByteSpan head, uint32_t size);
Facts textFacts(ByteSpan head, uint32_t size);
void decodePatch(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
                 view::Picture& picture);
void decodeFlat(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
                view::Picture& picture);
void decodeRaw(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
               view::Picture& picture);
// The colour tables (--all): PLAYPAL's palettes as swatches, each colour
// the index of the palette shown that is it (else the nearest); a
// colormap's rows and a table's 256 x 256 as indices.
Facts paletteFacts(ByteSpan head, uint32_t size);
Facts colormapFacts(ByteSpan head, uint32_t size);
Facts tableFacts(ByteSpan head, uint32_t size);
void decodePalette(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
                   view::Picture& picture);
void decodeColormap(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
                    view::Picture& picture);
void decodeTable(ByteSpan bytes, uint32_t size, view::LumpReader& rest, std::span<const uint8_t, 768> palette,
                 view::Picture& picture);

// One row a kind, in the order of PictureKind's values.
inline constexpr std::array<Kind, 10> kKinds{{
    {.kind = PictureKind::none, .word = "none"},
    {.kind = PictureKind::patch, .word = "patch", .headBytes = 8, .sizeBytes = 4, .facts = patchFacts,
     .reading = Reading::window, .decode = decodePatch, .hasOffsets = true, .thumbnail = true,
     .texturePatch = true},
    {.kind = PictureKind::flat, .word = "flat", .facts = flatFacts, .reading = Reading::window,
     .decode = decodeFlat, .tilesFromWindow = true, .thumbnail = true},
    {.kind = PictureKind::png, .word = "png", .needsAll = true, .headBytes = exporting::kPngFactsBytes,
     .sizeBytes = exporting::kPngSizeBytes, .facts = pngFacts, .reading = Reading::png, .pngIsOwnBytes = true,
     .hasOffsets = true, .thumbnail = true, .texturePatch = true},
    {.kind = PictureKind::raw, .word = "raw", .needsAll = true, .facts = rawFacts, .reading = Reading::whole,
     .decode = decodeRaw, .thumbnail = true},
    {.kind = PictureKind::texture, .word = "texture", .needsAll = true, .reading = Reading::composed},
    {.kind = PictureKind::text, .word = "text", .needsAll = true, .anyNameWhenAsked = true, .facts = textFacts,
     .reading = Reading::cells},
    {.kind = PictureKind::palette, .word = "palette", .needsAll = true, .facts = paletteFacts,
     .reading = Reading::whole, .decode = decodePalette, .sheetOfItsOwn = true},
    {.kind = PictureKind::colormap, .word = "colormap", .needsAll = true, .facts = colormapFacts,
     .reading = Reading::whole, .decode = decodeColormap, .sheetOfItsOwn = true},
    {.kind = PictureKind::table, .word = "table", .needsAll = true, .facts = tableFacts, .reading = Reading::whole,
     .decode = decodeTable, .sheetOfItsOwn = true},
}};

// The first bytes any kind's size needs: one read of them serves every kind.
inline constexpr uint32_t kLargestSizeBytes = [] {
  uint32_t largest = 0;
  for (const Kind& kind : kKinds) largest = kind.sizeBytes > largest ? kind.sizeBytes : largest;
  return largest;
}();

// The words, in the rows' order.
inline constexpr std::array<std::string_view, kKinds.size()> kWords = [] {
  std::array<std::string_view, kKinds.size()> words{};
  for (size_t i = 0; i < kKinds.size(); ++i) words[i] = kKinds[i].word;
  return words;
}();

// The row of a kind; a value past the rows reads as none.
inline const Kind& of(PictureKind kind) {
  const auto index = static_cast<size_t>(kind);
  return kKinds[index < kKinds.size() ? index : 0];
}

}  // namespace ombrelle::kinds
