// Composite textures (with --all): the recipes of TEXTURE1 and TEXTURE2
// after the lumps of the table, each composed from its patches as the
// engine composes it when it is drawn or exported.
#include <algorithm>

#include "app/names.h"
#include "app/viewer.h"
#include "bytes/printable.h"
#include "view/texture.h"

namespace ombrelle {

namespace {

const uint64_t kTexture1 = wad::lumpNameKey({'T', 'E', 'X', 'T', 'U', 'R', 'E', '1'});
const uint64_t kTexture2 = wad::lumpNameKey({'T', 'E', 'X', 'T', 'U', 'R', 'E', '2'});
const uint64_t kPnames = wad::lumpNameKey({'P', 'N', 'A', 'M', 'E', 'S'});

// A canvas of at least this many pixels is let go once the texture is composed.
constexpr size_t kLargeCanvasBytes = size_t{1} << 20;

size_t bytesOf(const view::Picture& patch) {
  return sizeof(view::Picture) + patch.posts.capacity() * sizeof(view::Post) + patch.postPixels.capacity() +
         patch.rowPixels.capacity() + patch.rowCovered.capacity() * sizeof(uint64_t);
}

std::string plural(size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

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

void Textures::look(const wad::DirectoryEntry& entry, Namespace place) {
  amongPatches.push_back(place == Namespace::patches);
  const uint64_t key = wad::lumpNameKey(entry.name);
  const LumpPlace lump{entry.filepos, entry.size};
  if (key == kTexture1) texture1 = lump;
  else if (key == kTexture2) texture2 = lump;
  else if (key == kPnames) pnames = lump;
}

void Textures::lookAtEntry(const SourceEntry& entry) {
  if (!entry.folder.empty() || entry.name.size() > 8) return;
  wad::LumpName name{};
  std::copy(entry.name.begin(), entry.name.end(), name.begin());
  const uint64_t key = wad::lumpNameKey(name);
  std::optional<LumpPlace>* slot = key == kTexture1 ? &texture1 : key == kTexture2 ? &texture2 : key == kPnames ? &pnames : nullptr;
  if (slot != nullptr) *slot = placeOf(entry, 0);
}

LumpPlace Textures::placeOf(const SourceEntry& entry, uint32_t position) {
  sources.push_back(entry);
  return LumpPlace{position, 0, static_cast<uint32_t>(sources.size())};
}

bool Viewer::readWholeLump(const LumpPlace& lump, std::vector<uint8_t>& bytes) {
  const SourceEntry* entry = lump.source != 0 ? &session_.textures.sources[lump.source - 1] : nullptr;
  return session_.readLump(entry, lump.position, lump.size, 0, bytes);
}

bool Viewer::readPatchNamesLump() {
  Textures& textures = session_.textures;
  if (!textures.texture1 && !textures.texture2) return false;
  std::vector<uint8_t> bytes;
  if (!textures.pnames || !readWholeLump(*textures.pnames, bytes)) {
    session_.pc.message(std::string(textures.texture1 ? "TEXTURE1" : "TEXTURE2") + " names its patches by PNAMES, which the " +
                session_.sourceWord() + " does not hold: no textures");
    return false;
  }
  const wad::PatchNames names = wad::readPatchNames(bytes);
  if (names.names.size() < names.claimed) {
    session_.pc.message("PNAMES holds " + std::to_string(names.names.size()) + " of the " + std::to_string(names.claimed) +
                " names it claims");
  }
  textures.patchNames = names.names;
  textures.patchLumps.assign(names.names.size(), std::nullopt);
  return true;
}

void Viewer::addTextures(uint32_t infotableofs, uint32_t entries) {
  Textures& textures = session_.textures;
  // Needed only for this second pass.
  const std::vector<bool> amongPatches = std::move(textures.amongPatches);
  textures.amongPatches = {};
  if (!readPatchNamesLump()) return;
  const std::vector<wad::LumpName>& names = textures.patchNames;

  // Each name stands for the last lump of that name among the patches, or
  // else the last anywhere, as ports take a PWAD's over the IWAD's.
  std::unordered_map<uint64_t, std::vector<uint32_t>> wanted;
  for (uint32_t i = 0; i < names.size(); ++i) wanted[wad::lumpNameKey(names[i])].push_back(i);
  std::vector<bool> foundAmongPatches(names.size(), false);
  const uint32_t fileSize = session_.pc.dosSeekEnd(session_.sourceHandle());
  uint32_t index = 0;
  scanDirectory(session_.pc, session_.sourceHandle(), infotableofs, entries, [&](std::span<const wad::DirectoryEntry> chunk) {
    for (const wad::DirectoryEntry& entry : chunk) {
      const bool lumpAmongPatches = index < amongPatches.size() && amongPatches[index];
      ++index;
      if (!wad::mayHoldPicture(entry, fileSize)) continue;
      const auto found = wanted.find(wad::lumpNameKey(entry.name));
      if (found == wanted.end()) continue;
      for (const uint32_t name : found->second) {
        if (foundAmongPatches[name] && !lumpAmongPatches) continue;
        textures.patchLumps[name] = LumpPlace{entry.filepos, entry.size};
        foundAmongPatches[name] = lumpAmongPatches;
      }
    }
  });
  addRecipes();
}

void Viewer::addSourceTextures() {
  Textures& textures = session_.textures;
  if (!readPatchNamesLump()) return;
  std::unordered_map<uint64_t, std::vector<uint32_t>> wanted;
  for (uint32_t i = 0; i < textures.patchNames.size(); ++i) {
    wanted[wad::lumpNameKey(textures.patchNames[i])].push_back(i);
  }
  // The table's pictures, in the source's order: the last of a name wins, one in patches/ over any other.
  std::vector<std::optional<uint32_t>> chosen(textures.patchNames.size());
  std::vector<bool> chosenAmongPatches(textures.patchNames.size(), false);
  for (uint32_t i = 0; i < session_.table.pictures.size(); ++i) {
    const SourceEntry* source = session_.sourceOf(session_.table.pictures[i]);
    if (source == nullptr || source->name.size() > 8) continue;
    wad::LumpName name{};
    std::copy(source->name.begin(), source->name.end(), name.begin());
    const auto found = wanted.find(wad::lumpNameKey(name));
    if (found == wanted.end()) continue;
    const bool amongPatches = session_.table.namespaces[i] == Namespace::patches;
    for (const uint32_t wantedName : found->second) {
      if (chosenAmongPatches[wantedName] && !amongPatches) continue;
      chosen[wantedName] = i;
      chosenAmongPatches[wantedName] = amongPatches;
    }
  }
  for (size_t name = 0; name < chosen.size(); ++name) {
    if (!chosen[name]) continue;
    const PictureEntry& picture = session_.table.pictures[*chosen[name]];
    textures.patchLumps[name] = textures.placeOf(*session_.sourceOf(picture), picture.position);
  }
  addRecipes();
}

void Viewer::addRecipes() {
  Textures& textures = session_.textures;
  std::vector<uint8_t> bytes;
  const std::pair<std::string, std::optional<LumpPlace>> recipeLumps[] = {{"TEXTURE1", textures.texture1},
                                                                          {"TEXTURE2", textures.texture2}};
  std::unordered_map<uint64_t, uint32_t> firstOfName;
  for (const auto& [name, lump] : recipeLumps) {
    if (name == "TEXTURE2") textures.texture1Recipes = static_cast<uint32_t>(textures.recipes.size());
    if (!lump || !readWholeLump(*lump, bytes)) continue;
    const wad::TextureLump read = wad::readTextureLump(bytes);
    if (!read.leftOut.empty()) {
      session_.pc.message(name + ": " + plural(read.leftOut.size(), "texture lies", "textures lie") +
                  " past the end of the lump, left out");
    }
    for (const wad::TextureRecipe& recipe : read.recipes) {
      if (recipe.cutShort()) {
        session_.pc.message(name + ": the recipe of " + printableName(recipe.name) +
                    " runs past the end of the lump: " + std::to_string(recipe.patches.size()) + " of its " +
                    plural(recipe.patchesClaimed, "patch", "patches") + " read");
      }
      PictureEntry entry;
      entry.position = static_cast<uint32_t>(textures.recipes.size());
      entry.size = recipe.bytes & 0xFFFFFF;
      entry.kind = PictureKind::texture;
      entry.name = recipe.name;
      session_.table.pictures.push_back(entry);
      session_.table.namespaces.push_back(Namespace::textures);
      textures.firstOfName.push_back(firstOfName.try_emplace(wad::lumpNameKey(recipe.name), entry.position).first->second);
      textures.recipes.push_back(recipe);
    }
  }
  textures.told.assign(textures.recipes.size(), false);
}

bool Viewer::isTextureAgain(const PictureEntry& entry) const {
  return kinds::of(entry.kind).reading == kinds::Reading::composed &&
         session_.textures.firstOfName[entry.position] != entry.position;
}

void Viewer::skipTextureAgain(const PictureEntry& entry) {
  const Textures& textures = session_.textures;
  auto lumpOf = [&](uint32_t recipe) { return recipe < textures.texture1Recipes ? "TEXTURE1" : "TEXTURE2"; };
  const uint32_t first = textures.firstOfName[entry.position];
  const std::string where = lumpOf(entry.position) == lumpOf(first)
                                ? std::string(lumpOf(first)) + " defines this texture twice"
                                : std::string(lumpOf(entry.position)) + " defines this texture again after " + lumpOf(first);
  session_.pc.message(session_.shownName(entry) + ": " + where + "; the first, which the engines use, is written, not this one");
  ++session_.batch.counts.skipped;
}

const view::Picture* Viewer::texturePatch(uint32_t patchIndex, std::string& fault, uint64_t& work,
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
  // A patch's decoding is charged to a texture once, whether it was decoded
  // for it or found decoded: the bound does not hang on what came before.
  const auto chargeOnce = [&](uint64_t decoding) {
    if (std::find(charged.begin(), charged.end(), lump->position) != charged.end()) return;
    charged.push_back(lump->position);
    work += decoding;
  };
  uint64_t decoding = 0;
  if (const view::Picture* cached = textures.cache.find(lump->position, decoding)) {
    chargeOnce(decoding);
    return cached;
  }
  readWholeLump(*lump, textures.lumpBytes);
  const ByteSpan bytes = textures.lumpBytes;
  const auto size = static_cast<uint32_t>(bytes.size());
  // A patch that cannot be had is read again at each placement, and charged each time.
  work += size;
  decoding = size;
  view::Picture patch;
  // A patch lump, or a PNG: the kinds a texture's patch may be.
  const kinds::Kind& kind = kinds::of(wad::judgeLumpOfAll(bytes, size));
  if (!kind.texturePatch) {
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
    patch.rowPixels = std::move(png.pixels);
    for (size_t at = 0; at < png.covered.size(); ++at) {
      if (png.covered[at]) continue;
      if (patch.rowCovered.empty()) patch.rowCovered.assign((png.covered.size() + 63) / 64, ~uint64_t{0});
      patch.rowCovered[at / 64] &= ~(uint64_t{1} << (at % 64));
    }
  } else {
    view::NoMorePieces none;
    kind.decode(bytes, size, none, session_.palette.full, patch);
  }
  charged.push_back(lump->position);
  return &textures.cache.add(lump->position, std::move(patch), decoding);
}

void Viewer::composeTexture(const PictureEntry& entry) {
  Textures& textures = session_.textures;
  const uint32_t index = entry.position;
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
    const size_t placed = drawn + faults;
    if (placed == kMostTexturePatches) {
      bound = "it has " + plural(recipe.patches.size(), "patch", "patches") + "; only the first " +
              std::to_string(kMostTexturePatches) + " are drawn";
      break;
    }
    if (work > kTextureWork) {
      bound = "its patches take more work to draw than a texture is given; " + std::to_string(placed) + " of its " +
              plural(recipe.patches.size(), "patch", "patches") + " drawn";
      break;
    }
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
  if (drawn == 0) {
    leaveEmpty();
  } else {
    view::pictureOfCanvas(columns, session_.decoded.picture);
    view::rowsOfCanvas(columns, canvas);
  }
  // A large canvas is not kept beside the next picture.
  if (columns.pixels.capacity() >= kLargeCanvasBytes) columns = {};
  const std::string shown = printableName(entry.name);
  const std::string more = faults > 1 ? " (and " + plural(faults - 1, "patch", "patches") + " more missing)" : "";
  if (drawn == 0 && !textures.canvasStopped) {
    textures.canvasFault = recipe.patches.empty() ? std::string("the texture has no patches")
                                                  : firstFault + more + "; no patch of the texture can be drawn";
    // A batch tells it as the file fails.
    if (tell && !session_.batch.active()) session_.pc.message(shown + ": " + textures.canvasFault);
    return;
  }
  if (!tell) return;
  if (faults > 0) {
    session_.pc.message(shown + ": " + firstFault + more + "; the texture is composed without " + (faults > 1 ? "them" : "it"));
  }
  if (!bound.empty()) session_.pc.message(shown + ": " + bound);
}

const view::Raster* Viewer::composedTexture() const {
  const PictureEntry& entry = session_.table.pictures[session_.state.currentIndex];
  if (kinds::of(entry.kind).reading != kinds::Reading::composed || session_.textures.canvasRecipe != entry.position) {
    return nullptr;
  }
  return &session_.textures.canvas;
}

void Viewer::drawTextureTiles() {
  const view::Raster* canvas = composedTexture();
  if (canvas == nullptr) return;
  view::drawTiles(*canvas, std::span<uint8_t, view::kFrameBytes>(session_.pc.frame()));
  frameDirtyRows_ = view::kFrameHeight;
  session_.pc.markScreenChanged();
}

std::string Viewer::textureStatus(const PictureEntry& entry) const {
  const wad::TextureRecipe& recipe = session_.textures.recipes[entry.position];
  return printableName(entry.name) + "  " + std::to_string(session_.state.currentIndex + 1) + "/" +
         std::to_string(session_.state.pictureCount) + "  texture  " + std::to_string(recipe.width) + " x " +
         std::to_string(recipe.height) + "  " + plural(recipe.patches.size(), "patch", "patches");
}

}  // namespace ombrelle
