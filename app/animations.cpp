// The animations of the source as the session's table and textures give
// them: the definitions read from its lumps, their frames resolved.
#include "app/animations.h"

#include "bytes/printable.h"

namespace ombrelle {

namespace {

// A lump the table found, read whole; false (told as skipped) when it cannot be.
bool readWhole(Session& session, const LumpPlace& lump, std::vector<uint8_t>& bytes) {
  return session.readLump(session.textures.sourceOf(lump), lump.position, lump.size, 0, bytes);
}

void tellAll(Session& session, const std::vector<std::string>& faults, platform::MessageKind kind) {
  for (const std::string& fault : faults) session.pc.message(kind, platform::escapeAsciiText(fault));
}

}  // namespace

std::string ticsWords(const wad::FrameTime& time) {
  std::string words = std::to_string(time.minTics);
  if (time.random()) words += "-" + std::to_string(time.maxTics);
  return words;
}

SourceAnimations readAnimations(Session& session) {
  SourceAnimations animations;
  Textures& textures = session.textures;
  std::vector<uint8_t> bytes;
  // ANIMATED replaces the vanilla table, as Boom reads it.
  std::vector<wad::AnimationDefinition> definitions;
  if (textures.animated && readWhole(session, *textures.animated, bytes)) {
    wad::AnimatedLump read = wad::readAnimated(bytes);
    tellAll(session, read.faults, platform::MessageKind::warning);
    definitions = std::move(read.animations);
  } else {
    definitions = wad::vanillaAnimations();
  }
  for (const LumpPlace& lump : textures.animdefs) {
    if (!readWhole(session, lump, bytes)) continue;
    wad::AnimdefsText read = wad::readAnimdefs(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    for (std::string& error : read.errors) error = "ANIMDEFS: " + error + "; that definition skipped";
    tellAll(session, read.errors, platform::MessageKind::warning);
    definitions.insert(definitions.end(), read.animations.begin(), read.animations.end());
  }
  if (textures.switches && readWhole(session, *textures.switches, bytes)) {
    wad::SwitchesLump read = wad::readSwitches(bytes);
    tellAll(session, read.faults, platform::MessageKind::warning);
    animations.switches = std::move(read.switches);
  }

  // The flats in the table's order (a WAD's directory, an archive's paths), the textures in their recipes'.
  std::vector<std::string> flatNames;
  std::vector<std::string> textureNames(textures.recipes.size());
  animations.texturePictures.assign(textures.recipes.size(), UINT32_MAX);
  const Table& table = session.table;
  for (uint32_t i = 0; i < session.state.pictureCount; ++i) {
    const PictureEntry& entry = table.pictures[i];
    if (kinds::of(entry.kind).reading == kinds::Reading::composed) {
      const uint32_t recipe = Table::recipeOf(entry);
      textureNames[recipe] = wad::lumpNameText(entry.name);
      animations.texturePictures[recipe] = i;
    } else if (table.namespaces[i] == Namespace::flats && entry.size != 0) {
      flatNames.push_back(table.nameBytesOf(entry));
      animations.flatPictures.push_back(i);
    }
  }
  animations.flats = wad::PictureOrder(std::move(flatNames), true);
  animations.textures = wad::PictureOrder(std::move(textureNames), false);
  animations.set = wad::resolveAnimations(definitions, animations.flats, animations.textures);
  tellAll(session, animations.set.leftOut, platform::MessageKind::info);
  return animations;
}

}  // namespace ombrelle
