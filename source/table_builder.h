// The one builder of a picture table over any source: a WAD's directory
// scanned (wad_table.cpp), or an archive's or a folder's entries as the
// source judged them; then, with --all, the composite textures; then the
// entries past the last picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/pc.h"
#include "source/judging.h"
#include "source/source.h"
#include "source/table.h"
#include "source/texture_table.h"

namespace ombrelle {

// What the table is built with, of the run's options.
struct TableOptions {
  // A batch or the listing: what cannot serve it is an error that ends it.
  bool strict = false;
  bool allPictures = false;
  bool anyTextLump = false;
  bool composeTextures = false;
  // The threads that judge an archive's or a folder's entries; 0: as the machine gives.
  unsigned judgeThreads = 0;
};

// What became of the building.
struct BuiltTable {
  // Under strict, the source cannot serve (told as an error).
  bool failed = false;
  // What was told of a source read in part (for --desktop's screen); empty when nothing was.
  std::string fault;
  // Where a WAD's PLAYPAL lies, if it has one.
  std::optional<uint32_t> playpal;
  // The pictures before the entries past the last one.
  uint32_t pictureCount = 0;
};

// The table of source's pictures, and of its textures. The start-up's
// words are written on the text screen of pc as the judging starts; what
// the building finds wrong is told through pc.message. A WAD's reads are
// DOS's, in the file's order.
BuiltTable buildTable(platform::EmulatedPc& pc, Source& source, const TableOptions& options, Table& table,
                      TextureTable& textures);

// The builder's steps, over one source and its table.
class TableBuilder {
 public:
  TableBuilder(platform::EmulatedPc& pc, Source& source, const TableOptions& options, Table& table,
               TextureTable& textures)
      : pc_(pc), source_(source), options_(options), table_(table), textures_(textures) {}
  BuiltTable build();

 private:
  // A WAD's table (wad_table.cpp), with its textures.
  void buildOfWad();
  // An archive's or a folder's, of the entries it judged.
  void buildOfEntries();
  // An entry judged into the table: a picture, the colours, a texture's lump.
  void takeEntry(JudgedEntry& entry);
  // The entries past the last picture, and the lumps of an archive's records on one local entry.
  void finish();
  void showSearching();
  // The source's path, escaped, for messages.
  std::string sourceName() const;

  platform::EmulatedPc& pc_;
  Source& source_;
  const TableOptions& options_;
  Table& table_;
  TextureTable& textures_;
  BuiltTable built_;
};

}  // namespace ombrelle
