// BMP export: the bytes of the files, their names, failures. Export all and
// the batch command line are in tests/app/batch_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::BmpHeader;
using testing::Bytes;
using testing::pixelAt;
using testing::readHeader;
using testing::runProgram;
using testing::WadBuilder;

// Values run from 1 to 250 and are never 0, so a pixel cannot be mistaken for padding or an
// untouched byte. Neighbouring rows differ by 5, which shows up a wrong row order: (0, 0) is 1 and
// (0, 63) is 66.
Bytes flat() {
  return testing::makeFlat([](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 250 + 1); });
}

// The size adds up as 54 bytes of headers, 1,024 of colour table and 4,096 of pixels, 5,174 in
// all; the pixels therefore start at 1,078.
TEST(Bmp, AFlatIs64By64WithItsLastRowFirst) {
  WadBuilder wad;
  wad.add("FLOOR7", flat());
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x");
  const Bytes& file = run.file("FLOOR7.BMP");
  ASSERT_EQ(file.size(), 5174u);
  const BmpHeader h = readHeader(file);
  EXPECT_EQ(h.fileSize, 5174u);
  EXPECT_EQ(h.offBits, 1078u);
  EXPECT_EQ(h.infoSize, 40u);
  EXPECT_EQ(h.width, 64u);
  EXPECT_EQ(h.height, 64u);
  EXPECT_EQ(h.planes, 1u);
  EXPECT_EQ(h.bitCount, 8u);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.imageSize, 4096u);
  // The last four 32-bit fields of the info header, bytes 38 to 53, are all left at zero.
  EXPECT_TRUE(std::all_of(file.begin() + 38, file.begin() + 54, [](uint8_t b) { return b == 0; }));
  const Bytes source = flat();
  // BMP rows run from the bottom up, so the first 64 pixel bytes must be row 63 of the flat.
  EXPECT_TRUE(std::equal(file.begin() + 1078, file.begin() + 1078 + 64, source.begin() + 63 * 64));
  EXPECT_TRUE(std::equal(file.begin() + 54, file.begin() + 1078, run.viewer->bmpPalette().begin()));
}

// 10 x 7 becomes 12 x 8, which is 96 pixels and a file of 1,078 + 96 = 1,174 bytes. The picture is
// solid 5, so any 0 found is padding and any 5 outside 10 x 7 is a spill.
TEST(Bmp, APatchIsRoundedUpAndPaddedWithColourZero) {
  std::vector<testing::Column> columns(10, testing::Column{{0, Bytes(7, 5)}});
  WadBuilder wad;
  wad.add("PIC", testing::makePatch(10, 7, columns));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x");
  const Bytes& file = run.file("PIC.BMP");
  ASSERT_EQ(file.size(), 1174u);
  const BmpHeader h = readHeader(file);
  EXPECT_EQ(h.width, 12u);
  EXPECT_EQ(h.height, 8u);
  EXPECT_EQ(h.fileSize, 1174u);
  EXPECT_EQ(h.imageSize, 96u);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 12; ++x) EXPECT_EQ(pixelAt(file, x, y), x < 10 && y < 7 ? 5 : 0) << x << "," << y;
  }
}

// 320 x 200 is the whole visible screen: 64,000 pixels after the 1,078 bytes before them. A height
// of 0 still gives a file, made of the headers and the colour table alone.
TEST(Bmp, SizesAtTheFramesBoundsAndHeightZero) {
  WadBuilder wad;
  wad.add("FULL", testing::makePatch(320, 200, {{{199, {4}}}}));
  wad.add("FLATLINE", testing::makePatch(5, 0, {}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x Down x");
  const Bytes& full = run.file("FULL.BMP");
  EXPECT_EQ(full.size(), 65078u);
  EXPECT_EQ(readHeader(full).fileSize, 65078u);
  // The one post starts at row 199, so this pixel is lost if the last row is dropped.
  EXPECT_EQ(pixelAt(full, 0, 199), 4);
  const Bytes& line = run.file("FLATLINE.BMP");
  EXPECT_EQ(line.size(), 1078u);
  EXPECT_EQ(readHeader(line).height, 0u);
  EXPECT_EQ(readHeader(line).imageSize, 0u);
}

TEST(Bmp, APictureLargerThanTheScreenIsWrittenAsItTrulyIs) {
  // 345 x 101 and 12 x 260: the frame cannot hold them as they are.
  std::vector<testing::Column> wide(345);
  // The two marks lie in opposite corners of the picture, so a wrong row length or a cut at column
  // 320 misplaces the second.
  wide[0] = {{0, {1}}};
  wide[344] = {{100, {2}}};
  std::vector<testing::Column> tall(12);
  // A post's start is one byte and 255 closes the column, so 254 is the lowest row a post can
  // start at here. The first post covers rows 0 to 254 with 3, and the second then overwrites row
  // 254 with 7, so the order of drawing is checked too.
  tall[11] = {{0, Bytes(255, 3)}, {255 - 1, {7}}};
  WadBuilder wad;
  wad.add("WIDE", testing::makePatch(345, 101, wide));
  wad.add("TALL", testing::makePatch(12, 260, tall));
  // WIDE is exported from the list and TALL from the graphics view, so both ways are covered.
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x Space Down x");
  const Bytes& file = run.file("WIDE.BMP");
  const BmpHeader h = readHeader(file);
  EXPECT_EQ(h.width, 348u);
  EXPECT_EQ(h.height, 104u);
  EXPECT_EQ(file.size(), 1078u + 348u * 104u);
  EXPECT_EQ(h.fileSize, file.size());
  EXPECT_EQ(pixelAt(file, 0, 0), 1);
  EXPECT_EQ(pixelAt(file, 344, 100), 2);
  EXPECT_EQ(pixelAt(file, 1, 0), 0);
  const Bytes& tallFile = run.file("TALL.BMP");
  EXPECT_EQ(readHeader(tallFile).height, 260u);
  EXPECT_EQ(pixelAt(tallFile, 11, 254), 7);
  EXPECT_EQ(pixelAt(tallFile, 11, 253), 3);
}

TEST(Bmp, XFromTheListShowsThePictureThenTheListAgain) {
  WadBuilder wad;
  wad.add("A", testing::makePatch(4, 4, {{{0, {9}}}}));
  wad.add("B", testing::makePatch(4, 4, {{{1, {8}}}}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Down x");
  // The rows of the screen text lie 81 characters apart, so this is row 4, column 26: the marker
  // must still point at B after the export.
  EXPECT_EQ(run.screens().back().substr(4 * 81 + 26, 7), "--->  B");
  EXPECT_EQ(run.pc().videoMode(), platform::kTextMode);
  // B's post starts at row 1, and offset 320 is the first pixel of that row. The frame keeps it
  // after the return to text mode.
  EXPECT_EQ(run.pc().frame()[320], 8) << "the picture was drawn to be written";
  EXPECT_EQ(pixelAt(run.file("B.BMP"), 0, 1), 8);
  EXPECT_FALSE(run.state().graphicsView);
}

TEST(Bmp, XInTheGraphicsViewWritesWhatTheScreenShowsAndLeavesIt) {
  WadBuilder wad;
  wad.add("FLAT", flat());
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter Space t x");
  EXPECT_EQ(run.file("FLAT.BMP").size(), 5174u) << "after T the one flat, not the tiles";
  EXPECT_EQ(run.screens().back(), "graphics");
  EXPECT_TRUE(run.state().graphicsView);
}

// The name is given as its eight raw bytes, so a case can hold zeros, control bytes and bytes
// after the terminator.
struct NameCase {
  Bytes lumpName;
  std::string file;  // empty: nothing is written
};

class BmpNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(BmpNames, ComeFromTheLumpName) {
  WadBuilder wad;
  // Built from iterators, because a constructor from a C string would stop at the first zero byte.
  const std::string name(GetParam().lumpName.begin(), GetParam().lumpName.end());
  wad.add(name, testing::makePatch(1, 1, {{{0, {1}}}}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x");
  std::vector<std::string> written;
  // The machine starts with only the WAD and the palette file, so whatever else it holds was
  // written by the export.
  for (const auto& [file, bytes] : run.machine->files.files)
    if (file != "doom2.wad" && file != "COLOR.PAL") written.push_back(file);
  if (GetParam().file.empty()) {
    EXPECT_TRUE(written.empty());
    ASSERT_EQ(run.messages().size(), 1u);
    EXPECT_NE(run.messages()[0].find("not a usable file name"), std::string::npos);
  } else {
    EXPECT_EQ(written, std::vector<std::string>{GetParam().file});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BmpNames,
    ::testing::Values(NameCase{{'A', 'B', 'C', '[', '1', 0, 0, 0}, "ABC11.BMP"},
                      NameCase{{'W', 'A', 'L', 'L', '\\', ']', 0, 0}, "WALL23.BMP"},
                      NameCase{{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGH.BMP"},
                      NameCase{{'A', 'B', 0, 'C', 'D', 'E', 'F', 'G'}, "AB.BMP"},
                      NameCase{{'v', 'i', 'l', 'e', '_', 'a', '1', 0}, "VILE_A1.BMP"},
                      NameCase{{0x80, 'X', 0, 0, 0, 0, 0, 0}, "\u00c7X.BMP"},
                      NameCase{{'.', '.', '/', 'E', 'T', 'C', 0, 0}, ""},
                      NameCase{{'.', '.', 0, 0, 0, 0, 0, 0}, ""},
                      NameCase{{'A', 0x0A, 'B', 0, 0, 0, 0, 0}, ""},
                      NameCase{{0, 'A', 'B', 0, 0, 0, 0, 0}, ""}));

// "SAME[" is written as SAME1.BMP, so both exports go to one file and the pixel must be the second
// picture's 2.
TEST(Bmp, TwoPicturesOfOneFileNameLeaveTheLastWritten) {
  WadBuilder wad;
  wad.add("SAME[", testing::makePatch(1, 1, {{{0, {1}}}}));
  wad.add("SAME1", testing::makePatch(1, 1, {{{0, {2}}}}));
  auto run = runProgram(testing::wadFiles(wad.build()), "Enter x Down x");
  EXPECT_EQ(pixelAt(run.file("SAME1.BMP"), 0, 0), 2);
}

TEST(Bmp, FailuresAreToldAndLoseNothing) {
  WadBuilder wad;
  wad.add("REFUSED", testing::makePatch(1, 1, {{{0, {1}}}}));
  wad.add("BIG", testing::makePatch(300, 200, {}));
  wad.add("SMALL", testing::makePatch(1, 1, {{{0, {1}}}}));
  // The machine is set up by hand here because the refused name and the capacity must be in place
  // before the viewer runs.
  auto machine = std::make_unique<testing::Machine>();
  machine->files.files = testing::wadFiles(wad.build());
  machine->files.files["BIG.BMP"] = Bytes(10, 0xAB);
  machine->files.refusedNames = {"REFUSED.BMP"};
  // Room for what is there and the small file, not for the big one.
  machine->files.capacity = machine->files.bytesStored() + 2000;
  // BIG would need 1,078 + 60,000 bytes and cannot fit in the 2,000 spare ones; SMALL needs 1,094
  // and can. SMALL comes last to show that a failure does not stop later exports.
  machine->keys("Enter x Down x Down x");
  Viewer viewer(machine->pc, {});
  // Failed exports are reported as messages and do not change the exit code.
  EXPECT_EQ(viewer.run(), 0);
  const auto& files = machine->files.files;
  EXPECT_FALSE(files.contains("REFUSED.BMP"));
  EXPECT_EQ(files.at("BIG.BMP"), Bytes(10, 0xAB)) << "the older file survives a full disk";
  EXPECT_EQ(files.at("SMALL.BMP").size(), 1078u + 4u * 4u) << "the export after a failure goes on";
  const auto& messages = machine->frontEnd.messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("REFUSED.BMP"), std::string::npos);
  EXPECT_NE(messages[1].find("BIG.BMP"), std::string::npos);
}

}  // namespace
}  // namespace ombrelle
