// The front ends' pure parts: terminal input decoding, the terminal's
// answers and the picture's place in its cells, the status line, the
// window's key mapping, and PSF fonts put in code page 437 order.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "frontends/console_font.h"
#include "frontends/frontends.h"
#include "frontends/terminal_graphics.h"
#include "frontends/terminal_input.h"
#include "frontends/terminal_rows.h"
#include "host/file_system.h"
#include "pc/keys.h"

#ifdef OMBRELLE_WINDOW
#include "frontends/window_keys.h"
#endif

namespace ombrelle::platform {
namespace {

Key named(std::string_view name) { return *keyForName(name); }

struct InputCase {
  std::string bytes;
  std::vector<Key> keys;
};

TEST(TerminalInputTest, DecodesTheSequencesTerminalsSend) {
  const std::vector<InputCase> cases = {
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {named("up"), named("down"), named("right"), named("left")}},
      {"\x1bOA\x1bOD", {named("up"), named("left")}},
      {"\x1b[5~\x1b[6~", {named("pgup"), named("pgdn")}},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {named("home"), named("end"), named("home"), named("end")}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {named("home"), named("end"), named("home"), named("end")}},
      {"\x1b[2~\x1b[3~", {named("ins"), named("del")}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {named("f1"), named("f2"), named("f3"), named("f4")}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[19~\x1b[21~\x1b[23~\x1b[24~",
       {named("f1"), named("f5"), named("f6"), named("f8"), named("f10"), named("f11"), named("f12")}},
      {"\x1b[[A\x1b[[E", {named("f1"), named("f5")}},                // the Linux console
      {"\x1b[1;5A\x1b[19;2~\x1b[1;2P", {named("up"), named("f8"), named("f1")}},  // with modifiers
      {"aZ?/ ", {Key{0x1E, 'a'}, Key{0x2C, 'Z'}, Key{0x35, '?'}, Key{0x35, '/'}, Key{0x39, ' '}}},
      {"\r\t\x7f\x08", {named("enter"), named("tab"), named("backspace"), named("backspace")}},
      {"\x01\x18\x1a", {Key{0x1E, 1}, Key{0x2D, 0x18}, Key{0x2C, 0x1A}}},  // Ctrl+A, Ctrl+X, Ctrl+Z
      {"\x1b[Z", {Key{0x0F, 0}}},                                       // Shift+Tab
      {"\x1bx", {Key{0x2D, 0}}},                                        // Alt+X
      {"\x1b\x1b[B", {named("esc"), named("down")}},
      {"\xc3\xa9\xe2\x95\x94", {Key{0, 0x82}, Key{0, 0xC9}}},           // é and ╔ by character code
      {"\x1bOM\x1b[I", {named("enter")}},  // the keypad's Enter; focus in is not a key
  };
  for (const InputCase& c : cases) {
    TerminalInput input;
    std::vector<Key> keys;
    input.feed(c.bytes, keys);
    EXPECT_FALSE(input.holding()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(keys, c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalInputTest, HoldsAnEscapeUntilTheSequenceEndsOrTimeRunsOut) {
  TerminalInput input;
  std::vector<Key> keys;
  input.feed("\x1b", keys);
  input.feed("[", keys);
  input.feed("1", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(input.holding());
  input.feed("9~", keys);
  EXPECT_EQ(keys, (std::vector<Key>{named("f8")}));

  keys.clear();
  input.feed("\x1b", keys);
  input.flush(keys);  // nothing followed in time: a lone Esc
  EXPECT_EQ(keys, (std::vector<Key>{named("esc")}));
  EXPECT_FALSE(input.holding());

  keys.clear();
  input.feed("\xc3", keys);  // half a UTF-8 character waits for the rest
  EXPECT_TRUE(keys.empty());
  input.feed("\xa9", keys);
  EXPECT_EQ(keys, (std::vector<Key>{Key{0, 0x82}}));
}

TEST(TerminalInputTest, TheTerminalsLateAnswersAreNoKeys) {
  // Each answer, then "a": only the "a" is a key, whether the answer comes whole or byte by byte.
  for (const std::string answer : {"\x1b[?62;4;22c", "\x1b_Gi=31;OK\x1b\\", "\x1b[6;20;10t", "\x1b[4;600;800t",
                                   "\x1b[?1;0;256S", "\x1bP1$r0m\x1b\\", "\x1b]11;rgb:0000/0000/0000\a"}) {
    TerminalInput whole;
    std::vector<Key> keys;
    whole.feed(answer + "a", keys);
    EXPECT_EQ(keys, (std::vector<Key>{Key{0x1E, 'a'}})) << testing::PrintToString(answer);
    TerminalInput pieces;
    keys.clear();
    for (const char c : answer + "a") pieces.feed(std::string(1, c), keys);
    EXPECT_EQ(keys, (std::vector<Key>{Key{0x1E, 'a'}})) << testing::PrintToString(answer);
  }
  // An Esc before "_" that nothing ends in time was Esc and "_" after all.
  TerminalInput input;
  std::vector<Key> keys;
  input.feed("\x1b_", keys);
  EXPECT_TRUE(keys.empty());
  input.flush(keys);
  EXPECT_EQ(keys, (std::vector<Key>{named("esc"), *keyForCharacter('_')}));
}

struct AnswersCase {
  std::string bytes;
  bool complete, kitty, sixel;
  int cellWidth, cellHeight;
};

TEST(TerminalGraphicsTest, TheAnswersTellTheProtocolAndTheCellSize) {
  const std::vector<AnswersCase> cases = {
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", true, true, false, 0, 0},
      {"\x1b_Gi=31;ENOENT:no such file\x1b\\\x1b[?62;22c", true, false, false, 0, 0},
      {"\x1b[6;20;10t\x1b[?63;1;2;4;6c", true, false, true, 10, 20},
      {"\x1b[?64;14;22c", true, false, false, 0, 0},  // 14 and 22 are not sixels' 4
      {"\x1b[?4", false, false, false, 0, 0},          // the attributes not yet whole
      {"\x1b_Gi=31;OK\x1b\\", false, true, false, 0, 0},
  };
  for (const AnswersCase& c : cases) {
    const TerminalAnswers answers = readAnswers(c.bytes);
    EXPECT_EQ(answers.complete, c.complete) << testing::PrintToString(c.bytes);
    EXPECT_EQ(answers.kitty, c.kitty) << testing::PrintToString(c.bytes);
    EXPECT_EQ(answers.sixel, c.sixel) << testing::PrintToString(c.bytes);
    EXPECT_EQ(answers.cellWidth, c.cellWidth) << testing::PrintToString(c.bytes);
    EXPECT_EQ(answers.cellHeight, c.cellHeight) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalGraphicsTest, TheSixelPictureKeepsToTheLimitTheTerminalTells) {
  struct LimitCase {
    std::string bytes;
    int width, height;  // the limit taken
  } cases[] = {
      {"\x1b[?2;0;1600;1200S\x1b[?63;4c", 1600, 1200},  // XTSMGRAPHICS's geometry, then the attributes
      {"\x1b[?63;4c", kDefaultSixelSide, kDefaultSixelSide},  // no answer: xterm's default
      {"\x1b[?2;3;0S\x1b[?63;4c", kDefaultSixelSide, kDefaultSixelSide},  // a failure status
      {"\x1b[?1;0;256S\x1b[?63;4c", kDefaultSixelSide, kDefaultSixelSide},  // colour registers, not geometry
      {"\x1b[?2;0;0;600S\x1b[?63;4c", kDefaultSixelSide, kDefaultSixelSide},
  };
  for (const LimitCase& c : cases) {
    const TerminalAnswers answers = readAnswers(c.bytes);
    EXPECT_TRUE(answers.complete && answers.sixel) << testing::PrintToString(c.bytes);
    EXPECT_EQ(sixelLimit(answers), std::pair(c.width, c.height)) << testing::PrintToString(c.bytes);
  }
  // 150 x 49 cells of 10 x 20 have room for 1,960 x 1,470; the picture keeps within the limit, at 4:3, whole
  // bands of six rows, centred.
  for (const auto& [mostWidth, mostHeight] : {std::pair{1000, 1000}, std::pair{800, 1000}, std::pair{1000, 300}}) {
    const PicturePlace place = placePicture(150, 49, 10, 20, true, mostWidth, mostHeight);
    const std::string what = std::to_string(mostWidth) + " x " + std::to_string(mostHeight);
    EXPECT_LE(place.width, mostWidth) << what;
    EXPECT_LE(place.height, mostHeight) << what;
    EXPECT_GT(place.height, std::min(mostHeight, mostWidth * 3 / 4) - 6) << what;
    EXPECT_EQ(place.width, place.height * 4 / 3) << what;
    EXPECT_EQ(place.height % 6, 0) << what;
    EXPECT_EQ(place.column, (1500 - place.width) / 2 / 10) << what;
  }
}

TEST(TerminalGraphicsTest, ThePictureIsTheLargest4By3ThatFitsCentred) {
  // 100 x 29 cells of 10 x 20: 1000 x 580 pixels, room for 773 x 580 at x 113.
  const PicturePlace kitty = placePicture(100, 29, 10, 20, false);
  EXPECT_EQ(kitty.width, 773);
  EXPECT_EQ(kitty.height, 580);
  EXPECT_EQ(kitty.column * 10 + kitty.xOffset, (1000 - 773) / 2);
  EXPECT_EQ(kitty.row * 20 + kitty.yOffset, 0);
  // Sixels start at a cell and end on a whole band of six rows, inside the area.
  const PicturePlace sixel = placePicture(100, 29, 10, 20, true);
  EXPECT_EQ(sixel.height % 6, 0);
  EXPECT_GT(sixel.height, 580 - 6);
  EXPECT_EQ(sixel.xOffset, 0);
  EXPECT_EQ(sixel.yOffset, 0);
  EXPECT_LE(sixel.row * 20 + sixel.height, 580);
  EXPECT_LE(sixel.column * 10 + sixel.width, 1000);
  // A tall, narrow area: the width decides.
  const PicturePlace tall = placePicture(80, 50, 8, 16, false);
  EXPECT_EQ(tall.width, 640);
  EXPECT_EQ(tall.height, 480);
  EXPECT_EQ(tall.row * 16 + tall.yOffset, (800 - 480) / 2);
}

TEST(TerminalGraphicsTest, WhatATerminalSaysOfItsCellsIsBounded) {
  struct BoundCase {
    int columns, rows, cellWidth, cellHeight;
    bool cellAligned;
  };
  const std::vector<BoundCase> cases = {
      {100, 29, 655, 2259, false},      // 65535 x 65535 pixels over 100 x 30 cells
      {80, 25, 1000, 1000, true},       // CSI 6;1000;1000 t
      {65535, 65535, 64, 128, false},   // the most cells a winsize holds
      {65535, 65535, 100000, 100000, true},
      {80, 25, 0, -5, false},
  };
  for (const BoundCase& c : cases) {
    const PicturePlace place = placePicture(c.columns, c.rows, c.cellWidth, c.cellHeight, c.cellAligned);
    const std::string what = std::to_string(c.columns) + " x " + std::to_string(c.rows) + " cells of " +
                             std::to_string(c.cellWidth) + " x " + std::to_string(c.cellHeight);
    EXPECT_GT(place.width, 0) << what;
    EXPECT_LE(place.width, kMostPictureWidth) << what;
    EXPECT_GT(place.height, 0) << what;
    EXPECT_LE(place.height, kMostPictureHeight) << what;
    EXPECT_GE(place.column, 0) << what;
    EXPECT_GE(place.row, 0) << what;
    // The picture starts inside the cells and within the most a cell is taken to be.
    EXPECT_LT(place.xOffset, kMostCellWidth) << what;
    EXPECT_LT(place.yOffset, kMostCellHeight) << what;
  }
  // Huge cells: the largest picture allowed, centred in the cells as taken.
  const PicturePlace huge = placePicture(100, 29, 655, 2259, false);
  EXPECT_EQ(huge.width, kMostPictureWidth);
  EXPECT_EQ(huge.height, kMostPictureHeight);
  EXPECT_EQ(huge.column * kMostCellWidth + huge.xOffset, (100 * kMostCellWidth - kMostPictureWidth) / 2);
}

TEST(TerminalGraphicsTest, AStopAskedGivesNoPicture) {
  const PicturePlace place = placePicture(100, 29, 10, 20, false);
  const std::vector<uint8_t> indices(static_cast<size_t>(place.width) * static_cast<size_t>(place.height), 7);
  const std::array<uint8_t, 768> dac{};
  int looks = 0;
  // Asked after the first band: the encoder looks between bands and gives up.
  const StopAsked second = [&looks] { return ++looks > 1; };
  EXPECT_EQ(kittyImage(indices, dac, place, second), "");
  EXPECT_GT(looks, 1);
  EXPECT_NE(kittyImage(indices, dac, place, [] { return false; }), "");
  if (sixelAvailable()) {
    EXPECT_EQ(sixelImage(indices, dac, place.width, place.height, [] { return true; }), "");
    EXPECT_NE(sixelImage(indices, dac, place.width, place.height, [] { return false; }), "");
  }
}

TEST(StatusLineTest, TheStatusThenTheNoticeWithFieldsDroppedWhole) {
  EXPECT_EQ(statusLine("BOX  1/2  patch", "2 files written", 80), "BOX  1/2  patch  2 files written");
  EXPECT_EQ(statusLine("", "2 files written", 80), "2 files written");
  EXPECT_EQ(statusLine("BOX  1/2  patch", "", 80), "BOX  1/2  patch");
  const std::string full = "TITLEPIC  1/3016  patch  68168 bytes  320 x 200  offsets 0, 0";
  struct Case {
    std::string_view notice;
    size_t columns;
    std::string_view line;
  };
  // A field that does not fit goes whole, with those after it: never "68168 byt" or "patch 6816".
  const Case cases[] = {
      {"", 80, "TITLEPIC  1/3016  patch  68168 bytes  320 x 200  offsets 0, 0"},
      {"", 60, "TITLEPIC  1/3016  patch  68168 bytes  320 x 200"},
      {"", 42, "TITLEPIC  1/3016  patch  68168 bytes"},
      {"", 30, "TITLEPIC  1/3016  patch"},
      {"", 8, "TITLEPIC"},
      {"", 5, "TITLE"},  // the name alone is cut, as the line is
      // The notice is the news: the status gives way to it, down to the name.
      {"Could not write BOX.BMP (Is a directory): nothing written", 80,
       "TITLEPIC  1/3016  Could not write BOX.BMP (Is a directory): nothing written"},
      {"TITLEPIC.BMP written to /home/u/pics", 80,
       "TITLEPIC  1/3016  patch  68168 bytes  TITLEPIC.BMP written to /home/u/pics"},
      // Even the name gives way to a notice that needs its room: F8's folder whole in an 80-column window.
      {"2 files written", 20, "2 files written"},
      {"Y writes every picture as BMP into /home/alice/Pictures/Ombrelle/freedoom2", 80,
       "Y writes every picture as BMP into /home/alice/Pictures/Ombrelle/freedoom2"},
      // Longer than the line: its start and its end (the larger part), the last folder kept.
      {"Y writes every picture as BMP into /home/alice/Pictures/Ombrelle/freedoom2", 40,
       "Y writes every pic.../Ombrelle/freedoom2"},
      {"2 files written", 3, "2 f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statusLine(full, c.notice, c.columns), c.line) << c.columns << " columns, notice " << c.notice;
  }
}

TEST(TerminalRowsTest, TheTooSmallNoticeIsWholeAtAnyWidth) {
  MemoryFileSystem files;
  const EmulatedPc pc(files);
  const std::string notice = "Ombrelle needs a terminal of at least 80 x 25, not ";
  // Columns, lines, and the rows the notice takes.
  for (const auto& [columns, lines, taken] : std::vector<std::array<int, 3>>{{79, 24, 1}, {60, 20, 1}, {20, 10, 4}, {12, 3, 3}}) {
    std::vector<std::string> rows(static_cast<size_t>(lines));
    textRows(pc, columns, lines, rows);
    std::string joined;
    for (int row = 0; row < lines; ++row) {
      const std::string& line = rows[static_cast<size_t>(row)];
      EXPECT_LE(line.size(), static_cast<size_t>(columns)) << columns << ": " << line;
      EXPECT_EQ(!line.empty(), row < taken) << columns << " x " << lines << ", row " << row << ": " << line;
      if (!line.empty()) joined += (joined.empty() ? "" : " ") + line;
    }
    const std::string whole = notice + std::to_string(columns) + " x " + std::to_string(lines) + ".";
    if (columns >= 20) EXPECT_EQ(joined, whole);
    else EXPECT_TRUE(whole.starts_with(joined)) << joined;
  }
}

TEST(TerminalRowsTest, AttributeBit7BlinksOrBrightensTheBackground) {
  MemoryFileSystem files;
  EmulatedPc pc(files);
  const uint8_t cells[] = {'A', 0x9E, 'B', 0x1E, 'C', 0x9E};  // yellow on blue, blinking or not
  pc.writeTextPage(cells, sizeof cells);
  std::vector<std::string> rows(kTextRows);
  textRows(pc, kTextColumns, kTextRows, rows);
  EXPECT_TRUE(rows[0].starts_with("\x1b[0;93;44;5mA\x1b[0;93;44mB\x1b[0;93;44;5mC")) << rows[0];
  pc.setBlinking(false);
  rows.assign(kTextRows, "");
  textRows(pc, kTextColumns, kTextRows, rows);
  EXPECT_TRUE(rows[0].starts_with("\x1b[0;93;104mA\x1b[0;93;44mB\x1b[0;93;104mC")) << rows[0];
}

TEST(RedrawThrottleTest, AFrameEveryIntervalAndNeverMoreThanItsShare) {
  RedrawThrottle throttle(100, 10);
  EXPECT_TRUE(throttle.due(5));  // before the first frame, always
  throttle.mark(1000);
  EXPECT_FALSE(throttle.due(1099));
  EXPECT_TRUE(throttle.due(1100));
  // A frame that took 30 makes the next wait ten times that.
  throttle.cost(30);
  EXPECT_FALSE(throttle.due(1299));
  EXPECT_TRUE(throttle.due(1300));
  throttle.mark(1300);
  throttle.cost(1);
  EXPECT_FALSE(throttle.due(1399));
  EXPECT_TRUE(throttle.due(1400));
}

TEST(TerminalGraphicsTest, ACellsSizeFromThePixelsThenTheAnswersThenAGuess) {
  TerminalAnswers cells;
  cells.cellWidth = 9;
  cells.cellHeight = 18;
  TerminalAnswers area;
  area.areaWidth = 800;
  area.areaHeight = 500;
  struct Case {
    TerminalPixels pixels;
    TerminalAnswers answers;
    int columns;
    int lines;
    std::pair<int, int> cell;
  };
  const Case cases[] = {
      {{1000, 600, 100, 30}, cells, 80, 25, {10, 20}},  // the system's size in pixels first
      {{0, 600, 100, 30}, cells, 80, 25, {9, 18}},      // none: the cell the terminal told
      {{1000, 600, 0, 30}, area, 80, 25, {10, 20}},     // the text area over the cells
      {{}, area, 0, 0, {800, 500}},                     // no cells known: one
      {{}, TerminalAnswers{}, 80, 25, {8, 16}},         // nothing told
  };
  for (const Case& c : cases) EXPECT_EQ(cellPixels(c.pixels, c.answers, c.columns, c.lines), c.cell);
}

#ifdef OMBRELLE_WINDOW
struct PressCase {
  SDL_Keycode key;
  uint16_t modifiers;
  std::optional<Key> bios;
};

TEST(WindowKeysTest, KeyPressesGiveTheBiosKeys) {
  const std::vector<PressCase> cases = {
      {SDLK_ESCAPE, 0, named("esc")},
      {SDLK_DOWN, KMOD_SHIFT, named("down")},
      {SDLK_F8, 0, named("f8")},
      {SDLK_F12, 0, named("f12")},
      {SDLK_KP_ENTER, 0, named("enter")},
      {SDLK_KP_2, 0, named("down")},          // the keypad without Num Lock
      {SDLK_KP_2, KMOD_NUM, std::nullopt},    // with it, a digit comes as text
      {SDLK_a, 0, std::nullopt},              // letters come as text, with Shift and Caps Lock applied
      {SDLK_SPACE, 0, std::nullopt},
      {SDLK_a, KMOD_LCTRL, Key{0x1E, 1}},
      {SDLK_a, KMOD_LCTRL | KMOD_CAPS, Key{0x1E, 1}},
      {SDLK_LEFTBRACKET, KMOD_RCTRL, Key{0x1A, 27}},
      {SDLK_x, KMOD_LALT, Key{0x2D, 0}},
      {SDLK_TAB, KMOD_LSHIFT, Key{0x0F, 0}},
  };
  for (const PressCase& c : cases) {
    EXPECT_EQ(keyForKeyPress(c.key, c.modifiers), c.bios) << SDL_GetKeyName(c.key) << " " << c.modifiers;
  }
}

TEST(WindowKeysTest, TextGivesItsCharactersKeys) {
  EXPECT_EQ(keysForText("tT?"), (std::vector<Key>{Key{0x14, 't'}, Key{0x14, 'T'}, Key{0x35, '?'}}));
  EXPECT_EQ(keysForText("\xc3\xa9"), (std::vector<Key>{Key{0, 0x82}}));
  EXPECT_TRUE(keysForText("\xe2\x82\xac").empty());  // the euro sign is not in code page 437
}
#endif

// A PSF1 font of 256 glyphs, glyph n filled with the byte n, with a Unicode table giving each glyph one code point.
std::vector<uint8_t> psf1(const std::vector<char32_t>& codePoints) {
  std::vector<uint8_t> bytes = {0x36, 0x04, 0x02, 16};
  for (int n = 0; n < 256; ++n) bytes.insert(bytes.end(), 16, static_cast<uint8_t>(n));
  for (int n = 0; n < 256; ++n) {
    const char32_t c = n < static_cast<int>(codePoints.size()) ? codePoints[static_cast<size_t>(n)] : 0xF000 + n;
    bytes.insert(bytes.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), 0xFF, 0xFF});
  }
  return bytes;
}

TEST(ConsoleFontTest, AUnicodeTablePutsTheGlyphsInCodePage437Order) {
  // é (CP437 82h) on glyph 3, "?" on glyph 4, A on glyph 5; nothing else of CP437.
  std::string error;
  const auto font = parseConsoleFont(psf1({0, 0, 0, 0x00E9, '?', 'A'}), error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->width, 8);
  EXPECT_EQ(font->height, 16);
  EXPECT_EQ(font->glyph(0x82)[0], 0x03000000u);
  EXPECT_EQ(font->glyph('A')[7], 0x05000000u);
  EXPECT_EQ(font->glyph('B')[0], 0x04000000u);  // missing: the font's "?"
  EXPECT_EQ(font->glyph(0)[0], 0u);             // NUL is blank
  // Block characters the font lacks are drawn: the upper half block and the full block.
  EXPECT_EQ(font->glyph(0xDF)[0], 0xFF000000u);
  EXPECT_EQ(font->glyph(0xDF)[15], 0u);
  EXPECT_EQ(font->glyph(0xDB)[15], 0xFF000000u);
}

TEST(ConsoleFontTest, APsf2FontWithoutATableIsInCodePage437Order) {
  std::vector<uint8_t> bytes = {0x72, 0xB5, 0x4A, 0x86};
  for (const uint32_t field : {0u, 32u, 0u, 256u, 32u, 16u, 12u}) {  // version, header, flags, count, bytes, 16 x 12
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(field >> (8 * i)));
  }
  for (int n = 0; n < 256; ++n) {
    for (int row = 0; row < 16; ++row) bytes.insert(bytes.end(), {static_cast<uint8_t>(n), 0xFF});
  }
  std::string error;
  const auto font = parseConsoleFont(bytes, error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->width, 12);
  EXPECT_EQ(font->glyph(0xC9)[5], 0xC9F00000u);  // 12 pixels kept, the padding bits dropped

  bytes.pop_back();
  EXPECT_FALSE(parseConsoleFont(bytes, error));
  EXPECT_NE(error.find("cut short"), std::string::npos);
  EXPECT_FALSE(parseConsoleFont({'n', 'o', 'p', 'e', 0, 0}, error));
}

TEST(ConsoleFontTest, TheDefaultFontShowsTheUpperHalf) {
  std::string error;
  const auto font = loadDefaultConsoleFont(error);
  if (!font) GTEST_SKIP() << error;
  EXPECT_EQ(font->width, 8);
  EXPECT_EQ(font->height, 16);
  for (const int byte : {0x82, 0xB0, 0xC9, 0xDB, 0xE1}) {
    uint32_t ink = 0;
    for (int y = 0; y < 16; ++y) ink |= font->glyph(static_cast<uint8_t>(byte))[y];
    EXPECT_NE(ink, 0u) << byte;
  }
  EXPECT_NE(std::memcmp(font->glyph(0xC9), font->glyph('?'), 16 * sizeof(uint32_t)), 0);
}

}  // namespace
}  // namespace ombrelle::platform
