// The composition of ZDoom's TEXTURES definitions: each patch found by its
// name among the table's pictures (else among the textures), decoded once
// (PatchCache), composed alone, then drawn on the texture's canvas with its options as the ZDoom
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

// The texture of a name the engines take (TEXTURES's last, else the first recipe), if any.
std::optional<uint32_t> textureOfName(Session& session, const std::string& name) {
  Textures& textures = session.textures;
  if (textures.textureOfName.empty() && !textures.recipes.empty()) {
    for (uint32_t recipe = 0; recipe < textures.recipes.size(); ++recipe) {
      const wad::TexturesDefinition* definition = textures.definitionOf(recipe);
      const std::string whole =
          definition != nullptr ? definition->name : wad::lumpNameText(textures.recipes[recipe].name);
      textures.textureOfName.emplace(asciiLower(whole), textures.firstOfName[recipe]);
    }
  }
  const auto found = textures.textureOfName.find(asciiLower(name));
  if (found == textures.textureOfName.end()) return std::nullopt;
  return found->second;
}

}  // namespace

bool PictureView::partAlone(const std::string& name, std::vector<uint32_t>& composing, view::Canvas& alone,
                            std::array<int32_t, 2>& offsets, std::string& fault, uint64_t& work,
                            std::vector<uint32_t>& charged) {
  Textures& textures = session_.textures;
  const std::string shown = printableName(name);
  if (const std::optional<LumpPlace> lump = placeOfPatch(session_, name)) {
    const view::Picture* patch = patchOfLump(*lump, shown, true, fault, work, charged);
    if (patch == nullptr) return false;
    alone.reset(patch->width, patch->height);
    work += view::placePatch({patch, 0, 0}, alone);
    offsets = {patch->leftOffset, patch->topOffset};
    return true;
  }
  fault = "patch " + shown + " is not in the " + session_.sourceWord();
  // Else a texture of that name, composed alone: neither one being composed nor one too deep.
  const std::optional<uint32_t> recipe = textureOfName(session_, name);
  if (!recipe) return false;
  if (std::find(composing.begin(), composing.end(), *recipe) != composing.end()) {
    fault = "patch " + shown + " is the texture itself";
    return false;
  }
  if (composing.size() >= kMostTexturesNesting) {
    fault = "patch " + shown + " is a texture nested more than " + std::to_string(kMostTexturesNesting) + " deep";
    return false;
  }
  const wad::TextureRecipe& texture = textures.recipes[*recipe];
  if (uint64_t{texture.width} * texture.height > kLargestExportPixels) {
    fault = "patch " + shown + " is a texture too large to compose";
    return false;
  }
  alone.reset(texture.width, texture.height);
  work += uint64_t{texture.width} * texture.height;
  composing.push_back(*recipe);
  const compose::Palette palette(session_.palette.full);
  std::string ignored;
  if (const wad::TexturesDefinition* definition = textures.definitionOf(*recipe)) {
    view::Canvas inner;
    std::array<int32_t, 2> innerOffsets{};
    for (size_t at = 0; at < definition->patches.size(); ++at) {
      const wad::TexturesPatch& part = definition->patches[at];
      if (!compositionBound(at, definition->patches.size(), ++work).empty()) break;
      if (!partAlone(part.name, composing, inner, innerOffsets, ignored, work, charged)) continue;
      const int32_t x = part.x - (part.useOffsets ? innerOffsets[0] : 0);
      const int32_t y = part.y - (part.useOffsets ? innerOffsets[1] : 0);
      work += compose::drawTexturesPatch(inner, part, x, y, compose::indexMapOf(part, palette), palette, alone);
    }
    offsets = {definition->xOffset, definition->yOffset};
  } else {
    for (size_t at = 0; at < texture.patches.size(); ++at) {
      const wad::PatchPlacement& placement = texture.patches[at];
      if (!compositionBound(at, texture.patches.size(), ++work).empty()) break;
      const view::Picture* patch = texturePatch(placement.patch, ignored, work, charged);
      if (patch != nullptr) work += view::placePatch({patch, placement.originX, placement.originY}, alone);
    }
    offsets = {0, 0};
  }
  composing.pop_back();
  return true;
}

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
  std::vector<uint32_t> composing{index};  // the textures being composed, outermost first
  for (const wad::TexturesPatch& part : definition.patches) {
    composed.bound = compositionBound(composed.drawn + composed.faults, definition.patches.size(), work);
    if (!composed.bound.empty()) break;
    // A stop is taken between patches: the texture is left unfinished.
    if (session_.pc.stopRequested()) {
      textures.canvasStopped = true;
      break;
    }
    std::string fault;
    view::Canvas& alone = textures.patchAlone;
    std::array<int32_t, 2> offsets{};
    if (!partAlone(part.name, composing, alone, offsets, fault, work, charged)) {
      if (composed.faults++ == 0) composed.firstFault = fault;
      continue;
    }
    // A define is its graphic at the graphic's own size.
    if (definition.block == wad::TexturesBlock::define && composed.drawn == 0) {
      width = alone.width;
      height = alone.height;
    }
    if (composed.drawn++ == 0) textures.columns.reset(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const int32_t x = part.x - (part.useOffsets ? offsets[0] : 0);
    const int32_t y = part.y - (part.useOffsets ? offsets[1] : 0);
    work += compose::drawTexturesPatch(alone, part, x, y, compose::indexMapOf(part, palette), palette, textures.columns);
  }
  finishComposition(entry, composed);
  session_.decoded.picture.leftOffset = static_cast<int16_t>(definition.xOffset);
  session_.decoded.picture.topOffset = static_cast<int16_t>(definition.yOffset);
}

}  // namespace ombrelle
