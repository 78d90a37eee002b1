// 7z archives (pk7) as sources, whole runs in memory over archives built
// by sevenZipOf (libarchive's writer, which puts every file into one solid
// block): listed and exported as the same pictures of a zip are, told by
// their bytes whatever their names, read in one pass for a batch, and a
// damaged or bomb-shaped archive refused as a zip is.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "source/judging.h"
#include "source/seven_zip_source.h"
#include "source/source.h"
#include "source/table.h"
#include "source/wad_source.h"
#include "test_support.h"

namespace ombrelle::testing {
namespace {

Bytes dot(uint8_t colour) { return makePatch(2, 3, {{{0, {colour, colour, colour}}}, {{1, {colour, colour}}}}); }
// A patch longer than the heads the table keeps.
Bytes square(uint8_t colour) { return makePatch(16, 16, std::vector<Column>(16, Column{{0, Bytes(16, colour)}})); }

// A PNG lump: the one a batch writes of a patch.
Bytes pngOf(const Bytes& patch) {
  Machine machine;
  machine.files.files = {{"mod.pk3", zipOf({{"TITLE.lmp", patch}})}};
  ViewerOptions options("mod.pk3", "out");
  options.format = FileFormat::png;
  EXPECT_EQ(Viewer(machine.pc, options).exportAll(), 0);
  return machine.files.files.at("out/TITLE.PNG");
}

// Pictures in sprites/, flats/ and graphics/, a folder entry's files, a
// PNG and a text beside them, in an order that is not their paths'.
std::vector<std::pair<std::string, Bytes>> modFiles() {
  return {{"sprites/TROOA1.lmp", dot(3)},
          {"graphics/TITLEPIC.png", pngOf(makePatch(40, 30, std::vector<Column>(40, Column{{0, Bytes(30, 7)}})))},
          {"flats/FLOOR0_1.lmp", makeFlat([](int x, int y) { return static_cast<uint8_t>(x ^ y); })},
          {"README.txt", {'h', 'i'}},
          {"graphics/M_DOOM.lmp", dot(9)},
          {"sprites/BOSSA1.lmp", dot(4)},
          {"Textures/LONGWALLNAME.lmp", dot(5)}};
}

ViewerOptions batchOf(const std::string& name) {
  ViewerOptions options(name, "out");
  options.format = FileFormat::png;
  return options;
}

// What a batch wrote, by path below out/.
std::map<std::string, Bytes> exported(const std::map<std::string, Bytes>& files, const std::string& name,
                                      std::vector<std::string>* messages = nullptr) {
  Machine machine;
  machine.files.files = files;
  EXPECT_EQ(Viewer(machine.pc, batchOf(name)).exportAll(), 0);
  std::map<std::string, Bytes> written;
  for (const auto& [path, bytes] : machine.files.files) {
    if (path.starts_with("out/")) written[path] = bytes;
  }
  if (messages != nullptr) *messages = machine.frontEnd.messages;
  return written;
}

TEST(SevenZip, APk7IsListedAndExportedAsTheSameZipIs) {
  std::vector<Written> zipped;
  for (const auto& [path, bytes] : modFiles()) zipped.push_back({path, bytes});
  const std::map<std::string, Bytes> files{{"mod.pk3", zipOf(zipped)}, {"mod.pk7", sevenZipOf(modFiles())}};
  for (const bool json : {false, true}) {
    std::string fromZip = listText(files, ViewerOptions("mod.pk3"), json);
    std::string from7z = listText(files, ViewerOptions("mod.pk7"), json);
    EXPECT_NE(fromZip.find("FLOOR0_1"), std::string::npos);
    EXPECT_NE(fromZip.find("TITLEPIC"), std::string::npos);
    EXPECT_EQ(from7z, fromZip);
  }
  const std::map<std::string, Bytes> fromZip = exported(files, "mod.pk3");
  EXPECT_EQ(fromZip.size(), 6u);
  EXPECT_TRUE(fromZip.contains("out/flats/FLOOR0_1.PNG"));
  EXPECT_TRUE(fromZip.contains("out/graphics/TITLEPIC.PNG"));
  for (const char* method : {"lzma2", "lzma1", "bzip2", "deflate", "store"}) {
    std::map<std::string, Bytes> packed{{"mod.pk7", sevenZipOf(modFiles(), method)}};
    EXPECT_EQ(exported(packed, "mod.pk7"), fromZip) << method;
  }
}

// Its bytes tell a 7z archive, whatever its name, as they tell a zip.
TEST(SevenZip, IsToldByItsBytesWhateverItsName) {
  const Bytes sevenZip = sevenZipOf({{"sprites/TROOA1.lmp", dot(3)}});
  const Bytes zip = zipOf({{"sprites/TROOA1.lmp", dot(3)}});
  for (const auto& [name, bytes, isSevenZip] : {std::tuple{"mod.pk3", sevenZip, true}, {"mod.pk7", zip, false},
                                                {"mod.wad", sevenZip, true}, {"mod.ipk3", sevenZip, true},
                                                {"mod.epk", zip, false}, {"mod.pke", sevenZip, true}}) {
    Machine machine;
    machine.files.files = {{name, bytes}};
    std::string reason;
    const std::unique_ptr<Source> source = openSource(machine.pc, {name}, {}, reason);
    ASSERT_NE(source, nullptr) << name;
    EXPECT_EQ(source->word(), "archive") << name;
    EXPECT_EQ(dynamic_cast<const SevenZipSource*>(source.get()) != nullptr, isSevenZip) << name;
    EXPECT_EQ(listText(machine.files.files, ViewerOptions(name)), listText({{"a.pk3", zip}}, ViewerOptions("a.pk3")))
        << name;
  }
}

// A 7z cut short keeps no headers: as a zip cut short, the viewer reads it
// as a WAD and a batch refuses it in one line, with exit code 1.
TEST(SevenZip, ACut7zIsRefusedAsACutZipIs) {
  for (const bool sevenZip : {true, false}) {
    Bytes archive = sevenZip ? sevenZipOf(modFiles()) : zipOf({{"sprites/TROOA1.lmp", dot(3)}});
    archive.resize(archive.size() / 2);
    Machine machine;
    machine.files.files = {{"mod.pk7", archive}};
    EXPECT_EQ(Viewer(machine.pc, batchOf("mod.pk7")).exportAll(), 1);
    ASSERT_EQ(machine.frontEnd.messages.size(), 1u) << ::testing::PrintToString(machine.frontEnd.messages);
    const std::string& said = machine.frontEnd.messages[0];
    EXPECT_TRUE(said.starts_with(sevenZip ? "cannot read mod.pk7: its headers cannot be read: "
                                          : "cannot read mod.pk7: its central directory cannot be read: "))
        << said;
    EXPECT_NE(said.find("; nor is it a WAD (it begins with"), std::string::npos) << said;
    EXPECT_EQ(machine.pc.openFileCount(), 0u);
  }
}

// An entry that claims more than the archive's bytes can hold at
// deflate's most is refused as a bomb, from its header, before a byte of
// it is decoded; a picture beside it is written.
TEST(SevenZip, ABombShapedEntryIsRefused) {
  const Bytes sevenZip = sevenZipOf({{"sprites/TROOA1.lmp", dot(3)}, {"graphics/ZEROS.lmp", Bytes(kLargestEntry, 0)}});
  ASSERT_LT(sevenZip.size() * 1032, kLargestEntry);
  std::vector<std::string> messages;
  const std::map<std::string, Bytes> written = exported({{"mod.pk7", sevenZip}}, "mod.pk7", &messages);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_TRUE(written.contains("out/sprites/TROOA1.PNG"));
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages[0].starts_with("mod.pk7: graphics/ZEROS.lmp: it claims 16777215 bytes")) << messages[0];
  EXPECT_TRUE(messages[0].ends_with("(a bomb?); skipped")) << messages[0];
}

// libarchive's 7z reader tells a damaged block: each entry that cannot be
// decoded is skipped with the reason, the batch goes on.
TEST(SevenZip, ADamagedBlockIsToldEntryByEntry) {
  Bytes sevenZip = sevenZipOf(modFiles(), "store");
  // The first entry's bytes, stored just after the 32-byte start header: its CRC no longer holds.
  sevenZip[40] ^= 0xFF;
  Machine machine;
  machine.files.files = {{"mod.pk7", sevenZip}};
  Viewer(machine.pc, batchOf("mod.pk7")).exportAll();
  bool told = false;
  for (const std::string& said : machine.frontEnd.messages) {
    told |= said.starts_with("mod.pk7: sprites/TROOA1.lmp: ") && said.ends_with("; skipped");
  }
  EXPECT_TRUE(told) << ::testing::PrintToString(machine.frontEnd.messages);
}

// The table reads the archive once in its order, holding its pictures: a
// batch and the viewer read it no more. Past the bound of what is held,
// every other read goes on from the cursor or, behind it, reads the
// archive again from its start, and the viewer keeps its last pictures.
TEST(SevenZip, TheTableReadsTheArchiveInOnePass) {
  std::vector<std::pair<std::string, Bytes>> files;
  // In the archive, the paths' reverse order.
  for (int i = 40; i-- > 0;) files.push_back({"sprites/P" + std::to_string(100 + i) + ".lmp", square(uint8_t(i))});
  const uint64_t size = square(0).size();
  // Held: all; the first 10 of the archive's order (the batch's last), so
  // that each of the 30 others lies behind the cursor when the batch reads it.
  for (const auto& [most, batchPasses, viewerPasses] :
       {std::tuple{SevenZipSource::kMostHeldBytes, 2u, 2u}, {10 * size, 32u, 34u}}) {
    Machine machine;
    machine.files.files = {{"mod.pk7", sevenZipOf(files)}};
    std::string reason;
    std::unique_ptr<Source> source = openSource(machine.pc, {"mod.pk7"}, {}, reason);
    auto* sevenZip = dynamic_cast<SevenZipSource*>(source.get());
    ASSERT_NE(sevenZip, nullptr);
    EXPECT_EQ(sevenZip->archive().passes(), 1u);  // the headers alone
    sevenZip->holdAtMost(most);
    std::vector<SourceEntry> entries;
    EntryJudging judging;
    judging.searching = [] {};
    std::string fault;
    ASSERT_TRUE(source->judgeEntries(judging, [&](std::span<JudgedEntry* const> judged) {
      for (const JudgedEntry* entry : judged) entries.push_back(entry->source);
    }, fault));
    ASSERT_EQ(entries.size(), 40u);
    EXPECT_EQ(entries[0].path, "sprites/P100.lmp");
    EXPECT_EQ(sevenZip->archive().passes(), 2u);
    source->startReadAhead(40, [&](uint32_t i) { return ReadAheadEntry{&entries[i], uint32_t(size)}; });
    std::vector<uint8_t> bytes;
    for (const SourceEntry& entry : entries) {
      ASSERT_TRUE(source->read(entry, 0, bytes).read) << entry.path;
      EXPECT_EQ(bytes, square(uint8_t(std::stoi(entry.path.substr(9)) - 100))) << entry.path;
    }
    source->endReadAhead();
    EXPECT_EQ(sevenZip->archive().passes(), batchPasses) << most;
    // The viewer: a step forward in the archive goes on, a step back starts
    // again, its last pictures are kept.
    for (const size_t i : {0, 1, 0, 2}) {
      ASSERT_TRUE(source->read(entries[i], 0, bytes).read);
      EXPECT_EQ(bytes, square(uint8_t(i)));
    }
    EXPECT_EQ(sevenZip->archive().passes(), viewerPasses) << most;
  }
}

}  // namespace
}  // namespace ombrelle::testing
