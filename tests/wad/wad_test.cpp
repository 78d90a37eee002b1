// The WAD's header, directory and lump judge, called directly over bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support.h"
#include "wad/wad.h"

namespace ombrelle {
namespace {

using testing::Bytes;
using testing::put16;
using testing::put32;

// The opening bytes of a patch: the width at 0 and the first column's offset at 8, the rest zero.
// A field that does not fit in the size is left out, which allows probes that are cut short.
Bytes probeOf(uint16_t width, uint32_t columnofs0, size_t size = 16) {
  Bytes bytes(size);
  if (size >= 2) put16(bytes, 0, width);
  if (size >= 12) put32(bytes, 8, columnofs0);
  return bytes;
}

// The size is the lump's own, given apart from the probe, which holds only its first bytes.
struct JudgeCase {
  const char* what;
  Bytes probe;
  uint32_t size;
  wad::PictureKind kind;
};

class Judging : public ::testing::TestWithParam<JudgeCase> {};

// A patch is known by its first column starting right after the table of offsets, at 4w + 8, and
// this is tried before the size of a flat.
TEST_P(Judging, TellsPatchFlatOrNoneFromTheProbeAndTheSize) {
  EXPECT_EQ(wad::judgeLump(GetParam().probe, GetParam().size), GetParam().kind) << GetParam().what;
}

using wad::PictureKind;
// Width 3 gives 4 * 3 + 8 = 20, and 0xABCD0014 passes as its low half is 20 too. In 16 bits, width
// 16383 gives 65540, which wraps to 4. The probe of nine bytes has width 1 and so the offset 12.
// Sixteen bytes of 7 are no patch, as the width 0x0707 would need the offset 7204, so there the
// size alone decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judging,
    ::testing::Values(
        JudgeCase{"columns right after the offsets", probeOf(3, 20), 100, PictureKind::patch},
        JudgeCase{"one byte further", probeOf(3, 21), 100, PictureKind::none},
        JudgeCase{"one byte nearer", probeOf(3, 19), 100, PictureKind::none},
        JudgeCase{"width 0 with offset 8", probeOf(0, 8), 100, PictureKind::none},
        JudgeCase{"the high half of columnofs[0] is not looked at", probeOf(3, 0xABCD0014), 100, PictureKind::patch},
        JudgeCase{"4w + 8 compared in 16 bits", probeOf(16383, 4), 100, PictureKind::patch},
        // Missing bytes read as zero: a bare width word of 16,382 wraps 4w + 8 to 0.
        JudgeCase{"a probe of the width word alone", probeOf(16382, 0, 2), 2, PictureKind::patch},
        JudgeCase{"a probe cut inside columnofs[0]", Bytes{1, 0, 0, 0, 0, 0, 0, 0, 12}, 9, PictureKind::patch},
        JudgeCase{"an empty probe", Bytes{}, 0, PictureKind::none},
        JudgeCase{"4,096 bytes", Bytes(16, 7), 4096, PictureKind::flat},
        JudgeCase{"a patch of 4,096 bytes is a patch", probeOf(2, 16), 4096, PictureKind::patch},
        JudgeCase{"4,096 in the low 16 bits", Bytes(16, 7), 65536 + 4096, PictureKind::flat},
        JudgeCase{"4,096 in the low 16 bits of a 32-bit size", Bytes(16, 7), 0x01001000, PictureKind::flat},
        JudgeCase{"4,095 bytes", Bytes(16, 7), 4095, PictureKind::none},
        JudgeCase{"4,097 bytes", Bytes(16, 7), 4097, PictureKind::none}));

// Fields are put together byte by byte, lowest first, and each byte past the end counts as 0. A
// cut header or entry therefore still gives values and no error, and the caller has to check
// isWad.
TEST(Directory, HeaderAndEntriesReadLittleEndianAndShortBytesAsZero) {
  Bytes header = {'P', 'W', 'A', 'D', 0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40};
  const wad::Header read = wad::readHeader(header);
  EXPECT_TRUE(read.isWad());
  EXPECT_EQ(read.numlumps, 0x04030201u);
  EXPECT_EQ(read.infotableofs, 0x40302010u);
  header[0] = 'p';
  EXPECT_FALSE(wad::readHeader(header).isWad()) << "the identification is compared exactly";
  header[0] = 'I';
  EXPECT_TRUE(wad::readHeader(header).isWad());
  // Only the lowest byte of numlumps is there, and the other three read as 0.
  EXPECT_EQ(wad::readHeader(Bytes{'I', 'W', 'A', 'D', 5}).numlumps, 5u);

  const Bytes entry = {0x78, 0x56, 0x34, 0x12, 0x00, 0x10, 0x00, 0x00, 'F', 'L', 'O', 'O', 'R', '1', 0, 'Z'};
  const wad::DirectoryEntry e = wad::readDirectoryEntry(entry);
  EXPECT_EQ(e.filepos, 0x12345678u);
  EXPECT_EQ(e.size, 4096u);
  EXPECT_EQ(e.name, (wad::LumpName{'F', 'L', 'O', 'O', 'R', '1', 0, 'Z'})) << "all eight bytes, past the NUL too";
  // Ten bytes hold filepos, size and the first two letters of the name.
  const wad::DirectoryEntry cut = wad::readDirectoryEntry(ByteSpan(entry).first(10));
  EXPECT_EQ(cut.name, (wad::LumpName{'F', 'L', 0, 0, 0, 0, 0, 0}));
}

// An entry takes 16 bytes, and the count is the smaller of numlumps and the whole entries between
// the directory's start and the end of the file. So 159 bytes hold 9, and 175 bytes still give 10
// because the header says no more. A start past the end must give 0 and not a wrapped difference.
TEST(Directory, HoldsNoMoreEntriesThanTheFileHasRoomFor) {
  wad::Header header;
  header.numlumps = 10;
  header.infotableofs = 100;
  EXPECT_EQ(wad::entriesHeld(header, 100 + 160), 10u);
  EXPECT_EQ(wad::entriesHeld(header, 100 + 160 + 15), 10u);
  EXPECT_EQ(wad::entriesHeld(header, 100 + 159), 9u) << "a part entry at the end is not one";
  EXPECT_EQ(wad::entriesHeld(header, 100), 0u);
  EXPECT_EQ(wad::entriesHeld(header, 50), 0u) << "a directory past the end of the file";
  header.numlumps = 0xFFFFFFFF;
  // A numlumps as large as it can be is bounded by the file, so it cannot make a reader expect
  // more than the 3000 entries that fit.
  EXPECT_EQ(wad::entriesHeld(header, 100 + 16 * 3000), 3000u);
}

// The flag drops the test of the name but not that of the size. The size is compared whole, so
// 4000 + 65536 is refused, unlike a flat's size, of which only the low 16 bits count.
TEST(Directory, EndScreensAreTheirFourNamesInAnyCaseAtExactly4000Bytes) {
  const auto entry = [](const char* name, uint32_t size) {
    wad::DirectoryEntry e{12, size, {}};
    // The name field holds eight bytes, zero-filled when the name is shorter and without a closing
    // zero when it is full.
    std::copy_n(name, std::min<size_t>(std::char_traits<char>::length(name), 8), e.name.begin());
    return e;
  };
  struct Case {
    const char* name;
    uint32_t size;
    bool byName, anyName;
  };
  for (const Case& c : {Case{"ENDOOM", 4000, true, true}, Case{"endtext", 4000, true, true},
                        Case{"EndStrf", 4000, true, true}, Case{"ENDBOOM", 4000, true, true},
                        Case{"ENDOOM", 3999, false, false}, Case{"ENDOOM", 4000 + 65536, false, false},
                        Case{"ENDOOMX", 4000, false, true}, Case{"ENDOO", 4000, false, true},
                        Case{"CREDIT", 4000, false, true}}) {
    EXPECT_EQ(wad::isEndScreen(entry(c.name, c.size), false), c.byName) << c.name << " " << c.size;
    EXPECT_EQ(wad::isEndScreen(entry(c.name, c.size), true), c.anyName) << c.name << " " << c.size;
  }
}

// An end screen's name wins over what its bytes were judged; in a flats
// namespace only a patch of a flat's size becomes a flat.
TEST(Directory, NamesAndFlatsNamespacesJudgeOverTheBytes) {
  using wad::PictureKind;
  const wad::DirectoryEntry endoom{12, 4000, {'E', 'N', 'D', 'O', 'O', 'M'}};
  const wad::DirectoryEntry credit{12, 4000, {'C', 'R', 'E', 'D', 'I', 'T'}};
  // The name is taken whatever the bytes looked like, patch or none. CREDIT has the size but not
  // the name, so it turns to text only when the flag allows any name.
  EXPECT_EQ(wad::judgeByName(PictureKind::patch, endoom, false), PictureKind::text);
  EXPECT_EQ(wad::judgeByName(PictureKind::none, endoom, false), PictureKind::text);
  EXPECT_EQ(wad::judgeByName(PictureKind::patch, credit, false), PictureKind::patch);
  EXPECT_EQ(wad::judgeByName(PictureKind::none, credit, true), PictureKind::text);
  EXPECT_EQ(wad::judgeInFlats(PictureKind::patch, 4096), PictureKind::flat);
  EXPECT_EQ(wad::judgeInFlats(PictureKind::patch, 4096 + 65536), PictureKind::flat) << "the low 16 bits, as a flat is judged";
  EXPECT_EQ(wad::judgeInFlats(PictureKind::patch, 4000), PictureKind::patch);
  // A PNG keeps its kind even at a flat's size.
  EXPECT_EQ(wad::judgeInFlats(PictureKind::png, 4096), PictureKind::png);
}

// Only where the lump starts is looked at. It may start right after the 12 bytes of the header and
// no later than the file's last byte, so 999 passes in a file of 1000 although 4096 bytes from
// there run past the end.
TEST(Directory, OnlyLumpsInsideTheFileAndPastTheHeaderMayBePictures) {
  const auto at = [](uint32_t filepos) { return wad::DirectoryEntry{filepos, 4096, {}}; };
  EXPECT_FALSE(wad::mayHoldPicture(at(0), 1000));
  EXPECT_TRUE(wad::mayHoldPicture(at(12), 1000));
  EXPECT_TRUE(wad::mayHoldPicture(at(999), 1000));
  EXPECT_FALSE(wad::mayHoldPicture(at(1000), 1000));
  EXPECT_FALSE(wad::mayHoldPicture(at(5000), 1000));
}

// The finder keeps the position of the last entry that qualified, so the entries have to be shown
// to it in directory order. One palette is 256 colours of 3 bytes, 768 in all.
TEST(Directory, ThePaletteIsTheLastWholePlaypalInsideTheFile) {
  const auto entry = [](const char* name, uint32_t filepos, uint32_t size) {
    wad::DirectoryEntry e{filepos, size, {}};
    std::copy_n(name, std::min<size_t>(8, std::char_traits<char>::length(name)), e.name.begin());
    return e;
  };
  wad::PlaypalFinder finder(100000);
  EXPECT_FALSE(finder.position());
  finder.look(entry("PLAYPAL", 100, 767));
  EXPECT_FALSE(finder.position()) << "shorter than one palette";
  finder.look(entry("PLAYPAL", 200, 10752));
  EXPECT_EQ(finder.position(), 200u);
  finder.look(entry("PLAYPAL", 300, 768));
  EXPECT_EQ(finder.position(), 300u) << "a later one replaces it";
  // An entry that does not qualify leaves the earlier position in place and does not clear it.
  finder.look(entry("PLAYPAL", 100000, 768));
  EXPECT_EQ(finder.position(), 300u) << "one that starts at the end of the file";
  // All eight bytes of the name are compared, so a longer name that begins with PLAYPAL is not
  // taken.
  finder.look(entry("PLAYPALS", 400, 768));
  finder.look(entry("COLORMAP", 500, 8704));
  EXPECT_EQ(finder.position(), 300u);
}

}  // namespace
}  // namespace ombrelle
