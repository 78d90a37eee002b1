// The composition of ZDoom's TEXTURES definitions: each patch found by its
// name among the table's pictures, decoded once (PatchCache), composed
// alone, then drawn on the texture's canvas with its options as the ZDoom
// family draws it (compose/zdoom_compose.h).
#include <algorithm>

#include "app/names.h"
#include "app/picture_view.h"
#include "bytes/ascii.h"
#include "compose/zdoom_compose.h"
#include "kinds/kinds.h"
#include "view/texture.h"

namespace ombrelle {

namespace {

// The table's pictures by their names and paths in lower case: of a name
// the last among the patches, else the last of any namespace, as ZDoom
// looks a patch up among the patches first and then among every picture.
void namePictures(Session& session) {
  Textures& textures = session.textures;
  textures.picturesNamed = true;
  std::unordered_map<std::string, bool> amongPatches;
  for (uint32_t i = 0; i < session.state.pictureCount; ++i) {
    const PictureEntry& entry = session.table.pictures[i];
    const kinds::Kind& kind = kinds::of(entry.kind);
    if (!kind.isPicture() || kind.reading == kinds::Reading::composed || kind.reading == kinds::Reading::cells) continue;
    const std::string name = asciiLower(session.table.nameBytesOf(entry));
    const bool patches = session.table.namespaces[i] == Namespace::patches;
    const auto [found, fresh] = amongPatches.try_emplace(name, patches);
    if (fresh || patches || !found->second) {
      textures.pictureOfName[name] = i;
      found->second = found->second || patches;
    }
    if (const SourceEntry* source = session.table.sourceOf(entry)) textures.pictureOfName[asciiLower(source->path)] = i;
  }
}

// The lump a patch name stands for: a picture's name, or an entry's path from the root.
std::optional<LumpPlace> placeOfPatch(Session& session, const std::string& name) {
  Textures& textures = session.textures;
  if (!textures.picturesNamed) namePictures(session);
  const std::string key = asciiLower(name);
  const auto known = textures.patchOfName.find(key);
  if (known != textures.patchOfName.end()) return known->second;
  std::optional<LumpPlace> place;
  const auto found = textures.pictureOfName.find(key);
  if (found != textures.pictureOfName.end()) {
    const PictureEntry& picture = session.table.pictures[found->second];
    if (const SourceEntry* source = session.table.sourceOf(picture)) {
      place = textures.placeOf(*source, picture.ref);
    } else {
      place = LumpPlace{Table::lumpOffsetOf(picture), picture.size, 0};
    }
  }
  textures.patchOfName.emplace(key, place);
  return place;
}

}  // namespace

void PictureView::composeDefinition(const PictureEntry& entry, const wad::TexturesDefinition& definition) {
  Textures& textures = session_.textures;
  const uint32_t index = Table::recipeOf(entry);
  Composed composed;
  composed.noPatches = definition.patches.empty();
  composed.tell = !textures.told[index];
  textures.told[index] = true;
  textures.canvasRecipe = index;
  textures.canvasFault.clear();
  textures.canvasStopped = false;
  session_.decoded.lumpDelivered = definition.bytes;
  uint64_t width = static_cast<uint32_t>(definition.width), height = static_cast<uint32_t>(definition.height);
  if (width * height > kLargestExportPixels) {
    textures.canvas = {};
    session_.decoded.picture.clear();
    session_.decoded.picture.width = static_cast<uint32_t>(width);
    session_.decoded.picture.height = static_cast<uint32_t>(height);
    if (composed.tell && !session_.batch.active()) {
      session_.pc.message(session_.shownName(entry) + ": the texture of " + std::to_string(width) + " x " +
                          std::to_string(height) + " is too large to compose");
    }
    return;
  }
  const compose::Palette palette(session_.palette.full);
  uint64_t work = 0;
  std::vector<uint32_t> charged;  // the patch lumps whose decoding the work holds
  for (const wad::TexturesPatch& part : definition.patches) {
    composed.bound = compositionBound(composed.drawn + composed.faults, definition.patches.size(), work);
    if (!composed.bound.empty()) break;
    // A stop is taken between patches: the texture is left unfinished.
    if (session_.pc.stopRequested()) {
      textures.canvasStopped = true;
      break;
    }
    const std::string name = printableName(part.name);
    std::string fault = "patch " + name + " is not in the " + session_.sourceWord();
    const std::optional<LumpPlace> lump = placeOfPatch(session_, part.name);
    const view::Picture* patch = lump ? patchOfLump(*lump, name, true, fault, work, charged) : nullptr;
    if (patch == nullptr) {
      if (composed.faults++ == 0) composed.firstFault = fault;
      continue;
    }
    view::Canvas& alone = textures.patchAlone;
    alone.reset(patch->width, patch->height);
    work += view::placePatch({patch, 0, 0}, alone);
    // A define is its graphic at the graphic's own size.
    if (definition.block == wad::TexturesBlock::define && composed.drawn == 0) {
      width = patch->width;
      height = patch->height;
    }
    if (composed.drawn++ == 0) textures.columns.reset(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const int32_t x = part.x - (part.useOffsets ? patch->leftOffset : 0);
    const int32_t y = part.y - (part.useOffsets ? patch->topOffset : 0);
    work += compose::drawTexturesPatch(alone, part, x, y, compose::indexMapOf(part, palette), palette, textures.columns);
  }
  finishComposition(entry, composed);
  session_.decoded.picture.leftOffset = static_cast<int16_t>(definition.xOffset);
  session_.decoded.picture.topOffset = static_cast<int16_t>(definition.yOffset);
}

}  // namespace ombrelle
