// The light level and the palette the pictures are shown and written at:
// a row of COLORMAP (or of a Boom colormap) that every index goes through,
// and a palette of PLAYPAL. Set by --light, --colormap and --playpal, and
// stepped by the viewer's keys with --all; without them the pictures keep
// their indices and the run's palette.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/palette.h"
#include "wad/colormap.h"

namespace ombrelle {

struct Light {
  std::vector<uint8_t> colormap;    // the colormap's bytes, once read
  std::string colormapName;         // as told: "COLORMAP", or the Boom colormap's name
  std::optional<uint32_t> level;    // the row every index goes through; none: as stored
  wad::ColormapRow row{};           // that row
  std::vector<uint8_t> playpal;     // PLAYPAL's bytes, once read
  std::optional<uint32_t> palette;  // the palette of PLAYPAL in use; none: the run's
  Palette colours;                  // that palette, in the three forms
  bool colormapTried = false;       // read (or found missing) once, for the viewer's keys
  bool playpalTried = false;

  bool mapsIndices() const { return level.has_value(); }
  // Whether the pictures are shown otherwise than as stored in the run's colours.
  bool changesPictures() const { return level || palette; }
  // The colours of a palette (768 bytes) as each index shows them: through the row at a light level.
  wad::PaletteColours through(std::span<const uint8_t, wad::kPaletteBytes> given) const {
    if (level) return wad::mappedPalette(given, row);
    wad::PaletteColours same{};
    std::copy(given.begin(), given.end(), same.begin());
    return same;
  }
  // The colours the files and the screen take: the PLAYPAL palette chosen, else the run's.
  const Palette& shown(const Palette& run) const { return palette ? colours : run; }
  // What the status line adds: "  light 5 (COLORMAP)  PLAYPAL 3", empty with neither.
  std::string statusWords() const;
};

}  // namespace ombrelle
