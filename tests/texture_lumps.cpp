/*
 * Builds texture and patch-name lumps by growing a zero-filled buffer first and then writing names
 * and numbers in place, so bytes left unwritten stay 0.
 */
#include "texture_lumps.h"

namespace ombrelle::testing {

namespace {

// Needs the 8 bytes at `at` to exist and be zero: a longer name is cut, a shorter one keeps zeros
// after it.
void putName(Bytes& bytes, size_t at, const std::string& name) {
  for (size_t i = 0; i < 8 && i < name.size(); ++i) bytes[at + i] = static_cast<uint8_t>(name[i]);
}

}  // namespace

Bytes textureLump(const std::vector<TextureRecipeOf>& recipes, bool strife) {
  Bytes lump(4 + 4 * recipes.size());
  put32(lump, 0, static_cast<uint32_t>(recipes.size()));
  const size_t header = strife ? 18 : 22, patch = strife ? 6 : 10;
  for (size_t i = 0; i < recipes.size(); ++i) {
    const TextureRecipeOf& recipe = recipes[i];
    const size_t at = lump.size();
    // Two Doom recipes of one patch each get offsets 12 and 12 + 22 + 10 = 44.
    put32(lump, 4 + 4 * i, static_cast<uint32_t>(at));
    lump.resize(at + header + patch * recipe.patches.size());
    putName(lump, at, recipe.name);
    put16(lump, at + 12, recipe.width);
    put16(lump, at + 14, recipe.height);
    // The count takes the header's last two bytes: at 20 for Doom, 16 for Strife.
    put16(lump, at + header - 2, static_cast<uint32_t>(recipe.patches.size()));
    for (size_t k = 0; k < recipe.patches.size(); ++k) {
      const size_t p = at + header + patch * k;
      // Negative origins go in as two's complement, -1 as 65535.
      put16(lump, p, static_cast<uint16_t>(recipe.patches[k].x));
      put16(lump, p + 2, static_cast<uint16_t>(recipe.patches[k].y));
      put16(lump, p + 4, recipe.patches[k].patch);
      // stepdir 1 and colormap 0, as Doom's lumps have them.
      if (!strife) put16(lump, p + 6, 1);
    }
  }
  return lump;
}

Bytes pnamesLump(const std::vector<std::string>& names) {
  Bytes lump(4 + 8 * names.size());
  put32(lump, 0, static_cast<uint32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) putName(lump, 4 + 8 * i, names[i]);
  return lump;
}

}  // namespace ombrelle::testing
