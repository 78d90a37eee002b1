// What the viewer keeps of a source's composite textures (a WAD's, an
// archive's or a folder's): the table's side of them (source/texture_table.h),
// and the patches decoded so far.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/options.h"
#include "source/source.h"
#include "source/texture_table.h"
#include "view/picture.h"
#include "view/texture.h"
#include "wad/textures.h"
#include "wad/wad.h"

namespace ombrelle {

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
// Why a composition stops before the patch after placed ones (of patches) at
// this work, or empty when it goes on.
std::string compositionBound(size_t placed, size_t patches, uint64_t work);
// A TEXTURES patch may be another texture, which may be made of others: this deep at most.
inline constexpr size_t kMostTexturesNesting = 4;

// What the table read of the textures, and their composition: the patches
// decoded so far, the canvas being composed and the texture composed last.
struct Textures : TextureTable {
  PatchCache cache;
  std::vector<uint8_t> lumpBytes;  // the patch lump being decoded
  view::Canvas columns;            // the canvas being composed
  view::Raster canvas;             // the texture composed last, as rows
  uint32_t canvasRecipe = UINT32_MAX;
  // Of that texture: why none of its patches could be drawn (empty when one
  // was), and whether a stop asked for ended its composition before its end.
  std::string canvasFault;
  bool canvasStopped = false;
  // For TEXTURES: a patch composed alone before it is drawn, and the lump
  // each patch name stands for, found at its first use (the name and the
  // path in lower case; nothing for a name the source lacks).
  view::Canvas patchAlone;
  std::unordered_map<std::string, std::optional<LumpPlace>> patchOfName;
  std::unordered_map<std::string, uint32_t> pictureOfName;  // the table's, made at the first use
  bool picturesNamed = false;
  // The texture the engines take of each name (lower case), made at the first use.
  std::unordered_map<std::string, uint32_t> textureOfName;
};

}  // namespace ombrelle
