// The emulated PC's services, its key names and its snapshots.
#include <gtest/gtest.h>

#include <chrono>

#include "bytes/cp437.h"
#include "pc/keys.h"
#include "pc/snapshot.h"
#include "test_support.h"

namespace ombrelle {
namespace {

using platform::EmulatedPc;
using platform::Key;
using platform::MemoryFileSystem;

TEST(VideoServices, WriteStringWritesExactlyItsCellsAndLeavesTheCursor) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  // Parked away from both the home position and the written cells, so that a write which moved the
  // cursor would show in the last checks.
  pc.setCursor(7, 9);
  const uint8_t bytes[] = {'A', 0, 'B', 0xC4};
  // Columns 78 and 79 take the first two bytes, and the other two land in columns 0 and 1 of row
  // 4. The count has to be given, since the second byte is a NUL and would end a C string.
  pc.writeString(3, 78, bytes, 4);  // runs on into the next row, as the BIOS does
  EXPECT_EQ(pc.cellChar(3, 78), 'A');
  EXPECT_EQ(pc.cellChar(3, 79), ' ');  // NUL shows as a blank
  EXPECT_EQ(pc.cellChar(4, 0), 'B');
  EXPECT_EQ(pc.cellChar(4, 1), 0xC4);
  EXPECT_EQ(pc.cellChar(4, 2), ' ');
  EXPECT_EQ(pc.cellAttribute(4, 1), 0x07);
  EXPECT_EQ(pc.cursorRow(), 7);
  EXPECT_EQ(pc.cursorColumn(), 9);
  // With 25 rows of 80, this is the last cell: 'x' fills it, and 'y' and 'z' have nowhere to go.
  pc.writeString(24, 79, "xyz");  // nothing is written past the last cell
  EXPECT_EQ(pc.cellChar(24, 79), 'x');
}

TEST(VideoServices, ModeSetsClearHomeAndResetTheDac) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  pc.writeString(5, 5, "text");
  pc.setCursor(5, 5);
  std::array<uint8_t, 768> rgb{};
  // The cast wraps at 256, so the 768 bytes run through 0 to 255 three times and many exceed the
  // DAC's 6 bits.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
  pc.setDacBlock(rgb);
  std::array<uint8_t, 768> back{};
  pc.readDacBlock(back);
  // 64 is 0x40, whose low 6 bits are all zero; 127 keeps 63, and 200 keeps 8.
  EXPECT_EQ(back[64], 0);  // low 6 bits kept
  EXPECT_EQ(back[127], 63);
  EXPECT_EQ(back[200], 200 & 63);
  pc.frame()[100] = 9;
  pc.setVideoMode(platform::kGraphicsMode);
  EXPECT_EQ(pc.frame()[100], 0);
  pc.readDacBlock(back);
  EXPECT_EQ(back, (std::array<uint8_t, 768>{}));
  pc.setVideoMode(platform::kTextMode);
  // Row 5 held "text" before the graphics mode; going back to text mode must not bring it back.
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
  // Asked twice because a look that took its key would still find the second one here; the reads
  // below would then miss 'x'.
  EXPECT_TRUE(pc.keyWaiting());
  EXPECT_TRUE(pc.keyWaiting());
  EXPECT_EQ(pc.readKey(), (Key{0x2D, 'x'}));
  EXPECT_EQ(pc.readKey(), (Key{0x01, 0x1B}));
  EXPECT_FALSE(pc.keyWaiting());
  // With no key left, a headless key wait ends the run.
  EXPECT_THROW(pc.readKey(), platform::ProgramEnd);
}

// A front end with a clock: its timed wait waits until the deadline.
struct ClockedFrontEnd final : platform::FrontEnd {
  int64_t deadlineSeen = 0;
  bool waitForKey(EmulatedPc& /*pc*/) override { return false; }
  bool waitForKeyUntil(EmulatedPc& /*pc*/, int64_t deadline) override {
    // Returns at once, so even the longest wait in the test takes no real time. True with no key
    // queued is what readKeyWithin turns into nullopt.
    deadlineSeen = deadline;
    return true;
  }
};

TEST(KeyboardServices, ATimedWaitEndsWithAKeyTheTimeOrTheScriptsWait) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  ClockedFrontEnd clocked;
  pc.setFrontEnd(&clocked);
  const uint64_t waits = pc.keyWaits();
  EXPECT_EQ(pc.readKeyWithin(1'000'000), std::nullopt);  // the time passed
  // The field starts at 0, so any other value shows that the wait went through the front end with
  // a deadline.
  EXPECT_NE(clocked.deadlineSeen, 0);
  pc.pushKey({0x2D, 'x'});
  EXPECT_EQ(pc.readKeyWithin(1'000'000), (Key{0x2D, 'x'}));
  pc.pushKey(platform::kTimePasses);
  EXPECT_EQ(pc.readKeyWithin(60'000'000'000), std::nullopt);  // the script's Wait, long before the time
  // The three are the wait that timed out, the one that got 'x' and the one the script's Wait
  // ended; pushing keys adds nothing.
  EXPECT_EQ(pc.keyWaits(), waits + 3);  // each a key wait (a snapshot)
  // Headless, time passes only by the script: no key and no Wait ends the run.
  testing::RecordingFrontEnd headless;
  pc.setFrontEnd(&headless);
  EXPECT_THROW(pc.readKeyWithin(1), platform::ProgramEnd);
  // A wait for a key alone passes over a Wait.
  pc.pushKey(platform::kTimePasses);
  // Esc must stand behind the Wait: with the queue empty after it, the headless readKey would end
  // the run instead of returning.
  pc.pushKey({0x01, 0x1B});
  EXPECT_EQ(pc.readKey(), (Key{0x01, 0x1B}));
  EXPECT_EQ(platform::keyForName("Wait"), platform::kTimePasses);
}

TEST(StatusNotice, LastsItsTimeOrUntilTheNextKeyTaken) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  // notice() is asked with a time in this form, so the test can look ahead by adding to it instead
  // of sleeping.
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  pc.setStatus("BOX  1/2  patch");
  // Taken after setStatus, so that only the notice can account for the rise.
  const uint64_t generation = pc.screenGeneration();
  pc.setNotice("BOX.BMP written to /tmp");
  EXPECT_GT(pc.screenGeneration(), generation);  // a front end draws it
  EXPECT_EQ(pc.notice(now()), "BOX.BMP written to /tmp");
  // now() is read after setNotice, so a full lifetime added to it falls at or beyond the notice's
  // end.
  EXPECT_EQ(pc.notice(now() + EmulatedPc::kNoticeNanoseconds), "");
  // With true the notice has no time limit: it still shows a hundred lifetimes on, and only a key
  // taken ends it.
  pc.setNotice("a key goes on", true);
  EXPECT_EQ(pc.notice(now() + 100 * EmulatedPc::kNoticeNanoseconds), "a key goes on");
  pc.pushKey(Key{0x39, ' '});
  EXPECT_TRUE(pc.keyWaiting());  // looking leaves it
  EXPECT_EQ(pc.notice(now()), "a key goes on");
  pc.readKey();
  EXPECT_EQ(pc.notice(now()), "");
  EXPECT_EQ(pc.status(), "BOX  1/2  patch");  // the status is back
}

TEST(DosFiles, HandlesReadSeekAndCount) {
  MemoryFileSystem files;
  files.files["data.bin"] = {1, 2, 3, 4, 5};
  EmulatedPc pc(files);
  const auto handle = pc.dosOpen("DATA.BIN");  // names match whatever their case
  ASSERT_TRUE(handle);
  // DOS keeps handles 0 to 4 for its standard devices, so a program's own files start at 5.
  EXPECT_GE(*handle, 5);
  uint8_t buffer[8] = {};
  pc.dosSeek(*handle, 3);
  // From offset 3 of 5 bytes only 4 and 5 are left: a read of 8 gives the short count 2, not an
  // error.
  EXPECT_EQ(pc.dosRead(*handle, 8, buffer), 2u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(pc.dosSeekEnd(*handle), 5u);
  EXPECT_FALSE(pc.dosOpen("missing.bin"));
  // dosSeek and dosSeekEnd count as one seek each; the failed open adds to neither count.
  EXPECT_EQ(pc.ioCounts().seeks, 2u);
  EXPECT_EQ(pc.ioCounts().reads, 1u);
  EXPECT_TRUE(pc.dosClose(*handle));
  EXPECT_EQ(pc.openFileCount(), 0u);
}

TEST(DosFiles, CreatedFileAppearsWholeOnCloseOrNotAtAll) {
  MemoryFileSystem files;
  files.files["OLD.BMP"] = {7, 7, 7};
  // OLD.BMP's two writes make 12 bytes and cannot fit; NEW.BMP's 6 do, even beside the 3 old bytes
  // that stay.
  files.capacity = 10;
  EmulatedPc pc(files);
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  auto handle = pc.dosCreate("OLD.BMP");
  ASSERT_TRUE(handle);
  pc.dosWrite(*handle, 6, bytes);
  pc.dosWrite(*handle, 6, bytes);
  EXPECT_EQ(files.files["OLD.BMP"], (std::vector<uint8_t>{7, 7, 7})) << "nothing reaches the disk before the close";
  EXPECT_TRUE(pc.dosClose(*handle)) << "accepted; its outcome comes later";
  handle = pc.dosCreate("NEW.BMP");
  pc.dosWrite(*handle, 6, bytes);
  EXPECT_TRUE(pc.dosClose(*handle));
  // Outcomes come in the order of the closes, and the first file's failure does not stop the
  // second. The disk is looked at only after this, since a close alone does not tell that a file
  // is stored.
  EXPECT_EQ(pc.takeStoredFiles(true),
            (std::vector<platform::StoredFile>{{"OLD.BMP", false, "No space left on device"}, {"NEW.BMP", true, ""}}))
      << "12 bytes do not fit a 10-byte disk";
  EXPECT_EQ(files.files["OLD.BMP"], (std::vector<uint8_t>{7, 7, 7})) << "the older file survives";
  EXPECT_EQ(files.files["NEW.BMP"].size(), 6u);
  // A file still being created when the program ends is dropped.
  handle = pc.dosCreate("HALF.BMP");
  pc.dosWrite(*handle, 1, bytes);
  // Unlike dosClose, this stores nothing of a created file, not even the byte already written.
  pc.closeAllFiles();
  EXPECT_FALSE(files.files.contains("HALF.BMP"));
}

TEST(KeyNames, GiveTheBiosCodes) {
  struct Case {
    const char* name;
    // The scan code, then the character, 0 for keys that have none. 'x' and 'X' share 0x2D and
    // differ only in the character; Esc and Ctrl+[ share 0x1B and differ only in the scan code.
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
  // One unknown name refuses the whole list, good names included, and is handed back for the
  // message.
  EXPECT_FALSE(platform::parseKeyList("Up, Down Bogus x", unknown));
  EXPECT_EQ(unknown, "Bogus");
  // Blanks and commas both separate, and neither the leading blank, the doubled one nor the
  // trailing comma makes an empty name.
  const auto keys = platform::parseKeyList(" Up,Down  x,", unknown);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 3u);
}

TEST(Snapshots, TextIsTwentyFiveRowsOfEightyCharactersAndTheCursor) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  const uint8_t line[] = {'O', 0, 0xC4, 0xDB};
  pc.writeString(0, 0, line, 4);
  pc.setCursor(24, 53);
  const std::string text = platform::textSnapshot(pc);
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text ended by a newline becomes a line, so the count below also proves that the cursor
  // line has its newline.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 26u);
  // substr counts bytes: 'O' and the blank shown for NUL take one each, the two code page 437
  // characters three each in UTF-8, 8 in all.
  EXPECT_EQ(lines[0].substr(0, 8), "O \u2500\u2588");
  EXPECT_EQ(lines[1], std::string(80, ' '));
  EXPECT_EQ(lines[25], "cursor 24 53");
}

TEST(Snapshots, FrameColoursAreTheDacTimesFour) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  pc.setVideoMode(platform::kGraphicsMode);
  std::array<uint8_t, 768> rgb{};
  // Entry 5 starts at byte 15: red is 63, green stays 0 and blue is 32.
  rgb[3 * 5 + 0] = 63;
  rgb[3 * 5 + 2] = 32;
  pc.setDacBlock(rgb);
  pc.frame()[321] = 5;
  const auto image = platform::frameRgb(pc);
  // 63 x 4 is 252, so full DAC brightness does not reach 255; 32 x 4 is 128.
  EXPECT_EQ(image[321 * 3 + 0], 252);
  EXPECT_EQ(image[321 * 3 + 1], 0);
  EXPECT_EQ(image[321 * 3 + 2], 128);
  // Pixel 0 still holds index 0, whose DAC entry is black.
  EXPECT_EQ(image[0], 0);
}

}  // namespace
}  // namespace ombrelle
