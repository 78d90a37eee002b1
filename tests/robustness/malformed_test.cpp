// Malformed WADs: each case a tiny WAD with a defect, run headless through
// every key of the browser and then a whole batch. Whatever the defect, the
// run ends normally, the WAD is left as it was, every file written is a
// complete BMP, and the table, the pictures and the files are what a user
// would call sensible for that defect.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::Column;
using testing::endingWith;
using testing::get32;
using testing::makePatch;
using testing::put32;
using testing::setEntry;
using ProgramRun = testing::Run;
using testing::WadBuilder;
using testing::wadOf;

// Every navigation key from both views, Space, T and X on several entries,
// help, a declined F8, and last a batch with no key behind it, so it runs
// through the whole table.
constexpr const char* kEveryKey =
    "Enter Down Up PgDn PgUp End Home x Down x Space t x End t x Home PgDn x PgUp Up Down "
    "? Enter Space Space F8 Enter n Space F8 y";

Bytes twoByTwo() { return makePatch(2, 2, {{{0, {1, 2}}}, {{0, {3, 4}}}}); }

// A WAD of one placeholder entry (name given), its data put at the end of the file.
Bytes lastLump(const std::string& name, const Bytes& tail, uint32_t size) {
  WadBuilder wad;
  wad.addEntry(name, 0, 0);
  return endingWith(wad.build(), 0, tail, size);
}

Bytes withHeader(Bytes wad, uint32_t numlumps, std::optional<uint32_t> infotableofs = {}) {
  put32(wad, 4, numlumps);
  if (infotableofs) put32(wad, 8, *infotableofs);
  return wad;
}

// A patch lump of the given header and raw column bytes, columnofs[0] as
// the probe expects (with width 0 too, whose table holds it all the same).
Bytes rawPatch(uint16_t width, uint16_t height, const Bytes& columnBytes) {
  Bytes lump(8 + 4 * std::max<size_t>(width, 1), 0);
  testing::put16(lump, 0, width);
  testing::put16(lump, 2, height);
  put32(lump, 8, 8 + 4 * uint32_t{width});
  lump.insert(lump.end(), columnBytes.begin(), columnBytes.end());
  return lump;
}

// Bytes that would draw colour 9 all over column 0 if a drawing ran on into them.
Bytes nines() { return {0, 8, 0, 9, 9, 9, 9, 9, 9, 9, 9, 0, 255}; }

uint8_t pixelAt(const Bytes& bmp, uint32_t x, uint32_t y) {
  const uint32_t width = get32(bmp, 18), height = get32(bmp, 22);
  return bmp.at(1078 + (height - 1 - y) * width + x);
}

// The pixels of a BMP other than 0, as (x, y) -> colour.
std::map<std::pair<uint32_t, uint32_t>, uint8_t> drawnPixels(const Bytes& bmp) {
  std::map<std::pair<uint32_t, uint32_t>, uint8_t> drawn;
  const uint32_t width = get32(bmp, 18), height = get32(bmp, 22);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (const uint8_t p = pixelAt(bmp, x, y)) drawn[{x, y}] = p;
  return drawn;
}

struct Case {
  const char* label;
  std::function<Bytes()> wad;
  std::vector<std::string> table;  // the names the table holds, in order
  std::set<std::string> files;     // the BMP files the run leaves
  const char* told = nullptr;      // a part of a line the user is told
  std::function<void(const ProgramRun&)> check = nullptr;
};

std::string nameOf(const PictureEntry& entry) {
  std::string name;
  for (const uint8_t byte : entry.name) {
    if (byte == 0) break;
    name += static_cast<char>(byte);
  }
  return name;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class Malformed : public ::testing::TestWithParam<Case> {};

TEST_P(Malformed, RunsThroughEveryKeyToASensibleEnd) {
  const Case& c = GetParam();
  const Bytes wad = c.wad();
  ProgramRun run = testing::runProgram(testing::wadFiles(wad), kEveryKey);

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.machine->pc.keyboard().empty()) << "every key was taken";
  EXPECT_EQ(run.pc().openFileCount(), 0u);
  EXPECT_EQ(run.file("doom2.wad"), wad) << "the WAD is only read";

  std::vector<std::string> table;
  for (uint32_t i = 0; i < run.state().pictureCount; ++i) table.push_back(nameOf(run.viewer->pictureTable()[i]));
  EXPECT_EQ(table, c.table);

  std::set<std::string> files;
  for (const auto& [name, bytes] : run.machine->files.files) {
    if (name == "doom2.wad" || name == "COLOR.PAL") continue;
    files.insert(name);
    ASSERT_GE(bytes.size(), 1078u) << name;
    EXPECT_EQ(get32(bytes, 2), bytes.size()) << name << " is whole";
    EXPECT_EQ(1078u + uint64_t{get32(bytes, 18)} * get32(bytes, 22), bytes.size()) << name;
  }
  EXPECT_EQ(files, c.files);

  if (c.told != nullptr) {
    const auto& messages = run.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.find(c.told) != std::string::npos; }))
        << "the user is told \"" << c.told << "\"";
  }
  if (c.check) c.check(run);
}

const Case kDirectoryCases[] = {
    {"FileShorterThanItsHeader", [] { return Bytes{'P', 'W', 'A', 'D', 1, 0}; }, {}, {}, "nothing to export"},
    {"HeaderAlone", [] { return Bytes{'P', 'W', 'A', 'D', 0, 0, 0, 0, 12, 0, 0, 0}; }, {}, {}},
    {"DirectoryOffsetPastTheEnd",
     [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 1, 100000); }, {}, {}, "nothing to export"},
    {"DirectoryOffsetOfFourBillion",
     [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 1, 4000000000u); }, {}, {}},
    {"DirectoryRunningPastTheEnd", [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 3); }, {"PIC"}, {"PIC.BMP"}},
    {"Count65535OverATinyFile", [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 65535); }, {"PIC"}, {"PIC.BMP"}},
    {"Count4BillionOverATinyFile",
     [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 4000000000u); }, {"PIC"}, {"PIC.BMP"}},
    {"CountOfAllOnes", [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 0xFFFFFFFFu); }, {"PIC"}, {"PIC.BMP"}},
    {"DirectoryOverTheHeader",
     // Read from offset 0, the one entry is the header itself, its position 'PWAD' far past the end.
     [] { return withHeader(wadOf({{"PIC", twoByTwo()}}), 1, 0); }, {}, {}},
    {"LumpStartingPastTheEnd",
     [] {
       WadBuilder wad;
       wad.add("PIC", twoByTwo());
       wad.addEntry("GONE", 1000000, 64);
       wad.addEntry("FAR", 0xFFFFFFF0u, 0xFFFFFFFFu);
       return wad.build();
     },
     {"PIC"}, {"PIC.BMP"}},
    {"LumpStartingAtTheEnd",
     [] {
       WadBuilder wad;
       wad.add("PIC", twoByTwo());
       wad.addEntry("EDGE", 0, 4096);
       Bytes bytes = wad.build();
       setEntry(bytes, 1, static_cast<uint32_t>(bytes.size()), 4096);
       return bytes;
     },
     {"PIC"}, {"PIC.BMP"}},
    {"LumpEndingPastTheEnd",
     // A 4 x 8 patch cut after its second column: the two columns are drawn, the rest is blank.
     [] {
       const Bytes whole = makePatch(4, 8, {{{0, {1, 1}}}, {{0, {2, 2}}}, {{0, {3, 3}}}, {{0, {4, 4}}}});
       const Bytes cut(whole.begin(), whole.begin() + 8 + 16 + 2 * 7);
       return lastLump("CUT", cut, static_cast<uint32_t>(whole.size()));
     },
     {"CUT"}, {"CUT.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const std::map<std::pair<uint32_t, uint32_t>, uint8_t> expected{
           {{0, 0}, 1}, {{0, 1}, 1}, {{1, 0}, 2}, {{1, 1}, 2}};
       EXPECT_EQ(drawnPixels(run.file("CUT.BMP")), expected);
     }},
    {"LumpOfSixteenMebibytesOverATinyFile",
     [] { return lastLump("HUGE", twoByTwo(), 0xFFFFFF); }, {"HUGE"}, {"HUGE.BMP"}},
};

const Case kFlatCases[] = {
    {"FlatShorterThan4096Bytes",
     // Its size says flat; the file ends after 100 bytes, the rest of the flat is colour 0.
     [] { return lastLump("SHORT", Bytes(100, 7), 4096); }, {"SHORT"}, {"SHORT.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const Bytes& bmp = run.file("SHORT.BMP");
       EXPECT_EQ(bmp.size(), 5174u);
       const auto drawn = drawnPixels(bmp);
       EXPECT_EQ(drawn.size(), 100u);
       EXPECT_EQ(drawn.count({63, 0}) + drawn.count({35, 1}), 2u);
       EXPECT_EQ(drawn.count({36, 1}), 0u);
     }},
    {"LumpOfFewerBytesIsNoFlat", [] { return wadOf({{"SHORT", Bytes(100, 0)}}); }, {}, {}},
    {"FlatOfOneMoreThan64KiB",
     // Only the low 16 bits of a size tell a flat; the first 4,096 bytes are drawn.
     [] { return wadOf({{"LONG", Bytes(65536 + 4096, 5)}}); }, {"LONG"}, {"LONG.BMP"}, nullptr,
     [](const ProgramRun& run) { EXPECT_EQ(drawnPixels(run.file("LONG.BMP")).size(), 4096u); }},
};

const Case kPatchCases[] = {
    {"ColumnZeroOffsetPastTheLump",
     // Only the header and the column offsets: nothing to draw, a blank 4 x 4 picture.
     [] {
       Bytes lump = rawPatch(3, 4, {});
       WadBuilder wad;
       wad.add("HOLLOW", lump);
       wad.addData(nines());
       return wad.build();
     },
     {"HOLLOW"}, {"HOLLOW.BMP"}, nullptr,
     [](const ProgramRun& run) { EXPECT_TRUE(drawnPixels(run.file("HOLLOW.BMP")).empty()); }},
    {"ColumnZeroOffsetPastAShortLump",
     // A lump of 20 bytes whose width of 100 puts column 0 at offset 408.
     [] {
       Bytes lump = rawPatch(100, 4, {});
       lump.resize(20);
       WadBuilder wad;
       wad.add("CUTOFFS", lump);
       wad.addData(Bytes(400, 255));
       wad.addData(nines());
       return wad.build();
     },
     {"CUTOFFS"}, {"CUTOFFS.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const Bytes& bmp = run.file("CUTOFFS.BMP");
       EXPECT_EQ(get32(bmp, 18), 100u);
       EXPECT_TRUE(drawnPixels(bmp).empty());
     }},
    {"ColumnsLackingTheClosing255",
     // Column 0's post ends the lump with no 255: column 1 is not drawn from the bytes after it.
     [] {
       WadBuilder wad;
       wad.add("OPEN", rawPatch(2, 8, {0, 4, 0, 1, 2, 3, 4, 0}));
       wad.addData(nines());
       return wad.build();
     },
     {"OPEN"}, {"OPEN.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const std::map<std::pair<uint32_t, uint32_t>, uint8_t> expected{
           {{0, 0}, 1}, {{0, 1}, 2}, {{0, 2}, 3}, {{0, 3}, 4}};
       EXPECT_EQ(drawnPixels(run.file("OPEN.BMP")), expected);
     }},
    {"PostRunningPastTheLump",
     [] {
       WadBuilder wad;
       wad.add("SPILL", rawPatch(1, 8, {0, 200, 0, 6, 6, 6, 6, 6}));
       wad.addData(nines());
       return wad.build();
     },
     {"SPILL"}, {"SPILL.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const auto drawn = drawnPixels(run.file("SPILL.BMP"));
       EXPECT_EQ(drawn.size(), 5u);
       for (const auto& [at, colour] : drawn) EXPECT_EQ(colour, 6) << "only the lump's own bytes";
     }},
    {"PostPastRow255OfATallPicture",
     // Rows 250-269 of a picture 520 high: drawn at their true rows in the exported file.
     [] { return wadOf({{"TALL", makePatch(1, 520, {{{250, Bytes(20, 8)}}})}}); }, {"TALL"}, {"TALL.BMP"},
     nullptr,
     [](const ProgramRun& run) {
       const auto drawn = drawnPixels(run.file("TALL.BMP"));
       EXPECT_EQ(drawn.size(), 20u);
       EXPECT_EQ(drawn.count({0, 250}) + drawn.count({0, 269}), 2u);
     }},
    {"PostPastTheBottomOfThePicture",
     // Rows 254-263 of a picture 256 high: the rows past its height are not in the file.
     [] { return wadOf({{"DEEP", makePatch(1, 256, {{{254, Bytes(10, 8)}}})}}); }, {"DEEP"}, {"DEEP.BMP"},
     nullptr, [](const ProgramRun& run) { EXPECT_EQ(drawnPixels(run.file("DEEP.BMP")).size(), 2u); }},
    {"PostPastRow199OfAShortPicture",
     // The view wraps such rows through the frame; the 4 x 8 picture itself stays blank.
     [] { return wadOf({{"LOW", makePatch(1, 8, {{{254, Bytes(254, 8)}}})}}); }, {"LOW"}, {"LOW.BMP"},
     nullptr, [](const ProgramRun& run) { EXPECT_TRUE(drawnPixels(run.file("LOW.BMP")).empty()); }},
    {"WidthZero", [] { return wadOf({{"NARROW", rawPatch(0, 4, {255})}}); }, {}, {}},
    {"WidthOne",
     [] { return wadOf({{"ONE", makePatch(1, 3, {{{0, {5, 6, 7}}}})}}); }, {"ONE"}, {"ONE.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const Bytes& bmp = run.file("ONE.BMP");
       EXPECT_EQ(bmp.size(), 1078u + 4 * 4);
       EXPECT_EQ(pixelAt(bmp, 0, 2), 7);
     }},
    {"Width65535",
     // columnofs[0] of 4 x 65,535 + 8 is 4 in 16 bits: the columns start inside the header.
     [] {
       Bytes lump{0xFF, 0xFF, 1, 0, 255, 255, 255, 255, 4, 0, 0, 0};
       return wadOf({{"WIDEST", lump}});
     },
     {"WIDEST"}, {"WIDEST.BMP"}, nullptr,
     [](const ProgramRun& run) {
       const Bytes& bmp = run.file("WIDEST.BMP");
       EXPECT_EQ(get32(bmp, 18), 65536u);
       EXPECT_EQ(get32(bmp, 22), 4u);
     }},
    {"Width65535Height65535",
     [] {
       Bytes lump{0xFF, 0xFF, 0xFF, 0xFF, 255, 255, 255, 255, 4, 0, 0, 0};
       return wadOf({{"VAST", lump}, {"PIC", twoByTwo()}});
     },
     {"VAST", "PIC"}, {"PIC.BMP"}, "too large to export"},
    {"EntriesTakingTurnsOverTwoVastLumps",
     // Found while sizing the fuzzer's timeout: no entry shares its lump with the next, so each
     // is written at the size its header claims (4,093 of them at 16 Mi pixels ran for minutes).
     [] {
       const Bytes vast{0xFF, 0xFF, 1, 0, 255, 255, 255, 255, 4, 0, 0, 0};
       WadBuilder wad;
       const uint32_t first = wad.addData(vast), second = wad.addData(vast);
       for (const char* name : {"V1", "V2", "V3", "V4", "V5", "V6"})
         wad.addEntry(name, name[1] % 2 == 1 ? first : second, static_cast<uint32_t>(vast.size()));
       return wad.build();
     },
     {"V1", "V2", "V3", "V4", "V5", "V6"}, {"V1.BMP", "V2.BMP", "V3.BMP", "V4.BMP", "V5.BMP", "V6.BMP"}, nullptr,
     [](const ProgramRun& run) { EXPECT_EQ(run.file("V6.BMP").size(), 1078u + 65536u * 4u); }},
    {"HeightZero",
     [] { return wadOf({{"FLATLINE", makePatch(3, 0, {{{0, {1}}}})}}); }, {"FLATLINE"}, {"FLATLINE.BMP"},
     nullptr, [](const ProgramRun& run) { EXPECT_EQ(run.file("FLATLINE.BMP").size(), 1078u); }},
    {"LumpShorterThanAPatchHeader",
     // Six bytes whose probe, read on into the bytes after them, looks like a patch 1 wide.
     [] {
       WadBuilder wad;
       wad.add("STUB", {1, 0, 1, 0, 0, 0});
       wad.addData({0, 0, 12, 0});
       wad.addData(nines());
       return wad.build();
     },
     {"STUB"}, {"STUB.BMP"}, nullptr,
     [](const ProgramRun& run) { EXPECT_TRUE(drawnPixels(run.file("STUB.BMP")).empty()); }},
};

const Case kEmptyAndNameCases[] = {
    {"LumpsOfZeroBytes",
     // A marker of 0 bytes stands where the next lump begins, so it probes as that picture;
     // it is not exported on its own, and the batch skips it for sharing the position.
     [] {
       WadBuilder wad;
       wad.add("P_START", {});
       wad.add("PIC", twoByTwo());
       wad.add("P_END", {});
       return wad.build();
     },
     {"P_START", "PIC"}, {"PIC.BMP"}, "empty lump, nothing written"},
    {"NameOfEightBytesWithoutNul", [] { return wadOf({{"ABCDEFGH", twoByTwo()}}); }, {"ABCDEFGH"}, {"ABCDEFGH.BMP"}},
    {"NameOfUpperHalfBytes",
     // Code page 437 characters, as the PC shows them, in the host's UTF-8.
     [] { return wadOf({{"\x80\xE9\xFF", twoByTwo()}}); }, {"\x80\xE9\xFF"}, {"\xC3\x87\xCE\x98\xC2\xA0.BMP"}},
    {"NameWithASlash", [] { return wadOf({{"A/B", twoByTwo()}, {"../X", twoByTwo()}}); }, {"A/B", "../X"}, {},
     "not a usable file name"},
    {"NamesOfDots",
     // A leading dot would make a folder's name or a hidden file; a dot further in is kept.
     [] {
       return wadOf({{".", twoByTwo()},
                     {"..", twoByTwo()},
                     {"...", twoByTwo()},
                     {".CHPA0", twoByTwo()},
                     {"..CHPA0", twoByTwo()},
                     {"a.b", twoByTwo()},
                     {"AB.", twoByTwo()}});
     },
     {".", "..", "...", ".CHPA0", "..CHPA0", "a.b", "AB."}, {"A.B.BMP", "AB..BMP"}, "not a usable file name"},
    {"NamesWithControlBytes",
     [] {
       return wadOf({{"\x01" "A", twoByTwo()}, {"A\tB", twoByTwo()}, {"DEL\x7F", twoByTwo()}, {"\x1B", twoByTwo()}});
     },
     {"\x01" "A", "A\tB", "DEL\x7F", "\x1B"}, {}, "not a usable file name"},
    {"NameOfNothing", [] { return wadOf({{"", twoByTwo()}}); }, {""}, {}, "not a usable file name"},
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Directory, Malformed, ::testing::ValuesIn(kDirectoryCases), caseName);
INSTANTIATE_TEST_SUITE_P(Flats, Malformed, ::testing::ValuesIn(kFlatCases), caseName);
INSTANTIATE_TEST_SUITE_P(Patches, Malformed, ::testing::ValuesIn(kPatchCases), caseName);
INSTANTIATE_TEST_SUITE_P(EmptyLumpsAndNames, Malformed, ::testing::ValuesIn(kEmptyAndNameCases), caseName);

}  // namespace
}  // namespace ombrelle
