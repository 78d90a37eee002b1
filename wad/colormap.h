// The engine's colour tables: COLORMAP's light levels (rows of 256 palette
// indices, 0 the brightest, 32 the invulnerability map), Boom's colormaps
// between C_START and C_END, and PLAYPAL's 14 palettes (pain, pick-ups, the
// radiation suit). Pure: the caller reads the directory and the lumps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "bytes/bytes.h"
#include "wad/wad.h"

namespace ombrelle::wad {

inline constexpr uint32_t kColormapRowBytes = 256;
inline constexpr uint32_t kLightLevels = 32;                 // rows 0-31: the sector's light, brightest first
inline constexpr uint32_t kInvulnerabilityRow = 32;         // the invulnerability sphere's greys
inline constexpr uint32_t kColormapBytes = 34 * kColormapRowBytes;  // 8,704: Doom's and Boom's
inline constexpr uint32_t kPlaypalCount = 14;               // palettes of PLAYPAL the engine uses

using ColormapRow = std::array<uint8_t, kColormapRowBytes>;
using PaletteColours = std::array<uint8_t, kPaletteBytes>;

// A lump found in a directory: where it starts and how long it is.
struct FoundLump {
  uint32_t filepos = 0;
  uint32_t size = 0;
};

// The colour tables of a WAD's directory, looked at entry by entry in its
// order: the last COLORMAP and PLAYPAL (as a PWAD's replace the IWAD's),
// and the Boom colormap of a name: the last lump of it between C_START and
// C_END, else the last of 8,704 bytes anywhere. Lumps starting at or past
// the end of the file are passed over.
class ColourTableFinder {
 public:
  ColourTableFinder(uint64_t fileSize, std::string colormapName = {})
      : fileSize_(fileSize), wanted_(std::move(colormapName)) {}
  // The COLORMAP, PLAYPAL and colormap named as the engine would take them.
  void look(const DirectoryEntry& entry);
  std::optional<FoundLump> colormap() const { return colormap_; }
  std::optional<FoundLump> playpal() const { return playpal_; }
  // The colormap named, when a name was given.
  std::optional<FoundLump> named() const { return inRange_ ? inRange_ : anywhere_; }

 private:
  uint64_t fileSize_;
  std::string wanted_;  // compared without case; empty for none
  bool betweenMarkers_ = false;
  std::optional<FoundLump> colormap_;
  std::optional<FoundLump> playpal_;
  std::optional<FoundLump> inRange_;
  std::optional<FoundLump> anywhere_;
};

// Whether a Boom colormap may be the entry of that name and size outside
// C_START..C_END (and an archive's colormaps/ folder): 8,704 bytes.
inline bool isColormapSize(uint32_t size) { return size == kColormapBytes; }

// The rows a colormap of size bytes holds whole.
inline uint32_t colormapRows(size_t size) { return static_cast<uint32_t>(size / kColormapRowBytes); }
// Row level of a colormap's bytes; nothing when the bytes do not hold it whole.
std::optional<ColormapRow> colormapRow(ByteSpan colormap, uint32_t level);
// The palettes PLAYPAL's bytes hold whole.
inline uint32_t playpalPalettes(size_t size) { return static_cast<uint32_t>(size / kPaletteBytes); }
// Palette n of PLAYPAL's bytes; nothing when they do not hold it whole.
std::optional<PaletteColours> playpalPalette(ByteSpan playpal, uint32_t n);

// count indices mapped through a row: out[i] = row[in[i]] (in and out may be one).
void mapIndices(const uint8_t* in, size_t count, const ColormapRow& row, uint8_t* out);
// The colours each index shows once mapped: colour i is palette's colour row[i].
PaletteColours mappedPalette(std::span<const uint8_t, kPaletteBytes> palette, const ColormapRow& row);

}  // namespace ombrelle::wad
