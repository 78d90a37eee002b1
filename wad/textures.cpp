// TEXTURE1, TEXTURE2 and PNAMES read from their bytes.
#include "wad/textures.h"

#include <algorithm>

#include "bytes/ascii.h"

namespace ombrelle::wad {

namespace {

struct LayoutSizes {
  size_t header;
  size_t patch;
  size_t patchCountAt;
};

constexpr LayoutSizes sizesOf(RecipeLayout layout) {
  // The patch count is the last two bytes of either header: 22 - 2 = 20 for Doom, 18 - 2 = 16 for
  // Strife.
  return layout == RecipeLayout::doom ? LayoutSizes{kDoomRecipeHeaderBytes, kDoomPatchBytes, 20}
                                      : LayoutSizes{kStrifeRecipeHeaderBytes, kStrifePatchBytes, 16};
}

// The offsets of the records, as many as the lump holds of those it claims.
std::vector<uint32_t> recordOffsets(ByteSpan lump, uint32_t claimed) {
  // The first four bytes are the count itself. A lump shorter than that is handled apart, as the
  // unsigned subtraction would wrap; one of 14 bytes holds (14 - 4) / 4 = 2 offsets.
  const uint64_t held = lump.size() < 4 ? 0 : (lump.size() - 4) / 4;
  std::vector<uint32_t> offsets(std::min<uint64_t>(claimed, held));
  for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = le32(lump, 4 + 4 * i);
  return offsets;
}

// How a layout reads the records: whether every one ends within the lump,
// and how many end where the next one (or the lump) begins.
struct LayoutFit {
  bool allEndWithin = true;
  size_t endsMeetingNext = 0;
};

LayoutFit fitOf(ByteSpan lump, const std::vector<uint32_t>& offsets, RecipeLayout layout) {
  const LayoutSizes sizes = sizesOf(layout);
  LayoutFit fit;
  std::vector<uint32_t> starts(offsets);
  // The table may list records in any order or share one between textures. Sorted and without
  // repeats, each start is followed by the next different one, which is what an end is compared
  // with.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint64_t start = starts[i];
    // Worked in 64 bits, so a huge offset cannot wrap back into the lump. A Doom record at 100
    // with 2 patches ends at 100 + 22 + 20 = 142.
    const uint64_t end = start + sizes.header + sizes.patch * le16(lump, start + sizes.patchCountAt);
    if (start + sizes.header > lump.size() || end > lump.size()) {
      fit.allEndWithin = false;
      continue;
    }
    const uint64_t next = i + 1 < starts.size() ? starts[i + 1] : lump.size();
    if (end == next) ++fit.endsMeetingNext;
  }
  return fit;
}

RecipeLayout layoutOf(ByteSpan lump, const std::vector<uint32_t>& offsets) {
  const LayoutFit doom = fitOf(lump, offsets, RecipeLayout::doom);
  const LayoutFit strife = fitOf(lump, offsets, RecipeLayout::strife);
  if (doom.endsMeetingNext != strife.endsMeetingNext) {
    return doom.endsMeetingNext > strife.endsMeetingNext ? RecipeLayout::doom : RecipeLayout::strife;
  }
  // On a tie, as with an empty table, Strife is taken only when its records all fit and Doom's do
  // not.
  return strife.allEndWithin && !doom.allEndWithin ? RecipeLayout::strife : RecipeLayout::doom;
}

}  // namespace

TextureLump readTextureLump(ByteSpan lump) {
  TextureLump read;
  read.texturesClaimed = le32(lump, 0);
  const std::vector<uint32_t> offsets = recordOffsets(lump, read.texturesClaimed);
  read.layout = layoutOf(lump, offsets);
  const LayoutSizes sizes = sizesOf(read.layout);
  for (uint32_t i = 0; i < offsets.size(); ++i) {
    const uint64_t start = offsets[i];
    if (start + sizes.header > lump.size()) {
      // The place in the table is kept because recipes closes up over the gap: after a record left
      // out, a recipe's index is no longer its texture's number.
      read.leftOut.push_back(i);
      continue;
    }
    const ByteSpan record = lump.subspan(start);
    TextureRecipe recipe;
    for (size_t k = 0; k < recipe.name.size(); ++k) recipe.name[k] = record[k];
    recipe.width = le16(record, 12);
    recipe.height = le16(record, 14);
    recipe.patchesClaimed = le16(record, sizes.patchCountAt);
    // The record's span runs to the end of the lump, so only that end cuts the patches short. The
    // header was found to fit above, which keeps the subtraction from wrapping.
    const size_t held = std::min<size_t>(recipe.patchesClaimed, (record.size() - sizes.header) / sizes.patch);
    recipe.patches.resize(held);
    for (size_t k = 0; k < held; ++k) {
      const size_t at = sizes.header + k * sizes.patch;
      // Origins are signed, as a patch may begin left of or above the texture: 0xFFF8 is -8.
      recipe.patches[k] = {static_cast<int16_t>(le16(record, at)), static_cast<int16_t>(le16(record, at + 2)),
                           le16(record, at + 4)};
    }
    recipe.bytes = static_cast<uint32_t>(sizes.header + held * sizes.patch);
    read.recipes.push_back(std::move(recipe));
  }
  return read;
}

PatchNames readPatchNames(ByteSpan lump) {
  PatchNames read;
  read.claimed = le32(lump, 0);
  const uint64_t held = lump.size() < 4 ? 0 : (lump.size() - 4) / 8;
  read.names.resize(std::min<uint64_t>(read.claimed, held));
  for (size_t i = 0; i < read.names.size(); ++i) {
    for (size_t k = 0; k < 8; ++k) read.names[i][k] = lump[4 + 8 * i + k];
  }
  return read;
}

uint64_t lumpNameKey(const LumpName& name) {
  uint64_t key = 0;
  for (size_t k = 0; k < name.size() && name[k] != 0; ++k) {
    // The first character goes into the lowest byte, so "ab" and "AB" both give 0x4241. Bytes
    // after the first zero never reach the key.
    key |= uint64_t{asciiUpper(name[k])} << (8 * k);
  }
  return key;
}

}  // namespace ombrelle::wad
