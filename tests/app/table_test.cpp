// The picture table: which lumps are pictures, what is stored of each, and
// what the scan costs.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::put16;
using testing::put32;
using testing::runProgram;
using testing::WadBuilder;

// The first bytes of a lump laid out as a patch header of the given width.
Bytes patchHeader(uint16_t width, uint32_t firstColumnOffset, size_t size = 16) {
  Bytes bytes(size);
  put16(bytes, 0, width);
  put32(bytes, 8, firstColumnOffset);
  return bytes;
}

auto runOn(const Bytes& wad) { return runProgram(testing::wadFiles(wad), "Enter"); }

struct ProbeCase {
  const char* what;
  Bytes lump;
  PictureKind kind;
};

class Probing : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probing, JudgesALumpByItsFirstBytesAndSize) {
  WadBuilder wad;
  wad.add("LUMP", GetParam().lump);
  auto run = runOn(wad.build());
  const auto& table = run.viewer->pictureTable();
  if (GetParam().kind == PictureKind::none) {
    EXPECT_EQ(run.state().pictureCount, 0u);
  } else {
    ASSERT_EQ(run.state().pictureCount, 1u);
    EXPECT_EQ(table[0].kind, GetParam().kind);
  }
}

Bytes sized(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Probing,
    ::testing::Values(
        ProbeCase{"patch", patchHeader(3, 20), PictureKind::patch},
        ProbeCase{"patch offset one off", patchHeader(3, 21), PictureKind::none},
        ProbeCase{"width 0 is never a patch", patchHeader(0, 8), PictureKind::none},
        ProbeCase{"high half of columnofs ignored", patchHeader(3, 65536 + 20), PictureKind::patch},
        ProbeCase{"16-bit wrap of 4w+8", patchHeader(16383, 4), PictureKind::patch},
        ProbeCase{"4096 bytes", Bytes(4096, 1), PictureKind::flat},
        ProbeCase{"4096 bytes that pass as a patch", sized(patchHeader(2, 16), 4096), PictureKind::patch},
        ProbeCase{"69632 bytes: low 16 bits are 4096", Bytes(69632, 1), PictureKind::flat},
        ProbeCase{"4095 bytes", Bytes(4095, 1), PictureKind::none}));

TEST(PictureTable, StoresEntriesInDirectoryOrderWithTheirKind) {
  WadBuilder wad;
  const uint32_t patchAt = wad.add("ABCDEFGH", patchHeader(1, 12));  // 8 characters, no NUL
  wad.add("NOTHING", Bytes(100, 9));
  const uint32_t flatAt = wad.add("FLAT", Bytes(4096, 3));
  wad.addEntry("SAMEPOS", patchAt, 16);  // the same data twice: both enter the table
  wad.addEntry("ATZERO", 0, 4096);       // position 0 is never a lump
  auto run = runOn(wad.build());
  const auto& table = run.viewer->pictureTable();
  ASSERT_EQ(run.state().pictureCount, 3u);
  EXPECT_EQ(run.state().lastIndex, 2u);
  EXPECT_EQ(std::string(table[0].name.begin(), table[0].name.end()), "ABCDEFGH");
  EXPECT_EQ(Table::lumpOffsetOf(table[0]), patchAt);
  EXPECT_EQ(table[0].size, 16u);
  EXPECT_EQ(table[1].kind, PictureKind::flat);
  EXPECT_EQ(Table::lumpOffsetOf(table[1]), flatAt);
  EXPECT_EQ(Table::lumpOffsetOf(table[2]), patchAt);
  EXPECT_EQ(table[2].name[0], 'S');
  ASSERT_EQ(table.size(), 3u + kZeroEntries);
  for (size_t i = 3; i < table.size(); ++i) EXPECT_EQ(table[i].kind, PictureKind::none);
}

TEST(PictureTable, KeepsTheLow24BitsOfASize) {
  WadBuilder wad;
  const uint32_t at = wad.addData(patchHeader(1, 12));
  wad.addEntry("HUGE", at, 0x01000010);  // the file does not hold it; the probe still passes
  auto run = runOn(wad.build());
  ASSERT_EQ(run.state().pictureCount, 1u);
  EXPECT_EQ(run.viewer->pictureTable()[0].size, 0x10u);
}

TEST(PictureTable, AShortLumpIsJudgedByTheBytesThatFollowIt) {
  WadBuilder wad;
  wad.add("MARKER", {});                  // size 0, pointing at the patch after it
  wad.add("PIC", patchHeader(1, 12));
  auto run = runOn(wad.build());
  ASSERT_EQ(run.state().pictureCount, 2u);
  EXPECT_EQ(run.viewer->pictureTable()[0].size, 0u);
  EXPECT_EQ(run.viewer->pictureTable()[0].kind, PictureKind::patch);
}

TEST(PictureTable, AProbeCutShortByTheEndOfTheFileReadsZeros) {
  // The first lump passes as a patch; the second, at the very end of the file, is two
  // bytes "3, 0": with the first probe's bytes left over it would pass as well.
  WadBuilder built;
  built.add("FIRST", patchHeader(3, 20));
  built.addEntry("LAST", 0, 0);
  auto run = runOn(testing::endingWith(built.build(), 1, {3, 0}, 2));
  EXPECT_EQ(run.state().pictureCount, 1u);
}

TEST(PictureTable, RejectsLumpsThatStartAtOrPastTheEndOfTheFile) {
  WadBuilder wad;
  wad.add("PIC", patchHeader(1, 12));
  const Bytes built = wad.build();
  Bytes withBadEntries = built;
  put32(withBadEntries, 4, 3);
  Bytes entry(16);
  put32(entry, 0, static_cast<uint32_t>(built.size() + 48));  // exactly the end of the file
  put32(entry, 4, 4096);
  withBadEntries.insert(withBadEntries.end(), entry.begin(), entry.end());
  put32(entry, 0, 0xFFFFFFF0);
  withBadEntries.insert(withBadEntries.end(), entry.begin(), entry.end());
  withBadEntries.resize(withBadEntries.size() + 16);  // room for the directory as counted
  auto run = runOn(withBadEntries);
  EXPECT_EQ(run.state().pictureCount, 1u);
  EXPECT_EQ(testing::readCounts(run.pc(), run.viewer->source()->handle()).size(), 2u + 1u);
}

TEST(PictureTable, ReadsTheDirectoryOnceAndLumpsLyingCloseTogether) {
  WadBuilder wad;
  // Forty lumps side by side, then one far past bytes no entry names.
  for (int i = 0; i < 40; ++i) wad.add("L" + std::to_string(i), i % 2 ? Bytes(4096, 1) : patchHeader(1, 12));
  wad.addData(Bytes(200 * 1024, 0));
  const uint32_t far = wad.add("FAR", patchHeader(1, 12));
  wad.addEntry("ZERO", 0, 10);
  // Names of lumps already read, in another order: judged, not read again.
  wad.addEntry("AGAIN", far, 12 + 4 * 1);
  wad.addEntry("FIRST", 12, 12 + 4 * 1);
  auto run = runOn(wad.build());
  const auto reads = testing::readCounts(run.pc(), run.viewer->source()->handle());
  ASSERT_GE(reads.size(), 3u);
  EXPECT_EQ(reads[0], 12u);  // the whole header, its first word only told of
  EXPECT_EQ(reads[1], 44u * 16u);
  // The forty lumps (82 KiB) in two reads of at most 64 KiB, the far one
  // alone, and of it no more than the words judged.
  ASSERT_EQ(reads.size(), 2u + 3u);
  EXPECT_LE(reads[2], 64u * 1024u);
  EXPECT_LE(reads[3], 64u * 1024u);
  EXPECT_GE(reads[4], 10u);
  EXPECT_LE(reads[4], 256u);
  EXPECT_EQ(run.state().pictureCount, 43u);
}

TEST(PictureTable, UsesTheWholeCountButNoMoreEntriesThanTheFileHolds) {
  WadBuilder wad;
  for (int i = 0; i < 5000; ++i) wad.add("P", patchHeader(1, 12));
  Bytes built = wad.build();
  EXPECT_EQ(runOn(built).state().pictureCount, 5000u);  // past any 16-bit or 3,071-entry bound
  put32(built, 4, 0xFFFFFFFF);
  EXPECT_EQ(runOn(built).state().pictureCount, 5000u);
  put32(built, 4, 0);
  EXPECT_EQ(runOn(built).state().pictureCount, 0u);
  put32(built, 4, 10);
  put32(built, 8, static_cast<uint32_t>(built.size()) + 100);  // directory past the end
  EXPECT_EQ(runOn(built).state().pictureCount, 0u);
}

// Sees the screen at the first probe read, which comes after the progress lines are written.
struct ScreenAtFirstProbe final : platform::FileSystem {
  platform::MemoryFileSystem inner;
  platform::EmulatedPc* pc = nullptr;
  std::string seen;
  int reads = 0;
  std::optional<int> openRead(const std::string& path) override { return inner.openRead(path); }
  int64_t read(int id, uint8_t* buffer, size_t count) override {
    // The header, the directory, then the lumps' first bytes.
    if (++reads == 3 && pc != nullptr) seen = pc->textRow(1) + pc->textRow(2);
    return inner.read(id, buffer, count);
  }
  bool seek(int id, uint64_t offset) override { return inner.seek(id, offset); }
  int64_t size(int id) override { return inner.size(id); }
  void close(int id) override { inner.close(id); }
  std::optional<int> beginCreate(const std::string& path) override { return inner.beginCreate(path); }
  void commitCreate(int id, std::vector<uint8_t>&& bytes) override { inner.commitCreate(id, std::move(bytes)); }
  void abortCreate(int id) override { inner.abortCreate(id); }
  bool makeFolder(const std::string& path) override { return inner.makeFolder(path); }
  std::vector<platform::StoredFile> takeStored(bool waitForAll) override { return inner.takeStored(waitForAll); }
};

TEST(PictureTable, ProgressLinesStandDuringTheScanAndAreGoneAfter) {
  WadBuilder wad;
  wad.add("PIC", patchHeader(1, 12));
  ScreenAtFirstProbe files;
  files.inner.files = testing::wadFiles(wad.build());
  platform::EmulatedPc pc(files);
  files.pc = &pc;
  // The rows at each key wait: the help screen's, then the list's after the table.
  std::vector<std::string> rows;
  pc.onKeyWait = [&](platform::EmulatedPc& machine) { rows.push_back(machine.textRow(1) + machine.textRow(2)); };
  pc.pushKey({0x1C, 0x0D});
  Viewer viewer(pc, {});
  viewer.run();
  EXPECT_EQ(files.seen.substr(0, 23), "Searching for graphics ");
  EXPECT_EQ(files.seen.substr(80, 34), "This might take a minute or so... ");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], std::string(160, ' '));
}

// An independent count of the patches and flats of a WAD file on disk.
uint32_t countPictures(const std::string& path, uint32_t& entries) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entries = testing::get32(file, 4);
  const uint32_t directory = testing::get32(file, 8);
  uint32_t pictures = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t filepos = testing::get32(file, directory + 16 * i);
    const uint32_t size = testing::get32(file, directory + 16 * i + 4);
    if (filepos == 0 || filepos >= file.size()) continue;
    Bytes probe(256);
    std::copy_n(file.begin() + filepos, std::min<size_t>(256, file.size() - filepos), probe.begin());
    const uint32_t width = testing::get16(probe, 0);
    if ((width != 0 && ((4 * width + 8) & 0xFFFF) == testing::get16(probe, 8)) || (size & 0xFFFF) == 4096)
      ++pictures;
  }
  return pictures;
}

TEST(PictureTable, IndexesFreedoom2Whole) {
  const std::string path = "/usr/share/games/doom/freedoom2.wad";
  if (!std::ifstream(path)) GTEST_SKIP() << "freedoom is not installed";
  uint32_t entries = 0;
  const uint32_t expected = countPictures(path, entries);
  ASSERT_GT(entries, 3071u);
  ViewerOptions options;
  options.sourcePath = path;
  testing::Machine machine;
  platform::HostFileSystem host;
  platform::EmulatedPc pc(host);
  pc.setFrontEnd(&machine.frontEnd);
  pc.pushKey({0x1C, 0x0D});
  Viewer viewer(pc, options);
  viewer.run();
  EXPECT_EQ(viewer.state().pictureCount, expected);
  EXPECT_GT(viewer.state().pictureCount, 2000u);
  // Entries of the directory's last part, beyond 3,071, are there too.
  const auto& last = viewer.pictureTable()[viewer.state().lastIndex];
  EXPECT_NE(last.kind, PictureKind::none);
}

}  // namespace
}  // namespace ombrelle
