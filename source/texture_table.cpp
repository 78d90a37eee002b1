// The composite textures' side of the table: TEXTURE1, TEXTURE2 and PNAMES
// found as the table is built, the recipes read from them after the
// pictures, and the lump each patch name stands for.
#include "source/texture_table.h"

#include <algorithm>
#include <unordered_map>

#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "bytes/text_lines.h"

namespace ombrelle {

namespace {

// The names as 64-bit keys, so look and lookAtEntry compare one integer against each instead of
// comparing strings.
const uint64_t kTexture1 = wad::lumpNameKey({'T', 'E', 'X', 'T', 'U', 'R', 'E', '1'});
const uint64_t kTexture2 = wad::lumpNameKey({'T', 'E', 'X', 'T', 'U', 'R', 'E', '2'});
const uint64_t kPnames = wad::lumpNameKey({'P', 'N', 'A', 'M', 'E', 'S'});
const uint64_t kAnimated = wad::lumpNameKey({'A', 'N', 'I', 'M', 'A', 'T', 'E', 'D'});
const uint64_t kSwitches = wad::lumpNameKey({'S', 'W', 'I', 'T', 'C', 'H', 'E', 'S'});
const uint64_t kAnimdefs = wad::lumpNameKey({'A', 'N', 'I', 'M', 'D', 'E', 'F', 'S'});
const uint64_t kTextures = wad::lumpNameKey({'T', 'E', 'X', 'T', 'U', 'R', 'E', 'S'});

// The last part of a path.
std::string_view fileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether an #include may name the entry: no extension, .txt, or TEXTURES*.
bool mayBeIncluded(std::string_view path) {
  // The folders are cut off first, so a dot in a folder's name is not taken for an extension:
  // "a.b/walls" has none and may be included.
  const std::string name = asciiLower(fileNameOf(path));
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || name.ends_with(".txt") || name.starts_with("textures");
}

using platform::plural;

// The reads of the textures' lumps, over one source and its table.
class TextureReading {
 public:
  TextureReading(platform::EmulatedPc& pc, Source& source, Table& table, TextureTable& textures)
      : pc_(pc), source_(source), table_(table), textures_(textures) {}
  // PNAMES read, false (told) when there is none; then the recipes into the table.
  bool readPatchNames();
  void addRecipes();
  // Each TEXTURES text's definitions into the table, its faults told; then
  // which recipe of each name the engines take.
  void addDefinitions(const wad::TexturesInclude& include);

 private:
  bool readWholeLump(const LumpPlace& lump, std::vector<uint8_t>& bytes);

  // References only: a TextureReading lives within one call of addWadTextures or
  // addSourceTextures, and all that it reads stays in the two tables.
  platform::EmulatedPc& pc_;
  Source& source_;
  Table& table_;
  TextureTable& textures_;
};

}  // namespace

void TextureTable::look(const wad::DirectoryEntry& entry, Namespace place) {
  // Pushed before any test, for every entry, so that element i belongs to directory entry i;
  // addWadTextures counts the entries of its second scan against it.
  amongPatches.push_back(place == Namespace::patches);
  const uint64_t key = wad::lumpNameKey(entry.name);
  // source stays 0, by which sourceOf knows a WAD's lump.
  const LumpPlace lump{entry.filepos, entry.size};
  // An assignment replaces the lump of an earlier entry, so the last one stands; ANIMDEFS and
  // TEXTURES are appended instead.
  if (key == kTexture1) texture1 = lump;
  else if (key == kTexture2) texture2 = lump;
  else if (key == kPnames) pnames = lump;
  else if (key == kAnimated) animated = lump;
  else if (key == kSwitches) switches = lump;
  else if (key == kAnimdefs) animdefs.push_back(lump);
  else if (key == kTextures) {
    // texturesTexts and texturesFiles grow together: addDefinitions reads both by one index.
    texturesTexts.push_back(lump);
    texturesFiles.emplace_back("TEXTURES");
  }
}

// takeEntry calls this before it moves the entry into the table, and for entries that are no
// pictures too. What is kept here is therefore a copy.
void TextureTable::lookAtEntry(const SourceEntry& entry) {
  if (mayBeIncluded(entry.path)) includable.insert_or_assign(asciiLower(entry.path), entry);
  if (entry.folder.empty() && wad::isTexturesName(fileNameOf(entry.path))) {
    texturesTexts.push_back(placeOf(entry, 0));
    texturesFiles.push_back(entry.path);
  }
  // An entry in a folder passes only if it has a container. A name over 8 bytes is no lump name
  // and would overrun the array it is copied into below.
  if ((!entry.folder.empty() && !entry.container) || entry.name.size() > 8) return;
  wad::LumpName name{};
  std::copy(entry.name.begin(), entry.name.end(), name.begin());
  const uint64_t key = wad::lumpNameKey(name);
  if (key == kAnimdefs) {
    animdefs.push_back(placeOf(entry, 0));
    return;
  }
  // The slot the name belongs to, or null for any other name, so that placeOf copies only the
  // entries that are wanted.
  std::optional<LumpPlace>* slot = key == kTexture1   ? &texture1
                                   : key == kTexture2 ? &texture2
                                   : key == kPnames   ? &pnames
                                   : key == kAnimated ? &animated
                                   : key == kSwitches ? &switches
                                                      : nullptr;
  // An entry replaced here leaves its copy in sources: taking it out would shift the indices that
  // other places hold.
  if (slot != nullptr) *slot = placeOf(entry, 0);
}

// The size is read after the push, so the first entry gets source 1 and 0 is left to mean a WAD's
// lump. The push may move the elements, so a pointer from sourceOf must not be held across this
// call.
LumpPlace TextureTable::placeOf(const SourceEntry& entry, uint32_t position) {
  sources.push_back(entry);
  return LumpPlace{position, 0, static_cast<uint32_t>(sources.size())};
}

bool TextureReading::readWholeLump(const LumpPlace& lump, std::vector<uint8_t>& bytes) {
  return readLump(pc_, source_, textures_.sourceOf(lump), lump.position, lump.size, 0, bytes);
}

// A source without TEXTURE1 and TEXTURE2 has no use for PNAMES and returns false without a
// message. On false the callers skip the recipes but still read the TEXTURES definitions.
bool TextureReading::readPatchNames() {
  TextureTable& textures = textures_;
  if (!textures.texture1 && !textures.texture2) return false;
  std::vector<uint8_t> bytes;
  // A PNAMES that cannot be read is told in the same words as one that is absent.
  if (!textures.pnames || !readWholeLump(*textures.pnames, bytes)) {
    pc_.message(std::string(textures.texture1 ? "TEXTURE1" : "TEXTURE2") + " names its patches by PNAMES, which the " +
                std::string(source_.word()) + " does not hold: no textures");
    return false;
  }
  // A short PNAMES is told but still used, with the names it does hold.
  const wad::PatchNames names = wad::readPatchNames(bytes);
  if (names.names.size() < names.claimed) {
    pc_.message("PNAMES holds " + std::to_string(names.names.size()) + " of the " + std::to_string(names.claimed) +
                " names it claims");
  }
  textures.patchNames = names.names;
  // One place for each name, empty until a lump is found; a name that no lump answers to stays
  // empty.
  textures.patchLumps.assign(names.names.size(), std::nullopt);
  return true;
}

// Runs after the first scan, with the same infotableofs and entries, because amongPatches is
// matched to the second scan by position. The recipes come before the definitions, whose indices
// start where the recipes end.
void addWadTextures(platform::EmulatedPc& pc, Source& source, uint32_t infotableofs, uint32_t entries, Table& table,
                    TextureTable& textures) {
  TextureReading reading(pc, source, table, textures);
  // Needed only for this second pass.
  const std::vector<bool> amongPatches = std::move(textures.amongPatches);
  // A moved-from vector has no promised content; this makes it surely empty.
  textures.amongPatches = {};
  // An #include names the last lump of its name, found by a scan of the directory.
  const wad::TexturesInclude include = [&](std::string_view name) -> std::optional<std::string> {
    if (name.empty() || name.size() > 8) return std::nullopt;
    wad::LumpName wanted{};
    std::copy(name.begin(), name.end(), wanted.begin());
    const uint64_t key = wad::lumpNameKey(wanted);
    std::optional<LumpPlace> found;
    // The scan does not stop at a match: each later one overwrites found, which leaves the last.
    // Every #include costs a scan of the whole directory.
    scanDirectory(pc, source.handle(), infotableofs, entries, [&](std::span<const wad::DirectoryEntry> chunk) {
      for (const wad::DirectoryEntry& entry : chunk) {
        if (wad::lumpNameKey(entry.name) == key) found = LumpPlace{entry.filepos, entry.size};
      }
    });
    std::vector<uint8_t> bytes;
    if (!found || !readLump(pc, source, nullptr, found->position, found->size, 0, bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  };
  if (!reading.readPatchNames()) {
    reading.addDefinitions(include);
    return;
  }
  const std::vector<wad::LumpName>& names = textures.patchNames;

  // Each name stands for the last lump of that name among the patches, or
  // else the last anywhere, as ports take a PWAD's over the IWAD's.
  std::unordered_map<uint64_t, std::vector<uint32_t>> wanted;
  // PNAMES may hold a name twice, so each key keeps a list of indices: if names 3 and 7 are equal,
  // both get the same lump.
  for (uint32_t i = 0; i < names.size(); ++i) wanted[wad::lumpNameKey(names[i])].push_back(i);
  std::vector<bool> foundAmongPatches(names.size(), false);
  const uint32_t fileSize = pc.dosSeekEnd(source.handle());
  uint32_t index = 0;
  scanDirectory(pc, source.handle(), infotableofs, entries, [&](std::span<const wad::DirectoryEntry> chunk) {
    for (const wad::DirectoryEntry& entry : chunk) {
      const bool lumpAmongPatches = index < amongPatches.size() && amongPatches[index];
      // Counted before the tests that skip an entry, or the flags of amongPatches would slip out
      // of step with the directory.
      ++index;
      if (!wad::mayHoldPicture(entry, fileSize)) continue;
      const auto found = wanted.find(wad::lumpNameKey(entry.name));
      if (found == wanted.end()) continue;
      for (const uint32_t name : found->second) {
        // For lumps of one name in the order outside, patches, outside, patches: the first is
        // taken, the second replaces it, the third is passed over and the fourth replaces the
        // second.
        if (foundAmongPatches[name] && !lumpAmongPatches) continue;
        textures.patchLumps[name] = LumpPlace{entry.filepos, entry.size};
        foundAmongPatches[name] = lumpAmongPatches;
      }
    }
  });
  reading.addRecipes();
  reading.addDefinitions(include);
}

// Needs no second scan: it chooses among the pictures already in the table, so a patch name can
// only stand for an entry that was judged a picture. It must run once all the entries are taken.
void addSourceTextures(platform::EmulatedPc& pc, Source& source, Table& table, TextureTable& textures) {
  TextureReading reading(pc, source, table, textures);
  // An #include names an entry by its path from the root.
  const wad::TexturesInclude include = [&](std::string_view name) -> std::optional<std::string> {
    // lookAtEntry stored the paths in lower case, so the name is looked up in lower case as well.
    const auto found = textures.includable.find(asciiLower(name));
    std::vector<uint8_t> bytes;
    if (found == textures.includable.end() || !readSourceEntry(pc, source, found->second, 0, bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  };
  if (!reading.readPatchNames()) {
    reading.addDefinitions(include);
    return;
  }
  std::unordered_map<uint64_t, std::vector<uint32_t>> wanted;
  for (uint32_t i = 0; i < textures.patchNames.size(); ++i) {
    wanted[wad::lumpNameKey(textures.patchNames[i])].push_back(i);
  }
  // The table's pictures, in the source's order: the last of a name wins, one in patches/ over any other.
  std::vector<std::optional<uint32_t>> chosen(textures.patchNames.size());
  std::vector<bool> chosenAmongPatches(textures.patchNames.size(), false);
  // The table holds no textures yet, as addRecipes appends them later; namespaces runs parallel to
  // pictures, so i serves both.
  for (uint32_t i = 0; i < table.pictures.size(); ++i) {
    const SourceEntry* entry = table.sourceOf(table.pictures[i]);
    if (entry == nullptr || entry->name.size() > 8) continue;
    wad::LumpName name{};
    std::copy(entry->name.begin(), entry->name.end(), name.begin());
    const auto found = wanted.find(wad::lumpNameKey(name));
    if (found == wanted.end()) continue;
    const bool amongPatches = table.namespaces[i] == Namespace::patches;
    for (const uint32_t wantedName : found->second) {
      if (chosenAmongPatches[wantedName] && !amongPatches) continue;
      chosen[wantedName] = i;
      chosenAmongPatches[wantedName] = amongPatches;
    }
  }
  // Done after the choice is final, so that only the winners are copied into sources and not every
  // candidate that was replaced.
  for (size_t name = 0; name < chosen.size(); ++name) {
    if (!chosen[name]) continue;
    const PictureEntry& picture = table.pictures[*chosen[name]];
    textures.patchLumps[name] = textures.placeOf(*table.sourceOf(picture), picture.ref);
  }
  reading.addRecipes();
  reading.addDefinitions(include);
}

void TextureReading::addRecipes() {
  TextureTable& textures = textures_;
  std::vector<uint8_t> bytes;
  const std::pair<std::string, std::optional<LumpPlace>> recipeLumps[] = {{"TEXTURE1", textures.texture1},
                                                                          {"TEXTURE2", textures.texture2}};
  // Shared by both lumps, so a recipe of TEXTURE2 whose name TEXTURE1 has too points back to
  // TEXTURE1's.
  std::unordered_map<uint64_t, uint32_t> firstOfName;
  for (const auto& [name, lump] : recipeLumps) {
    // Set before the test that may skip the lump, so the count is right even when TEXTURE2 is
    // absent or cannot be read.
    if (name == "TEXTURE2") textures.texture1Recipes = static_cast<uint32_t>(textures.recipes.size());
    if (!lump || !readWholeLump(*lump, bytes)) continue;
    const wad::TextureLump read = wad::readTextureLump(bytes);
    if (!read.leftOut.empty()) {
      pc_.message(name + ": " + plural(read.leftOut.size(), "texture lies", "textures lie") +
                  " past the end of the lump, left out");
    }
    for (const wad::TextureRecipe& recipe : read.recipes) {
      // A recipe cut short is told, then added all the same with the patches that were read.
      if (recipe.cutShort()) {
        pc_.message(name + ": the recipe of " + platform::escapeAsciiText(wad::lumpNameText(recipe.name)) +
                    " runs past the end of the lump: " + std::to_string(recipe.patches.size()) + " of its " +
                    plural(recipe.patchesClaimed, "patch", "patches") + " read");
      }
      PictureEntry entry;
      // The index this recipe gets when it is pushed below; recipes and firstOfName must each grow
      // by one in every round.
      entry.ref = static_cast<uint32_t>(textures.recipes.size());
      // Only the low 24 bits go into the table's entry; the recipe keeps the whole number.
      entry.size = recipe.bytes & 0xFFFFFF;
      entry.kind = PictureKind::texture;
      entry.name = recipe.name;
      table_.pictures.push_back(entry);
      table_.namespaces.push_back(Namespace::textures);
      // try_emplace leaves a name already there as it is: recipes A, B, A at 0, 1, 2 give 0, 1, 0.
      textures.firstOfName.push_back(firstOfName.try_emplace(wad::lumpNameKey(recipe.name), entry.ref).first->second);
      textures.recipes.push_back(recipe);
    }
  }
}

// Runs last, and also when there are no texts, since it sets firstDefinition and sizes told for
// whatever recipes exist.
void TextureReading::addDefinitions(const wad::TexturesInclude& include) {
  TextureTable& textures = textures_;
  // From here on each recipe pushed needs one definition pushed, as definitionOf subtracts this
  // number: with 120 recipes before it, recipe 123 is definition 3.
  textures.firstDefinition = static_cast<uint32_t>(textures.recipes.size());
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < textures.texturesTexts.size(); ++i) {
    if (!readWholeLump(textures.texturesTexts[i], bytes)) continue;
    wad::TexturesText read =
        wad::readTexturesText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              textures.texturesFiles[i], include);
    for (const wad::TexturesFault& fault : read.faults) {
      pc_.message(platform::escapeAsciiText(fault.file) + ":" + std::to_string(fault.line) + ": " +
                  platform::escapeAsciiText(fault.what));
    }
    for (wad::TexturesDefinition& definition : read.definitions) {
      wad::TextureRecipe recipe;
      std::string upper = definition.name;
      for (char& c : upper) c = asciiUpper(c);
      std::copy_n(upper.begin(), std::min(upper.size(), recipe.name.size()), recipe.name.begin());
      // Clamped before the cast to 16 bits, which would wrap: -5 becomes 0 and 70000 becomes
      // 65535.
      recipe.width = static_cast<uint16_t>(std::clamp(definition.width, 0, 0xFFFF));
      recipe.height = static_cast<uint16_t>(std::clamp(definition.height, 0, 0xFFFF));
      recipe.bytes = definition.bytes;
      PictureEntry entry;
      entry.ref = static_cast<uint32_t>(textures.recipes.size());
      entry.size = recipe.bytes & 0xFFFFFF;
      entry.kind = PictureKind::texture;
      entry.name = recipe.name;
      // The entry holds only the first 8 bytes: BRICKWALL1 is BRICKWAL there, and its whole name
      // is kept here under its ref.
      if (upper.size() > recipe.name.size()) table_.longTextureNames[entry.ref] = upper;
      table_.pictures.push_back(entry);
      table_.namespaces.push_back(Namespace::textures);
      // Its own index for now; the last loop below sets the final one.
      textures.firstOfName.push_back(entry.ref);
      textures.recipes.push_back(recipe);
      // Moved last, because its name, size and bytes are read above.
      textures.definitions.push_back(std::move(definition));
    }
  }
  // A name TEXTURES defines is its last definition's, over every recipe of the name.
  std::unordered_map<std::string, uint32_t> lastDefined;
  // Whole names are compared, so BRICKWALL1 and BRICKWALL2 stay two textures though their first 8
  // bytes agree.
  const auto wholeName = [&](uint32_t recipe) {
    const wad::TexturesDefinition* definition = textures.definitionOf(recipe);
    return definition != nullptr ? asciiLower(definition->name) : asciiLower(wad::lumpNameText(textures.recipes[recipe].name));
  };
  for (uint32_t recipe = textures.firstDefinition; recipe < textures.recipes.size(); ++recipe) {
    lastDefined[wholeName(recipe)] = recipe;
  }
  // Starts at 0 to reach the recipes of TEXTURE1 and TEXTURE2 too: if recipe 2 and definitions 10
  // and 14 share a name, all three get 14. Names without a definition keep the first recipe.
  for (uint32_t recipe = 0; recipe < textures.recipes.size() && !lastDefined.empty(); ++recipe) {
    const auto found = lastDefined.find(wholeName(recipe));
    if (found != lastDefined.end()) textures.firstOfName[recipe] = found->second;
  }
  // Sized only now that no more recipes are added, so there is one flag for each.
  textures.told.assign(textures.recipes.size(), false);
}

}  // namespace ombrelle
