// The one builder of a picture table: a WAD's directory scanned, or an
// archive's or a folder's entries as the source judged them; then the
// textures and the entries past the last picture.
#include "source/table_builder.h"

#include <algorithm>

#include "bytes/ascii.h"
#include "bytes/printable.h"
#include "source/inner_wad.h"
#include "source/judging.h"
#include "wad/colormap.h"

namespace ombrelle {

BuiltTable buildTable(platform::EmulatedPc& pc, Source& source, const TableOptions& options, Table& table,
                      TextureTable& textures) {
  return TableBuilder(pc, source, options, table, textures).build();
}

BuiltTable TableBuilder::build() {
  if (source_.hasEntries()) buildOfEntries();
  else buildOfWad();
  if (!built_.failed) finish();
  return built_;
}

std::string TableBuilder::sourceName() const { return platform::escapeText(source_.path()); }

void TableBuilder::showSearching() {
  pc_.writeString(1, 0, kSearching);
  pc_.writeString(2, 0, kMightTakeAMinute);
}

void TableBuilder::buildOfEntries() {
  EntryJudging judging;
  judging.strict = options_.strict;
  judging.anyTextLump = options_.anyTextLump;
  judging.threads = options_.judgeThreads;
  judging.searching = [this] { showSearching(); };
  const auto take = [this](std::span<JudgedEntry* const> inOrder) {
    table_.pictures.clear();
    table_.namespaces.clear();
    table_.entries.clear();
    table_.colourTables.clear();
    table_.pictures.reserve(inOrder.size() + kZeroEntries);
    table_.namespaces.reserve(inOrder.size() + kZeroEntries);
    table_.entries.reserve(inOrder.size());
    for (JudgedEntry* judgedEntry : inOrder) {
      JudgedEntry& entry = *judgedEntry;
      if (pc_.stopRequested()) throw platform::ProgramEnd{0};
      if (!entry.refused.empty()) tellSkipped(pc_, source_, entry.given, entry.refused, platform::MessageKind::warning);
      if (entry.skipped) continue;
      if (!entry.read.read) {
        tellSkipped(pc_, source_, entry.source.path, entry.read.reason, entry.read.kind);
        continue;
      }
      // A WAD among the entries gives its lumps in its place.
      if (beginsAsWad(entry.head)) {
        judgeInnerWad(pc_, source_, entry, options_.anyTextLump, [this](JudgedEntry& lump) { takeEntry(lump); });
        continue;
      }
      takeEntry(entry);
    }
  };
  if (!source_.judgeEntries(judging, take, built_.fault)) {
    built_.failed = true;
    return;
  }
  // The composite textures of TEXTURE1 and TEXTURE2 at the root follow the entries.
  if (options_.composeTextures) addSourceTextures(pc_, source_, table_, textures_);
}

void TableBuilder::takeEntry(JudgedEntry& entry) {
  // Its size: its claim (an archive), checked when it is read whole, or the file's (a folder).
  const uint32_t claimed = entry.read.size;
  textures_.lookAtEntry(entry.source);
  // The last PLAYPAL gives the colours, as a PWAD's replaces the IWAD's.
  if (entry.source.name == "PLAYPAL" && claimed >= wad::kPaletteBytes) {
    table_.playpal = entry.source;
  }
  if (entry.source.name == "COLORMAP" || wad::isColormapSize(claimed) ||
      sameIgnoringAsciiCase(entry.source.place, "colormaps")) {
    table_.colourTables.push_back(entry.source);
  }
  // With --all the colour tables are pictures too, by their names and sizes.
  if (options_.allPictures && entry.source.name.size() <= wad::LumpName{}.size()) {
    wad::DirectoryEntry asLump;
    asLump.size = claimed;
    std::copy(entry.source.name.begin(), entry.source.name.end(), asLump.name.begin());
    entry.kind = wad::judgeColourTable(entry.kind, asLump);
  }
  if (!kinds::of(entry.kind).isPicture()) return;
  PictureEntry picture;
  table_.entries.push_back(std::move(entry.source));
  picture.ref = static_cast<uint32_t>(table_.entries.size() - 1);
  picture.size = claimed & 0xFFFFFF;
  picture.kind = entry.kind;
  const std::string& name = table_.entries.back().name;
  std::copy_n(name.begin(), std::min(name.size(), picture.name.size()), picture.name.begin());
  table_.pictures.push_back(picture);
  table_.namespaces.push_back(entry.place);
}

void TableBuilder::finish() {
  built_.pictureCount = static_cast<uint32_t>(table_.pictures.size());
  if (built_.pictureCount == 0) pc_.message(sourceName() + ": no pictures found");
  table_.pictures.resize(table_.pictures.size() + kZeroEntries);
  table_.namespaces.resize(table_.pictures.size(), Namespace::graphics);
  table_.noteLastOfLumps(built_.pictureCount);
}

}  // namespace ombrelle
