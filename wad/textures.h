// The recipes of composite textures: TEXTURE1 and TEXTURE2 (each texture's
// size and the patches placed on it) and PNAMES (the patches' names). Pure
// functions over a lump's bytes, every bound checked, so an archive's or a
// folder's entries serve as a WAD's lumps.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes/bytes.h"
#include "wad/wad.h"

namespace ombrelle::wad {

// Doom's record: name, masked, width, height, columndirectory, patchcount,
// then 10-byte patches (originx, originy, patch, stepdir, colormap).
// Strife's has no columndirectory and 6-byte patches (originx, originy, patch).
enum class RecipeLayout : uint8_t { doom, strife };
inline constexpr size_t kDoomRecipeHeaderBytes = 22;
inline constexpr size_t kDoomPatchBytes = 10;
inline constexpr size_t kStrifeRecipeHeaderBytes = 18;
inline constexpr size_t kStrifePatchBytes = 6;

// One patch of a recipe: PNAMES index, placed with its top left at origin.
struct PatchPlacement {
  int16_t originX = 0;
  int16_t originY = 0;
  uint16_t patch = 0;
};

struct TextureRecipe {
  LumpName name{};
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<PatchPlacement> patches;  // in drawing order, later over earlier
  uint16_t patchesClaimed = 0;          // its patchcount; more than patches.size() when cut short
  uint32_t bytes = 0;                   // the bytes of the record the lump holds
  bool cutShort() const { return patches.size() < patchesClaimed; }
};

struct TextureLump {
  RecipeLayout layout = RecipeLayout::doom;
  uint32_t texturesClaimed = 0;  // its count, as the lump claims it
  // The records read, in the lump's order; a record cut short by the end of
  // the lump keeps the patches it holds whole.
  std::vector<TextureRecipe> recipes;
  // Records left out: their offset lies outside the lump, or the header
  // they begin does not fit in it (by their place in the lump's table).
  std::vector<uint32_t> leftOut;
};

// A TEXTURE1 or TEXTURE2 lump. The layout is told by the sizes of its
// records: the one in which more records end where the next begins (the
// records of a lump lie one after another; Doom's records read as Strife's
// are all 18 bytes, and fit), else the one in which every record ends
// within the lump, else Doom's. The count is never taken beyond the offsets
// the lump holds.
TextureLump readTextureLump(ByteSpan lump);

// PNAMES: a count, then 8-byte names; as many names as the lump holds
// whole when it is shorter than its count claims.
struct PatchNames {
  uint32_t claimed = 0;
  std::vector<LumpName> names;
};
PatchNames readPatchNames(ByteSpan lump);

// A lump name in upper case up to its first zero byte, as a number: equal
// for names the engine takes as one (names are compared without case).
uint64_t lumpNameKey(const LumpName& name);

}  // namespace ombrelle::wad
