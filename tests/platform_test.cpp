// The emulated PC's services, its key names, its snapshots and the
// escaping of what it prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "bytes/cp437.h"
#include "pc/keys.h"
#include "bytes/printable.h"
#include "pc/snapshot.h"
#include "app/names.h"
#include "app/viewer.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using platform::EmulatedPc;
using platform::Key;
using platform::MemoryFileSystem;

TEST(VideoServices, WriteStringWritesExactlyItsCellsAndLeavesTheCursor) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  // A position that the writes below do not touch, to show that writeString neither uses nor moves
  // the cursor.
  pc.setCursor(7, 9);
  const uint8_t bytes[] = {'A', 0, 'B', 0xC4};
  // Starting two cells before the end of row 3, the string leaves two bytes for row 4. Its length
  // is explicit, since the NUL inside is a cell to write and not an end.
  pc.writeString(3, 78, bytes, 4);  // runs on into the next row, as the BIOS does
  EXPECT_EQ(pc.cellChar(3, 78), 'A');
  EXPECT_EQ(pc.cellChar(3, 79), ' ');  // NUL shows as a blank
  EXPECT_EQ(pc.cellChar(4, 0), 'B');
  EXPECT_EQ(pc.cellChar(4, 1), 0xC4);
  // The cell just after the string stays blank, so four bytes filled four cells and no more.
  EXPECT_EQ(pc.cellChar(4, 2), ' ');
  EXPECT_EQ(pc.cellAttribute(4, 1), 0x07);
  EXPECT_EQ(pc.cursorRow(), 7);
  EXPECT_EQ(pc.cursorColumn(), 9);
  // One cell is left on the screen, so one of the three characters lands.
  pc.writeString(24, 79, "xyz");  // nothing is written past the last cell
  EXPECT_EQ(pc.cellChar(24, 79), 'x');
}

TEST(VideoServices, ModeSetsClearHomeAndResetTheDac) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  pc.writeString(5, 5, "text");
  pc.setCursor(5, 5);
  std::array<uint8_t, 768> rgb{};
  // The cast keeps the low byte, so component 256 starts again from 0. Values above 63 are needed
  // here to show what the DAC drops.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
  pc.setDacBlock(rgb);
  std::array<uint8_t, 768> back{};
  pc.readDacBlock(back);
  EXPECT_EQ(back[64], 0);  // low 6 bits kept
  EXPECT_EQ(back[127], 63);
  // 200 is 0xC8, and its low six bits are 8.
  EXPECT_EQ(back[200], 200 & 63);
  pc.frame()[100] = 9;
  // One mode set has to clear both the frame and the palette; each was given other values just
  // before.
  pc.setVideoMode(platform::kGraphicsMode);
  EXPECT_EQ(pc.frame()[100], 0);
  pc.readDacBlock(back);
  EXPECT_EQ(back, (std::array<uint8_t, 768>{}));
  // The text and the cursor were set before the graphics mode, so neither may come back on the
  // return to text mode.
  pc.setVideoMode(platform::kTextMode);
  EXPECT_EQ(pc.textRow(5), std::string(80, ' '));
  EXPECT_EQ(pc.cursorRow(), 0);
  EXPECT_EQ(pc.cursorColumn(), 0);
}

TEST(KeyboardServices, KeyWaitingLeavesTheKeyAndReadKeyTakesItInOrder) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  testing::RecordingFrontEnd frontEnd;
  pc.setFrontEnd(&frontEnd);
  pc.pushKey({0x2D, 'x'});
  pc.pushKey({0x01, 0x1B});
  EXPECT_TRUE(pc.keyWaiting());
  // Looking a second time shows that the first look left the queue alone.
  EXPECT_TRUE(pc.keyWaiting());
  EXPECT_EQ(pc.readKey(), (Key{0x2D, 'x'}));
  EXPECT_EQ(pc.readKey(), (Key{0x01, 0x1B}));
  EXPECT_FALSE(pc.keyWaiting());
  // With no key left, a headless key wait ends the run.
  EXPECT_THROW(pc.readKey(), platform::ProgramEnd);
}

TEST(DosFiles, HandlesReadSeekAndCount) {
  MemoryFileSystem files;
  files.files["data.bin"] = {1, 2, 3, 4, 5};
  EmulatedPc pc(files);
  const auto handle = pc.dosOpen("DATA.BIN");  // names match whatever their case
  ASSERT_TRUE(handle);
  // The first five handles, 0 to 4, belong to the DOS standard devices.
  EXPECT_GE(*handle, 5);
  uint8_t buffer[8] = {};
  pc.dosSeek(*handle, 3);
  // The read starts at offset 3 of five bytes, so it returns 2 of the 8 asked for, the values 4
  // and 5.
  EXPECT_EQ(pc.dosRead(*handle, 8, buffer), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(pc.dosSeekEnd(*handle), 5u);
  EXPECT_FALSE(pc.dosOpen("missing.bin"));
  // Seeking to the end counts as a seek like the other one. The short read counts once, and the
  // failed open not at all.
  EXPECT_EQ(pc.ioCounts().seeks, 2u);
  EXPECT_EQ(pc.ioCounts().reads, 1u);
  EXPECT_TRUE(pc.dosClose(*handle));
  EXPECT_EQ(pc.openFileCount(), 0u);
}

TEST(DosFiles, CreatedFileAppearsWholeOnCloseOrNotAtAll) {
  MemoryFileSystem files;
  files.files["OLD.BMP"] = {7, 7, 7};
  // The limit lies between the two files made below: 12 bytes are too many, 6 are not.
  files.capacity = 10;
  EmulatedPc pc(files);
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  auto handle = pc.dosCreate("OLD.BMP");
  ASSERT_TRUE(handle);
  pc.dosWrite(*handle, 6, bytes);
  // The second write brings the file to 12 bytes. The close still accepts it, and the lack of
  // space is told with the outcome.
  pc.dosWrite(*handle, 6, bytes);
  EXPECT_EQ(files.files["OLD.BMP"], (std::vector<uint8_t>{7, 7, 7})) << "nothing reaches the disk before the close";
  EXPECT_TRUE(pc.dosClose(*handle)) << "accepted; its outcome comes later";
  handle = pc.dosCreate("NEW.BMP");
  pc.dosWrite(*handle, 6, bytes);
  EXPECT_TRUE(pc.dosClose(*handle));
  // The list keeps the order of the closes, a failure included, so a caller can match outcomes to
  // files.
  EXPECT_EQ(pc.takeStoredFiles(true),
            (std::vector<platform::StoredFile>{{"OLD.BMP", false, "No space left on device"}, {"NEW.BMP", true, ""}}))
      << "12 bytes do not fit a 10-byte disk";
  EXPECT_EQ(files.files["OLD.BMP"], (std::vector<uint8_t>{7, 7, 7})) << "the older file survives";
  EXPECT_EQ(files.files["NEW.BMP"].size(), 6u);
  // A file still being created when the program ends is dropped.
  handle = pc.dosCreate("HALF.BMP");
  pc.dosWrite(*handle, 1, bytes);
  // Unlike dosClose, this does not store a file that is still being created.
  pc.closeAllFiles();
  // Looking the name up with operator[] would create an entry, so contains is used.
  EXPECT_FALSE(files.files.contains("HALF.BMP"));
}

// Each test works in a new folder under /tmp, which goes afterwards with whatever is in it. Since
// the folder starts empty, the tests can name the exact number of entries they expect, and a
// leftover temporary file shows as one too many.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The array is writable because mkdtemp puts the real name in place of the X's.
    char pattern[] = "/tmp/ombrelle-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(HostFolder, OpensByCaseInsensitiveMatchAndReplacesFilesAtomically) {
  std::ofstream(folder_ + "/Doom2.WAD") << "IWAD";
  std::filesystem::create_directory(folder_ + "/color.pal");
  platform::HostFileSystem host;
  EmulatedPc pc(host);
  const auto wad = pc.dosOpen(folder_ + "/doom2.wad");
  ASSERT_TRUE(wad);
  uint8_t buffer[4] = {};
  // The four bytes read here, "IWAD", are written to the picture below.
  EXPECT_EQ(pc.dosRead(*wad, 4, buffer), 4u);
  EXPECT_FALSE(pc.dosOpen(folder_ + "/COLOR.PAL")) << "a folder is not a file";

  std::ofstream(folder_ + "/PIC.BMP") << "old";
  const auto bmp = pc.dosCreate(folder_ + "/PIC.BMP");
  ASSERT_TRUE(bmp);
  pc.dosWrite(*bmp, 4, buffer);
  // The old three bytes must stay readable under the name while the new file is being written.
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 3u);
  EXPECT_TRUE(pc.dosClose(*bmp));
  // Taking the outcome first makes the size check below independent of when the store is done.
  EXPECT_EQ(pc.takeStoredFiles(true), (std::vector<platform::StoredFile>{{folder_ + "/PIC.BMP", true, ""}}));
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 4u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
  // The WAD, the folder color.pal and the picture make three.
  EXPECT_EQ(entries, 3u) << "no temporary file is left";
  EXPECT_FALSE(pc.dosCreate(folder_ + "/no-such-folder/X.BMP"));
  EXPECT_EQ(pc.dosLastError(), "No such file or directory");
}

TEST_F(HostFolder, FilesOfOneNameLandInOrderEitherWay) {
  // Files stay from the first pass, so in the second the very first create of each name is already
  // a replacement.
  for (const bool unnamed : {true, false}) {
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    std::vector<platform::StoredFile> expected;
    // Many files of two names in turn: whichever writer takes one, the last of each name wins.
    for (uint8_t i = 0; i < 40; ++i) {
      // The two names alternate, so each gets 20 files. A holds 38 at the end, the last even
      // number, and B holds 39.
      const std::string name = folder_ + (i % 2 == 0 ? "/A.BMP" : "/B.BMP");
      const auto handle = pc.dosCreate(name, 1);
      ASSERT_TRUE(handle);
      pc.dosWrite(*handle, 1, &i);
      EXPECT_TRUE(pc.dosClose(*handle));
      expected.push_back({name, true, ""});
    }
    EXPECT_EQ(pc.takeStoredFiles(true), expected) << "every outcome, in the order of the closes";
    std::ifstream a(folder_ + "/A.BMP"), b(folder_ + "/B.BMP");
    // Each file is one byte long, and that byte is the number of the round that wrote it, so an
    // older file landing last would be seen.
    EXPECT_EQ(a.get(), 38) << unnamed;
    EXPECT_EQ(b.get(), 39) << unnamed;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    EXPECT_EQ(entries, 2u) << "no hidden file is left";
  }
}

TEST_F(HostFolder, NamesTakenAndFreeInTurnAllLandWhole) {
  // After a replacement the writers look at each name first: a free name,
  // a folder in the way and a link to replace must all come out as before.
  for (const bool unnamed : {true, false}) {
    // The passes must start alike, and the first one leaves the free names taken and the link
    // replaced.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    std::ofstream(folder_ + "/TAKEN1.BMP") << "old";
    std::ofstream(folder_ + "/TAKEN2.BMP") << "old";
    std::ofstream(folder_ + "/TARGET") << "kept";
    // "TARGET" is looked up beside the link, in the same folder.
    std::filesystem::create_symlink("TARGET", folder_ + "/LINK.BMP");
    std::filesystem::create_directory(folder_ + "/DIR.BMP");
    platform::HostFileSystem host;
    host.useUnnamedFiles(unnamed);
    EmulatedPc pc(host);
    std::vector<platform::StoredFile> expected;
    // The order matters: the free names, the folder and the link each follow a name that is
    // replaced.
    for (const char* name : {"TAKEN1.BMP", "FREE1.BMP", "TAKEN2.BMP", "DIR.BMP", "FREE2.BMP", "LINK.BMP"}) {
      const auto handle = pc.dosCreate(folder_ + "/" + name, 2);
      if (std::string(name) == "DIR.BMP") {
        // A folder of that name is refused at the create or at the store.
        if (handle) {
          pc.dosWrite(*handle, 2, reinterpret_cast<const uint8_t*>("nw"));
          pc.dosClose(*handle);
          // Three files were closed before the folder's, so four outcomes are due and the refused
          // one is last. Once taken they do not come again, hence the cleared list; without a
          // handle the three remain to be checked at the end.
          const auto told = pc.takeStoredFiles(true);
          ASSERT_EQ(told.size(), expected.size() + 1);
          EXPECT_FALSE(told.back().stored);
          expected.clear();
        }
        continue;
      }
      ASSERT_TRUE(handle) << name;
      pc.dosWrite(*handle, 2, reinterpret_cast<const uint8_t*>("nw"));
      EXPECT_TRUE(pc.dosClose(*handle));
      expected.push_back({folder_ + "/" + name, true, ""});
    }
    EXPECT_EQ(pc.takeStoredFiles(true), expected) << unnamed;
    for (const char* name : {"TAKEN1.BMP", "FREE1.BMP", "TAKEN2.BMP", "FREE2.BMP", "LINK.BMP"}) {
      std::ifstream file(folder_ + "/" + name);
      std::string text;
      file >> text;
      EXPECT_EQ(text, "nw") << name << " " << unnamed;
    }
    EXPECT_FALSE(std::filesystem::is_symlink(folder_ + "/LINK.BMP"));
    std::ifstream target(folder_ + "/TARGET");
    std::string kept;
    target >> kept;
    EXPECT_EQ(kept, "kept") << "a link is replaced, not written through";
    EXPECT_TRUE(std::filesystem::is_directory(folder_ + "/DIR.BMP"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) ++entries;
    // Seven names: TAKEN1, TAKEN2, FREE1, FREE2, LINK, TARGET and DIR. A refused store must not
    // leave an eighth.
    EXPECT_EQ(entries, 7u) << "no hidden file is left";
  }
}

TEST_F(HostFolder, NoNameOfTheWadIsReplacedButALinkToItIs) {
  std::ofstream(folder_ + "/PIC.BMP") << "IWAD";
  std::filesystem::create_symlink("PIC.BMP", folder_ + "/link.wad");
  // The second hard link leads to the same file, so the refusal has to go by the file itself and
  // not by its path.
  std::filesystem::create_hard_link(folder_ + "/PIC.BMP", folder_ + "/SAME.BMP");
  platform::HostFileSystem host;
  EmulatedPc pc(host);
  // Opened through the symbolic link and left open, so that PIC.BMP, never named in an open, is
  // the WAD being read.
  ASSERT_TRUE(pc.dosOpen(folder_ + "/link.wad"));
  for (const char* name : {"/PIC.BMP", "/SAME.BMP"}) {
    EXPECT_FALSE(pc.dosCreate(folder_ + name)) << name;
    EXPECT_EQ(pc.dosLastError(), "would replace the WAD being read");
  }
  // Replacing the symbolic link changes that one entry and not the WAD behind it. Nothing is
  // written to the new file, so a write through the link would have emptied PIC.BMP.
  const auto link = pc.dosCreate(folder_ + "/link.wad");
  ASSERT_TRUE(link);
  pc.dosClose(*link);
  EXPECT_EQ(pc.takeStoredFiles(true).at(0).stored, true);
  EXPECT_FALSE(std::filesystem::is_symlink(folder_ + "/link.wad"));
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/PIC.BMP"), 4u);
}

TEST(KeyNames, GiveTheBiosCodes) {
  // Scan code first, then the character the BIOS gives with it. Ctrl with a letter gives the
  // letter's place in the alphabet, so Ctrl+A is 1, with the scan code of A. Names such as "esc"
  // match in either case, but a single letter keeps its case: "X" is a different key from "x".
  struct Case {
    const char* name;
    Key key;
  } cases[] = {
      {"x", {0x2D, 0x78}},     {"X", {0x2D, 0x58}},      {"?", {0x35, 0x3F}},    {"/", {0x35, 0x2F}},
      {"Space", {0x39, 0x20}}, {"F8", {0x42, 0}},        {"Up", {0x48, 0}},      {"Esc", {0x01, 0x1B}},
      {"Enter", {0x1C, 0x0D}}, {"Ctrl+[", {0x1A, 0x1B}}, {"PgDn", {0x51, 0}},    {"End", {0x4F, 0}},
      {"y", {0x15, 'y'}},      {"N", {0x31, 'N'}},       {"1", {0x02, '1'}},     {"t", {0x14, 't'}},
      {"esc", {0x01, 0x1B}},   {"F12", {0x86, 0}},       {"Comma", {0x33, ','}}, {"Ctrl+A", {0x1E, 1}},
  };
  for (const Case& c : cases) {
    const auto key = platform::keyForName(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(*key, c.key) << c.name;
  }
  std::string unknown;
  // "Bogus" stands between good names, yet the list as a whole is refused and the word at fault is
  // returned.
  EXPECT_FALSE(platform::parseKeyList("Up, Down Bogus x", unknown));
  EXPECT_EQ(unknown, "Bogus");
  // The comma without a blank, the two blanks and the comma at the end must not count as names of
  // their own.
  const auto keys = platform::parseKeyList(" Up,Down  x,", unknown);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 3u);
}

TEST(Snapshots, TextIsTwentyFiveRowsOfEightyCharactersAndTheCursor) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  // A NUL and two box-drawing bytes of code page 437, which the snapshot has to turn into a blank
  // and into UTF-8.
  const uint8_t line[] = {'O', 0, 0xC4, 0xDB};
  pc.writeString(0, 0, line, 4);
  pc.setCursor(24, 53);
  const std::string text = platform::textSnapshot(pc);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline would not be collected, so 25 rows and the cursor line must each
  // end with one.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 26u);
  // The length is in bytes: two of ASCII and three for each of the two box characters.
  EXPECT_EQ(lines[0].substr(0, 8), "O \u2500\u2588");
  EXPECT_EQ(lines[1], std::string(80, ' '));
  EXPECT_EQ(lines[25], "cursor 24 53");
}

TEST(Snapshots, FrameColoursAreTheDacTimesFour) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  pc.setVideoMode(platform::kGraphicsMode);
  std::array<uint8_t, 768> rgb{};
  // Three components to a colour, so colour 5 has its red at 15 and its blue at 17; its green
  // stays 0.
  rgb[3 * 5 + 0] = 63;
  rgb[3 * 5 + 2] = 32;
  pc.setDacBlock(rgb);
  pc.frame()[321] = 5;
  const auto image = platform::frameRgb(pc);
  // 63 times 4 is 252 and 32 times 4 is 128. The full DAC value does not reach 255.
  EXPECT_EQ(image[321 * 3 + 0], 252);
  EXPECT_EQ(image[321 * 3 + 1], 0);
  EXPECT_EQ(image[321 * 3 + 2], 128);
  EXPECT_EQ(image[0], 0);
}

TEST(Printable, EscapesWhatATerminalActsOnAndKeepsPrintableText) {
  // The raw bytes, then the two escaped forms. The first form keeps valid UTF-8 as it is, while
  // the ASCII form writes each byte from 0x80 up as \xNN, as the cases with an accent and a
  // currency sign show.
  struct Case {
    std::string bytes, escaped, ascii;
  } cases[] = {
      {"DOOM2.WAD", "DOOM2.WAD", "DOOM2.WAD"},
      {"\x1b]52;c;aGk=\a", "\\x1B]52;c;aGk=\\x07", "\\x1B]52;c;aGk=\\x07"},
      {"a\x1b[2Jb\x7f", "a\\x1B[2Jb\\x7F", "a\\x1B[2Jb\\x7F"},
      {"\\x1B", "\\\\x1B", "\\\\x1B"},  // the backslash itself, so the two print apart
      {"\x9b" "2J", "\\x9B2J", "\\x9B2J"},               // C1 as a raw byte
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J", "\\xC2\\x9B2J"},  // C1 as UTF-8
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "caf\\xC3\\xA9 \\xE2\\x82\\xAC \\xF0\\x9F\\x98\\x80"},
      {"\xc2\xa0", "\xc2\xa0", "\\xC2\\xA0"},  // the first character past the C1 controls
      // Not UTF-8: overlong forms, a surrogate, a sequence cut short, bytes no sequence starts with.
      {"\xc0\x80\xe0\x80\xaf", "\\xC0\\x80\\xE0\\x80\\xAF", "\\xC0\\x80\\xE0\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"\xe2\x82", "\\xE2\\x82", "\\xE2\\x82"},
      {"\xf4\x90\x80\x80\xff", "\\xF4\\x90\\x80\\x80\\xFF", "\\xF4\\x90\\x80\\x80\\xFF"},
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::escapeText(c.bytes), c.escaped);
    EXPECT_EQ(platform::escapeAsciiText(c.bytes), c.ascii);
    // Both forms must lead back to the same bytes. This works because a backslash in the input is
    // doubled, so typed text that looks like an escape is not taken for one.
    EXPECT_EQ(platform::unescapeText(c.escaped), c.bytes);
    EXPECT_EQ(platform::unescapeText(c.ascii), c.bytes);
  }
}

// No C0 control, DEL, or C1 control as UTF-8 (a raw C1 byte is not UTF-8,
// which the runs of the real program check by decoding what they print).
bool holdsNoControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and so pass for less than 0x20;
    // the cast prevents that.
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // UTF-8 writes U+0080 to U+009F as 0xC2 and a byte from 0x80 to 0x9F. 0xC2 0xA0 is the first
    // pair past them and is let through, and a 0xC2 at the very end has no second byte to look at.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) return false;
  }
  return true;
}

TEST(Printable, EscapedTextIsLosslessAndHoldsNoControl) {
  // Strings of the bytes that matter most, in every order a seeded generator makes.
  const std::string alphabet = "\\x1B\x1b\x07\x7f\x9b\xc2\xa9\xe2\x82\xac\xed\xa0\xf0\x9f\x98\xff\n";
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 8, so the empty string and sequences cut off at the end are covered
    // too.
    std::string bytes(random() % 9, ' ');
    // The alphabet also holds a backslash, "x", "1" and "B" as plain characters, so some strings
    // spell out what looks like an escape already.
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    for (const std::string& escaped : {platform::escapeText(bytes), platform::escapeAsciiText(bytes)}) {
      // Unescaping exactly restores the input, so two different inputs can never print alike.
      ASSERT_EQ(platform::unescapeText(escaped), bytes) << escaped;
      ASSERT_TRUE(holdsNoControl(escaped)) << escaped;
      // The guard where text leaves the program changes nothing escaped.
      ASSERT_EQ(platform::safeText(escaped), escaped);
    }
    // For raw bytes the test asks only that no control is left, not that the text can be turned
    // back.
    ASSERT_TRUE(holdsNoControl(platform::safeText(bytes))) << bytes;
  }
}

TEST(Printable, UnescapeRefusesTextNoEscapeMakes) {
  // As the function sees them: a backslash alone or before a letter or digit that starts no
  // escape, one hex digit where two are needed, a digit that is not hex, a capital X, and three
  // backslashes, which are a pair and one left over.
  for (const char* text : {"\\", "a\\b", "VILE\\1", "\\x1", "\\xG0", "\\X1B", "\\\\\\"}) {
    EXPECT_EQ(platform::unescapeText(text), std::nullopt) << text;
  }
  // Read from the left, the doubled backslash becomes one and the "x1b" after it stays plain text;
  // the next \x1b becomes the escape byte. Hex digits in lower case are accepted here, though the
  // escapes are written in upper case.
  EXPECT_EQ(platform::unescapeText("\\\\x1b\\x1b"), "\\x1b\x1b");
}

TEST(Printable, LumpNamesWithoutABackslashPrintAsTheyAlwaysHave) {
  // The form of every earlier release: printable ASCII as it is, every other byte \xNN.
  for (int byte = 1; byte < 256; ++byte) {
    // The "X" behind the zero byte must not be printed: a lump name ends at its first zero.
    const wad::LumpName name{'A', static_cast<uint8_t>(byte), 'Z', 0, 'X'};
    // The longest form is four characters, such as \xFF, and its terminator, so eight bytes are
    // enough.
    char middle[8];
    if (byte >= 0x20 && byte < 0x7F) std::snprintf(middle, sizeof middle, "%c", byte);
    else std::snprintf(middle, sizeof middle, "\\x%02X", byte);
    // The backslash is the one printable character that does not stand for itself; it comes out
    // doubled.
    const std::string expected = byte == '\\' ? "A\\\\Z" : std::string("A") + middle + "Z";
    EXPECT_EQ(printableName(name), expected) << byte;
  }
  // All eight bytes are used and no zero follows, so the end has to come from the field's length.
  EXPECT_EQ(printableName(wad::LumpName{'E', 'I', 'G', 'H', 'T', 'C', 'H', 'R'}), "EIGHTCHR");
}

}  // namespace
}  // namespace ombrelle
