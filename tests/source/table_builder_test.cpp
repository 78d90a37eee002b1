// The one table builder over any source, without a viewer: a WAD's lumps
// and an archive's entries become pictures whose references the table
// resolves, each as what it is, and the entries past the last picture
// resolve to nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "source/table_builder.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

struct Built {
  testing::Machine machine;
  std::unique_ptr<Source> source;
  Table table;
  TextureTable textures;
  BuiltTable built;
};

std::unique_ptr<Built> buildOf(const std::string& name, const Bytes& file) {
  auto run = std::make_unique<Built>();
  run->machine.files.files[name] = file;
  std::string reason;
  run->source = openSource(run->machine.pc, {name}, {}, reason);
  EXPECT_NE(run->source, nullptr) << reason;
  if (run->source == nullptr) return run;
  run->built = buildTable(run->machine.pc, *run->source, TableOptions{}, run->table, run->textures);
  return run;
}

Bytes patch() { return testing::makePatch(2, 1, {{{0, {7}}}, {{0, {8}}}}); }

TEST(TableBuilder, AWadsPicturesReferToTheirLumpsWhichTheTableResolves) {
  testing::WadBuilder wad;
  const uint32_t patchAt = wad.add("PATCH", patch());
  wad.addEntry("AGAIN", patchAt, static_cast<uint32_t>(patch().size()));
  const auto run = buildOf("a.wad", wad.build());
  ASSERT_FALSE(run->built.failed);
  ASSERT_EQ(run->built.pictureCount, 2u);
  ASSERT_EQ(run->table.pictures.size(), 2u + kZeroEntries);
  const PictureEntry& first = run->table.pictures[0];
  EXPECT_EQ(Table::lumpOffsetOf(first), patchAt);
  EXPECT_EQ(run->table.sourceOf(first), nullptr);
  EXPECT_EQ(run->table.nameBytesOf(first), "PATCH");
  // Two entries of one lump: the later one's file holds it.
  EXPECT_EQ(run->table.lumpWrittenBy(0), 1u);
  EXPECT_FALSE(run->table.lumpWrittenBy(1));
}

TEST(TableBuilder, AnArchivesPicturesReferToTheirEntriesAndTheZeroEntriesToNone) {
  // One picture only: the zero entry after it shares no reference with it.
  const auto run = buildOf("a.pk3", testing::zipOf({{"readme.txt", {'h', 'i'}}, {"patches/LONGNAME9.lmp", patch()}}));
  ASSERT_FALSE(run->built.failed);
  ASSERT_EQ(run->built.pictureCount, 1u);
  ASSERT_EQ(run->table.pictures.size(), 1u + kZeroEntries);
  const SourceEntry* entry = run->table.sourceOf(run->table.pictures[0]);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, "patches/LONGNAME9.lmp");
  EXPECT_EQ(run->table.nameBytesOf(run->table.pictures[0]), "LONGNAME9");
  EXPECT_EQ(run->table.placeWord(0), "patches");
  EXPECT_EQ(run->table.sourceOf(run->table.pictures[1]), nullptr);
  EXPECT_FALSE(run->table.lumpWrittenBy(0));
  // Its whole bytes through the one read of any source.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(readLump(run->machine.pc, *run->source, entry, 0, run->table.pictures[0].size, 0, bytes));
  EXPECT_EQ(bytes, patch());
}

}  // namespace
}  // namespace ombrelle
