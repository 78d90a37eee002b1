// What the viewer keeps of a WAD's composite textures: where its TEXTURE1,
// TEXTURE2 and PNAMES lie, the recipes read from them, the lump each patch
// name stands for, and the patches decoded so far.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "app/source.h"
#include "view/picture.h"
#include "wad/textures.h"
#include "wad/wad.h"

namespace ombrelle {

// A lump of the WAD: where it starts and its size in the directory. For an
// archive or a folder, an entry: source is 1 + its index in
// Textures::sources, position a number no other entry has.
struct LumpPlace {
  uint32_t position = 0;
  uint32_t size = 0;
  uint32_t source = 0;
};

// Decoded patches by the position of their lump, the least recently used
// dropped once they take more than the bound. A patch found stays valid
// until the next one is added.
class PatchCache {
 public:
  static constexpr size_t kBoundBytes = 32u * 1024 * 1024;
  const view::Picture* find(uint32_t position);
  const view::Picture& add(uint32_t position, view::Picture&& patch);
  uint32_t decodes() const { return decodes_; }

 private:
  struct Cached {
    uint32_t position;
    view::Picture patch;
    size_t bytes;
  };
  std::list<Cached> patches_;  // the most recently used first
  std::unordered_map<uint32_t, std::list<Cached>::iterator> byPosition_;
  size_t bytes_ = 0;
  uint32_t decodes_ = 0;
};

struct Textures {
  // During the table's scan, each directory entry in turn with its
  // namespace: the last TEXTURE1, TEXTURE2 and PNAMES are kept (as a PWAD's
  // replace the IWAD's), and which entries lie among the patches.
  void look(const wad::DirectoryEntry& entry, Namespace place);

  std::optional<LumpPlace> texture1;
  std::optional<LumpPlace> texture2;
  std::optional<LumpPlace> pnames;
  std::vector<bool> amongPatches;  // entry for entry of the directory
  // Of an archive or a folder: the entries the places above stand for.
  std::vector<SourceEntry> sources;
  // An entry of an archive or a folder, kept when it is TEXTURE1, TEXTURE2
  // or PNAMES at the root (the last of each).
  void lookAtEntry(const SourceEntry& entry);
  LumpPlace placeOf(const SourceEntry& entry, uint32_t position);

  // The recipes of TEXTURE1 then TEXTURE2; a texture's PictureEntry holds
  // its index here as its position.
  std::vector<wad::TextureRecipe> recipes;
  std::vector<bool> told;  // recipe for recipe: its faults were told
  // PNAMES, and for each of its names the lump the engine takes.
  std::vector<wad::LumpName> patchNames;
  std::vector<std::optional<LumpPlace>> patchLumps;
  PatchCache cache;
  std::vector<uint8_t> lumpBytes;  // the patch lump being decoded
  view::Raster canvas;             // the texture composed last
  uint32_t canvasRecipe = UINT32_MAX;
};

}  // namespace ombrelle
