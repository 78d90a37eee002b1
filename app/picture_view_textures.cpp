// The composition of composite textures (with --all): each recipe's
// patches decoded (once, kept in the cache while they fit) and placed on a
// canvas as the engine composes it when it is drawn or exported.
#include <algorithm>

#include "app/names.h"
#include "app/picture_view.h"
#include "bytes/printable.h"
#include "export/export.h"
#include "kinds/kinds.h"
#include "view/texture.h"

namespace ombrelle {

namespace {

// A canvas of at least this many pixels is let go once the texture is composed.
constexpr size_t kLargeCanvasBytes = size_t{1} << 20;

size_t bytesOf(const view::Picture& patch) {
  return sizeof(view::Picture) + patch.posts.capacity() * sizeof(view::Post) + patch.postPixels.capacity() +
         patch.rowPixels.capacity() + patch.rowCovered.capacity() * sizeof(uint64_t);
}

}  // namespace

std::string compositionBound(size_t placed, size_t patches, uint64_t work) {
  if (placed == kMostTexturePatches) {
    return "it has " + plural(patches, "patch", "patches") + "; only the first " +
           std::to_string(kMostTexturePatches) + " are drawn";
  }
  if (work > kTextureWork) {
    return "its patches take more work to draw than a texture is given; " + std::to_string(placed) + " of its " +
           plural(patches, "patch", "patches") + " drawn";
  }
  return {};
}

const view::Picture* PatchCache::find(uint32_t position, uint64_t& work) {
  const auto found = byPosition_.find(position);
  if (found == byPosition_.end()) return nullptr;
  patches_.splice(patches_.begin(), patches_, found->second);
  work = found->second->work;
  return &found->second->patch;
}

const view::Picture& PatchCache::add(uint32_t position, view::Picture&& patch, uint64_t work) {
  ++decodes_;
  const size_t bytes = bytesOf(patch);
  // The new one stays, whatever its size.
  while (!patches_.empty() && bytes_ + bytes > kBoundBytes) {
    bytes_ -= patches_.back().bytes;
    byPosition_.erase(patches_.back().position);
    patches_.pop_back();
  }
  patches_.push_front({position, std::move(patch), bytes, work});
  bytes_ += bytes;
  byPosition_[position] = patches_.begin();
  return patches_.front().patch;
}

bool PictureView::readWholeLump(const LumpPlace& lump, std::vector<uint8_t>& bytes) {
  return session_.readLump(session_.textures.sourceOf(lump), lump.position, lump.size, 0, bytes);
}

const view::Picture* PictureView::texturePatch(uint32_t patchIndex, std::string& fault, uint64_t& work,
                                          std::vector<uint32_t>& charged) {
  Textures& textures = session_.textures;
  if (patchIndex >= textures.patchNames.size()) {
    fault = "patch " + std::to_string(patchIndex) + " is out of PNAMES' range (it has " +
            std::to_string(textures.patchNames.size()) + ")";
    return nullptr;
  }
  const std::string name = printableName(textures.patchNames[patchIndex]);
  const auto& lump = textures.patchLumps[patchIndex];
  if (!lump) {
    fault = "patch " + name + " is not in the " + session_.sourceWord();
    return nullptr;
  }
  return patchOfLump(*lump, name, false, fault, work, charged);
}

const view::Picture* PictureView::patchOfLump(const LumpPlace& lump, const std::string& name, bool anyPicture,
                                              std::string& fault, uint64_t& work, std::vector<uint32_t>& charged) {
  Textures& textures = session_.textures;
  // A patch's decoding is charged to a texture once, whether it was decoded
  // for it or found decoded: the bound does not hang on what came before.
  const auto chargeOnce = [&](uint64_t decoding) {
    if (std::find(charged.begin(), charged.end(), lump.position) != charged.end()) return;
    charged.push_back(lump.position);
    work += decoding;
  };
  uint64_t decoding = 0;
  if (const view::Picture* cached = textures.cache.find(lump.position, decoding)) {
    chargeOnce(decoding);
    return cached;
  }
  readWholeLump(lump, textures.lumpBytes);
  const ByteSpan bytes = textures.lumpBytes;
  const auto size = static_cast<uint32_t>(bytes.size());
  // A patch that cannot be had is read again at each placement, and charged each time.
  work += size;
  decoding = size;
  view::Picture patch;
  // A patch lump, or a PNG: the kinds a texture's patch may be; TEXTURES
  // takes a flat or a raw screen too.
  const kinds::Kind& kind = kinds::of(wad::judgeLumpOfAll(bytes, size));
  if (!kind.texturePatch && !(anyPicture && kind.decode != nullptr)) {
    fault = "patch " + name + " is not a picture in the patch format";
    return nullptr;
  }
  if (kind.reading == kinds::Reading::png) {
    // Its pixels through the palette shown, as a PNG lump's are, kept in
    // rows as a PNG lump's picture is.
    exporting::PngFacts facts;
    exporting::readPngFacts(bytes, facts);
    work += uint64_t{facts.width} * facts.height;
    decoding += uint64_t{facts.width} * facts.height;
    exporting::PalettedPng png;
    std::string error;
    if (!exporting::readPng(bytes, session_.palette.full, kLargestExportPixels, png, error)) {
      fault = "patch " + name + " is a PNG that cannot be read (" + error + ")";
      return nullptr;
    }
    patch.inRows = true;
    patch.width = png.width;
    patch.height = png.height;
    patch.leftOffset = static_cast<int16_t>(facts.offsets ? (*facts.offsets)[0] : 0);
    patch.topOffset = static_cast<int16_t>(facts.offsets ? (*facts.offsets)[1] : 0);
    patch.rowPixels = std::move(png.pixels);
    for (size_t at = 0; at < png.covered.size(); ++at) {
      if (png.covered[at]) continue;
      if (patch.rowCovered.empty()) patch.rowCovered.assign((png.covered.size() + 63) / 64, ~uint64_t{0});
      patch.rowCovered[at / 64] &= ~(uint64_t{1} << (at % 64));
    }
  } else {
    view::NoMorePieces none;
    kind.decode(bytes, size, none, session_.palette.full, patch);
    if (patch.isFlat) {
      // A flat's pixels as rows, every one there.
      patch.isFlat = false;
      patch.inRows = true;
      patch.rowPixels = std::move(patch.flatPixels);
      patch.flatPixels = {};
    }
  }
  charged.push_back(lump.position);
  return &textures.cache.add(lump.position, std::move(patch), decoding);
}

void PictureView::composeTexture(const PictureEntry& entry) {
  Textures& textures = session_.textures;
  const uint32_t index = Table::recipeOf(entry);
  if (const wad::TexturesDefinition* definition = textures.definitionOf(index)) {
    composeDefinition(entry, *definition);
    return;
  }
  const wad::TextureRecipe& recipe = textures.recipes[index];
  const bool tell = !textures.told[index];
  textures.told[index] = true;
  view::Raster& canvas = textures.canvas;
  textures.canvasRecipe = index;
  textures.canvasFault.clear();
  textures.canvasStopped = false;
  session_.decoded.lumpDelivered = recipe.bytes;
  // A texture of no picture: its size, nothing drawn, no canvas held.
  const auto leaveEmpty = [&] {
    canvas = {};
    session_.decoded.picture.clear();
    session_.decoded.picture.width = recipe.width;
    session_.decoded.picture.height = recipe.height;
  };
  if (uint64_t{recipe.width} * recipe.height > kLargestExportPixels) {
    leaveEmpty();
    // A batch tells it as the file is refused.
    if (tell && !session_.batch.active()) {
      session_.pc.message(printableName(entry.name) + ": the texture of " + std::to_string(recipe.width) + " x " +
                  std::to_string(recipe.height) + " is too large to compose");
    }
    return;
  }
  // Made at the first patch that draws: a texture of none costs no canvas
  // of its size (a few bytes of recipes may claim thousands of large ones).
  view::Canvas& columns = textures.columns;
  std::string firstFault;
  size_t faults = 0, drawn = 0;
  uint64_t work = 0;
  std::vector<uint32_t> charged;  // the patch lumps whose decoding the work holds
  std::string bound;
  for (const wad::PatchPlacement& placement : recipe.patches) {
    bound = compositionBound(drawn + faults, recipe.patches.size(), work);
    if (!bound.empty()) break;
    // A stop is taken between patches: the texture is left unfinished.
    if (session_.pc.stopRequested()) {
      textures.canvasStopped = true;
      break;
    }
    std::string fault;
    const view::Picture* patch = texturePatch(placement.patch, fault, work, charged);
    if (patch == nullptr) {
      if (faults++ == 0) firstFault = fault;
      continue;
    }
    if (drawn++ == 0) columns.reset(recipe.width, recipe.height);
    work += view::placePatch({patch, placement.originX, placement.originY}, columns);
  }
  finishComposition(entry, {drawn, faults, recipe.patches.empty(), tell, firstFault, bound});
}

void PictureView::finishComposition(const PictureEntry& entry, const Composed& composed) {
  Textures& textures = session_.textures;
  view::Canvas& columns = textures.columns;
  if (composed.drawn == 0) {
    const wad::TextureRecipe& recipe = textures.recipes[Table::recipeOf(entry)];
    textures.canvas = {};
    session_.decoded.picture.clear();
    session_.decoded.picture.width = recipe.width;
    session_.decoded.picture.height = recipe.height;
  } else {
    view::pictureOfCanvas(columns, session_.decoded.picture);
    view::rowsOfCanvas(columns, textures.canvas);
  }
  // A large canvas is not kept beside the next picture.
  if (columns.pixels.capacity() >= kLargeCanvasBytes) columns = {};
  const std::string shown = session_.shownName(entry);
  const size_t faults = composed.faults;
  const std::string more = faults > 1 ? " (and " + plural(faults - 1, "patch", "patches") + " more missing)" : "";
  if (composed.drawn == 0 && !textures.canvasStopped) {
    textures.canvasFault = composed.noPatches ? std::string("the texture has no patches")
                                              : composed.firstFault + more + "; no patch of the texture can be drawn";
    // A batch tells it as the file fails.
    if (composed.tell && !session_.batch.active()) session_.pc.message(shown + ": " + textures.canvasFault);
    return;
  }
  if (!composed.tell) return;
  if (faults > 0) {
    session_.pc.message(shown + ": " + composed.firstFault + more + "; the texture is composed without " +
                        (faults > 1 ? "them" : "it"));
  }
  if (!composed.bound.empty()) session_.pc.message(shown + ": " + composed.bound);
}

const view::Raster* PictureView::composedTexture() const {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  if (kinds::of(entry.kind).reading != kinds::Reading::composed || session_.textures.canvasRecipe != Table::recipeOf(entry)) {
    return nullptr;
  }
  return &session_.textures.canvas;
}

void PictureView::drawTextureTiles() {
  const view::Raster* canvas = composedTexture();
  if (canvas == nullptr) return;
  view::drawTiles(*canvas, std::span<uint8_t, view::kFrameBytes>(session_.pc.frame()));
  frameDirtyRows_ = view::kFrameHeight;
  session_.pc.markScreenChanged();
}

std::string PictureView::textureStatus(const PictureEntry& entry) const {
  const uint32_t index = Table::recipeOf(entry);
  const wad::TextureRecipe& recipe = session_.textures.recipes[index];
  const wad::TexturesDefinition* definition = session_.textures.definitionOf(index);
  std::string status = session_.shownName(entry) + "  " + std::to_string(session_.state.currentIndex + 1) + "/" +
                       std::to_string(session_.state.pictureCount) + "  texture  " + std::to_string(recipe.width) +
                       " x " + std::to_string(recipe.height) + "  " +
                       plural(definition != nullptr ? definition->patches.size() : recipe.patches.size(), "patch", "patches");
  if (definition != nullptr && (definition->xOffset != 0 || definition->yOffset != 0)) {
    status += "  offsets " + std::to_string(definition->xOffset) + ", " + std::to_string(definition->yOffset);
  }
  return status;
}

}  // namespace ombrelle
