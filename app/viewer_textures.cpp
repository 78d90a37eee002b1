// Composite textures (with --all): the recipes of TEXTURE1 and TEXTURE2
// read into the table after the lumps, the lump each PNAMES name stands
// for found; the picture view composes them (picture_view_textures.cpp).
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

}  // namespace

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

bool Viewer::readPatchNamesLump() {
  Textures& textures = session_.textures;
  if (!textures.texture1 && !textures.texture2) return false;
  std::vector<uint8_t> bytes;
  if (!textures.pnames || !picture_.readWholeLump(*textures.pnames, bytes)) {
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
    if (!lump || !picture_.readWholeLump(*lump, bytes)) continue;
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

}  // namespace ombrelle
