// COLORMAP's rows, Boom's colormaps and PLAYPAL's palettes found in a
// directory and read out of their bytes.
#include "wad/colormap.h"

#include <algorithm>

#include "bytes/ascii.h"

namespace ombrelle::wad {

namespace {

bool isNamed(const LumpName& name, std::string_view text) { return sameIgnoringAsciiCase(lumpNameText(name), text); }

}  // namespace

void ColourTableFinder::look(const DirectoryEntry& entry) {
  // Markers have no bytes; C_START opens Boom's range and C_END closes it.
  if (isNamed(entry.name, "C_START")) {
    betweenMarkers_ = true;
    return;
  }
  if (isNamed(entry.name, "C_END")) {
    betweenMarkers_ = false;
    return;
  }
  // Comes after the marker tests because markers are usually empty and would be dropped here.
  if (entry.filepos >= fileSize_ || entry.size == 0) return;
  const FoundLump found{entry.filepos, entry.size};
  // Each later match overwrites the earlier one, but a lump too short for one row or palette
  // leaves the earlier one standing.
  if (isNamed(entry.name, "COLORMAP") && entry.size >= kColormapRowBytes) colormap_ = found;
  if (isNamed(entry.name, "PLAYPAL") && entry.size >= kPaletteBytes) playpal_ = found;
  if (!wanted_.empty() && isNamed(entry.name, wanted_)) {
    // Both may be set by one lump; named() prefers inRange_. Between the markers one whole row is
    // enough, elsewhere the size must be exact, as a lump there may share the name by chance.
    if (betweenMarkers_ && entry.size >= kColormapRowBytes) inRange_ = found;
    if (isColormapSize(entry.size)) anywhere_ = found;
  }
}

std::optional<ColormapRow> colormapRow(ByteSpan colormap, uint32_t level) {
  // Also keeps the copy within the bytes: 300 bytes hold one whole row, so level 0 is read and
  // level 1 gives nothing.
  if (level >= colormapRows(colormap.size())) return std::nullopt;
  ColormapRow row{};
  std::copy_n(colormap.begin() + size_t{level} * kColormapRowBytes, kColormapRowBytes, row.begin());
  return row;
}

std::optional<PaletteColours> playpalPalette(ByteSpan playpal, uint32_t n) {
  if (n >= playpalPalettes(playpal.size())) return std::nullopt;
  PaletteColours colours{};
  std::copy_n(playpal.begin() + size_t{n} * kPaletteBytes, kPaletteBytes, colours.begin());
  return colours;
}

void mapIndices(const uint8_t* in, size_t count, const ColormapRow& row, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = row[in[i]];
}

PaletteColours mappedPalette(std::span<const uint8_t, kPaletteBytes> palette, const ColormapRow& row) {
  PaletteColours colours{};
  // A colour is 3 bytes: if row[5] is 200, bytes 600 to 602 of the palette go to bytes 15 to 17.
  for (size_t i = 0; i < kColormapRowBytes; ++i) std::copy_n(palette.begin() + size_t{row[i]} * 3, 3, colours.begin() + i * 3);
  return colours;
}

}  // namespace ombrelle::wad
