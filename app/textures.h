// What the viewer keeps of a source's composite textures (a WAD's, an
// archive's or a folder's): where its TEXTURE1,
// TEXTURE2 and PNAMES lie, the recipes read from them, the lump each patch
// name stands for, and the patches decoded so far.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "source/source.h"
#include "view/picture.h"
#include "view/texture.h"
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
  // The patch, and in work what its decoding cost.
  const view::Picture* find(uint32_t position, uint64_t& work);
  const view::Picture& add(uint32_t position, view::Picture&& patch, uint64_t work);
  uint32_t decodes() const { return decodes_; }

 private:
  struct Cached {
    uint32_t position;
    view::Picture patch;
    size_t bytes;
    uint64_t work;
  };
  std::list<Cached> patches_;  // the most recently used first
  std::unordered_map<uint32_t, std::list<Cached>::iterator> byPosition_;
  size_t bytes_ = 0;
  uint32_t decodes_ = 0;
};

// A texture's composition is bounded: in patches (those after are not
// drawn) and in work (one a byte of a patch lump decoded, a pixel of a PNG
// patch, a post and a pixel drawn: eight times the largest texture's pixels;
// each patch's decoding charged once a texture, cached or not, so that a
// texture stops alike whatever was composed before it);
// once the work passes its bound, the patches after are not drawn. Each is told.
inline constexpr size_t kMostTexturePatches = 1024;
inline constexpr uint64_t kTextureWork = uint64_t{128} << 20;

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
  // Recipe for recipe, the first of its name (names compared without case),
  // its own index for the first: the engines take the first of a name.
  std::vector<uint32_t> firstOfName;
  uint32_t texture1Recipes = 0;  // how many of the recipes TEXTURE1 holds
  // PNAMES, and for each of its names the lump the engine takes.
  std::vector<wad::LumpName> patchNames;
  std::vector<std::optional<LumpPlace>> patchLumps;
  PatchCache cache;
  std::vector<uint8_t> lumpBytes;  // the patch lump being decoded
  view::Canvas columns;            // the canvas being composed
  view::Raster canvas;             // the texture composed last, as rows
  uint32_t canvasRecipe = UINT32_MAX;
  // Of that texture: why none of its patches could be drawn (empty when one
  // was), and whether a stop asked for ended its composition before its end.
  std::string canvasFault;
  bool canvasStopped = false;
};

}  // namespace ombrelle
