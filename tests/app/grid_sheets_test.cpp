// --sheet's grid sheets in memory: pictures let go after their first
// reading and read again for their page make the same files as pictures
// kept; a namespace's pictures in the table's order on one sheet.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace ombrelle {
namespace {

using testing::Bytes;

Bytes sheetsWad() {
  testing::WadBuilder wad;
  wad.add("TITLE", testing::makePatch(3, 5, {{{0, {1, 2}}, {3, {4, 5}}}, {{1, {6, 7, 8}}}, {{0, {9}}}}));
  wad.add("F_START", {});
  wad.add("FLOORA", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 250 + 1); }));
  wad.add("FLOORB", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>((x + y * 7) % 200 + 9); }));
  wad.add("FLOORC", testing::makeFlat([](int x, int y) { return static_cast<uint8_t>((x * y) % 230 + 2); }));
  wad.add("F_END", {});
  wad.add("P_START", {});
  wad.add("WALL", testing::makePatch(2, 9, {{{0, {10, 11, 12}}}, {{4, {13, 14}}}}));
  wad.add("P_END", {});
  return wad.build();
}

// The files of a --export-all --sheet run over the WAD, its exit code checked.
std::map<std::string, Bytes> sheetFiles(size_t keptBytes) {
  testing::Machine machine;
  machine.files.files = testing::wadFiles(sheetsWad(), "maps.wad");
  ViewerOptions options("maps.wad");
  options.sheets = true;
  options.sheetKeptBytes = keptBytes;
  Viewer viewer(machine.pc, options);
  EXPECT_EQ(viewer.exportAll(), 0);
  return machine.files.files;
}

TEST(GridSheets, PicturesReadAgainForTheirPageMakeTheSameFiles) {
  const auto kept = sheetFiles(size_t{64} << 20);
  // No flat's pixels kept (a flat's take 8,192 bytes): each read again for its page.
  const auto readAgain = sheetFiles(5000);
  ASSERT_TRUE(kept.contains("flats.png"));
  ASSERT_TRUE(kept.contains("patches.json"));
  ASSERT_TRUE(kept.contains("graphics.json"));
  EXPECT_EQ(kept, readAgain);
  const Bytes& json = kept.at("flats.json");
  const std::string text(json.begin(), json.end());
  const size_t a = text.find("\"FLOORA\""), b = text.find("\"FLOORB\""), c = text.find("\"FLOORC\"");
  EXPECT_TRUE(a < b && b < c && c != std::string::npos) << text;
}

}  // namespace
}  // namespace ombrelle
