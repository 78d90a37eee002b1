// What the table keeps of a source's composite textures (a WAD's, an
// archive's or a folder's): where its TEXTURE1, TEXTURE2 and PNAMES lie,
// the recipes read from them and the lump each patch name stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/pc.h"
#include "source/source.h"
#include "source/table.h"
#include "wad/textures.h"
#include "wad/wad.h"
#include "wad/zdoom_textures.h"

namespace ombrelle {

// A lump of the WAD: where it starts and its size in the directory. For an
// archive or a folder, an entry: source is 1 + its index in
// TextureTable::sources, position a number no other entry has.
struct LumpPlace {
  uint32_t position = 0;
  uint32_t size = 0;
  uint32_t source = 0;
};

struct TextureTable {
  // During the table's scan, each directory entry in turn with its
  // namespace: the last TEXTURE1, TEXTURE2 and PNAMES are kept (as a PWAD's
  // replace the IWAD's), and which entries lie among the patches.
  void look(const wad::DirectoryEntry& entry, Namespace place);

  std::optional<LumpPlace> texture1;
  std::optional<LumpPlace> texture2;
  std::optional<LumpPlace> pnames;
  // The animations' and switches' lumps: the last ANIMATED and SWITCHES (a
  // PWAD's replace the IWAD's, as Boom reads them), every ANIMDEFS in order
  // (each adds to those before it).
  std::optional<LumpPlace> animated;
  std::optional<LumpPlace> switches;
  std::vector<LumpPlace> animdefs;
  std::vector<bool> amongPatches;  // entry for entry of the directory
  // Of an archive or a folder: the entries the places above stand for.
  std::vector<SourceEntry> sources;
  // An entry of an archive or a folder, kept when it is TEXTURE1, TEXTURE2,
  // PNAMES, ANIMATED, SWITCHES or ANIMDEFS at the root or a lump of a WAD
  // entry (the last of each, every ANIMDEFS).
  void lookAtEntry(const SourceEntry& entry);
  LumpPlace placeOf(const SourceEntry& entry, uint32_t position);
  // The entry a place stands for; null for a WAD's lump.
  const SourceEntry* sourceOf(const LumpPlace& lump) const {
    return lump.source != 0 ? &sources[lump.source - 1] : nullptr;
  }

  // ZDoom's TEXTURES texts: every TEXTURES lump of a WAD, every
  // textures.* at an archive's or a folder's root, in order, with the
  // names their faults are told by.
  std::vector<LumpPlace> texturesTexts;
  std::vector<std::string> texturesFiles;
  // An archive's or a folder's entries an #include may name (no extension,
  // .txt, or named TEXTURES*), by their paths in lower case; the last of a path.
  std::unordered_map<std::string, SourceEntry> includable;

  // The recipes of TEXTURE1 then TEXTURE2, then one a TEXTURES definition
  // (its name's first 8 bytes, its size, no patches); a texture's
  // PictureEntry refers to its index here.
  std::vector<wad::TextureRecipe> recipes;
  std::vector<bool> told;  // recipe for recipe: its faults were told
  // Recipe for recipe, the first of its name (names compared without case),
  // its own index for the first: the engines take the first of a name.
  std::vector<uint32_t> firstOfName;
  uint32_t texture1Recipes = 0;  // how many of the recipes TEXTURE1 holds
  // The TEXTURES definitions, recipe for recipe from firstDefinition on.
  std::vector<wad::TexturesDefinition> definitions;
  uint32_t firstDefinition = 0;
  const wad::TexturesDefinition* definitionOf(uint32_t recipe) const {
    return recipe >= firstDefinition && recipe - firstDefinition < definitions.size()
               ? &definitions[recipe - firstDefinition]
               : nullptr;
  }
  // PNAMES, and for each of its names the lump the engine takes.
  std::vector<wad::LumpName> patchNames;
  std::vector<std::optional<LumpPlace>> patchLumps;
};

// With --all, a WAD's composite textures after its lumps: PNAMES and the
// recipes read (each a texture of the table), and for each PNAMES name the
// last lump of that name among the patches, else the last anywhere, found by
// a second scan of the directory; then each TEXTURES lump's definitions
// (each a texture of the table), an #include naming the last lump of its name.
// Of a name TEXTURES defines, its last definition is the engines' texture
// (as a later definition replaces the one before it), TEXTURE1's included;
// else the first recipe of the name.
void addWadTextures(platform::EmulatedPc& pc, Source& source, uint32_t infotableofs, uint32_t entries, Table& table,
                    TextureTable& textures);
// The same for an archive or a folder: each PNAMES name the last entry of
// that name in patches/, else the last anywhere.
void addSourceTextures(platform::EmulatedPc& pc, Source& source, Table& table, TextureTable& textures);

}  // namespace ombrelle
