// TEXTURE1/TEXTURE2 and PNAMES lumps for the tests, in Doom's layout or
// Strife's, to put into a WAD with WadBuilder or wadOf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace ombrelle::testing {

struct PlacementOf {
  int16_t x, y;
  uint16_t patch;  // PNAMES index
};
struct TextureRecipeOf {
  std::string name;
  uint16_t width, height;
  std::vector<PlacementOf> patches;
};

// The records one after another after the table of offsets.
Bytes textureLump(const std::vector<TextureRecipeOf>& recipes, bool strife);
Bytes pnamesLump(const std::vector<std::string>& names);

}  // namespace ombrelle::testing
