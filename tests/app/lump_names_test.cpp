// Lump names as the program prints them.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/names.h"

namespace ombrelle {
namespace {

// Pins the text forms of a lump name: the printed form with its escapes, the file name with the
// key that finds clashes, and the pattern match over printed names. The tests share no state and
// pass literal names straight to the functions, so their order does not matter. The forms depend
// on each other: patterns run against printed text, so a change to the escaping also changes which
// patterns match.
TEST(Printable, LumpNamesWithoutABackslashPrintAsTheyAlwaysHave) {
  // The form of every earlier release: printable ASCII as it is, every other byte \xNN.
  for (int byte = 1; byte < 256; ++byte) {
    // The zero ends the name, so the X behind it must not print; byte starts at 1 because a zero
    // there would end the name after A.
    const wad::LumpName name{'A', static_cast<uint8_t>(byte), 'Z', 0, 'X'};
    char middle[8];
    if (byte >= 0x20 && byte < 0x7F) std::snprintf(middle, sizeof middle, "%c", byte);
    else std::snprintf(middle, sizeof middle, "\\x%02X", byte);
    // A backslash is printable but comes out doubled, so a stored backslash followed by x01 cannot
    // be mistaken for the escape of byte 1.
    const std::string expected = byte == '\\' ? "A\\\\Z" : std::string("A") + middle + "Z";
    EXPECT_EQ(printableName(name), expected) << byte;
  }
  // All eight bytes are used and no zero follows, so the length alone must end the name.
  EXPECT_EQ(printableName(wad::LumpName{'E', 'I', 'G', 'H', 'T', 'C', 'H', 'R'}), "EIGHTCHR");
}

TEST(FileNames, BracketsAsDigitsOrAsAnArchiveNamesThem) {
  struct Case {
    wad::LumpName name;
    const char* digits;
    const char* kept;
  };
  const Case cases[] = {
      {{'V', 'I', 'L', 'E', '[', '1'}, "VILE11.BMP", "VILE[1.BMP"},
      {{'V', 'I', 'L', 'E', '\\', '1'}, "VILE21.BMP", "VILE^1.BMP"},
      {{'V', 'I', 'L', 'E', ']', '1'}, "VILE31.BMP", "VILE]1.BMP"},
      {{'v', 'i', 'l', 'e', 'a', '1'}, "VILEA1.BMP", "VILEA1.BMP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileNameOf(c.name, ".BMP"), c.digits);
    EXPECT_EQ(fileNameOf(c.name, ".BMP", NameBrackets::kept), c.kept);
  }
  // Names that make one file name have one key, and only those.
  const wad::LumpName open{'V', 'I', 'L', 'E', '[', '1'}, one{'V', 'I', 'L', 'E', '1', '1'};
  // Both names give VILE11 as digits, but VILE[1 and VILE11 when brackets are kept.
  EXPECT_EQ(fileNameKey(open), fileNameKey(one));
  EXPECT_NE(fileNameKey(open, NameBrackets::kept), fileNameKey(one, NameBrackets::kept));
  const wad::LumpName backslash{'A', '\\', 'B'}, caret{'A', '^', 'B'};
  EXPECT_EQ(fileNameKey(backslash, NameBrackets::kept), fileNameKey(caret, NameBrackets::kept));
  // An archive's entry, whole, keeps its brackets too.
  EXPECT_EQ(fileNameOf(std::string_view("LONG[NAME]\\9"), ".PNG", true, NameBrackets::kept), "LONG[NAME]^9.PNG");
}

TEST(Pattern, MatchesAsAShellDoesWithoutCase) {
  // Names as --list prints them: a backslash of the pattern stands for itself.
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // An unclosed [ is literal, a ] right after [ is a member of the set, and ? takes one printed
  // character, so an escaped byte needs four.
  static constexpr Case kCases[] = {
      {"TROO*", "TROOA1", true},     {"troo*", "TROOA1", true},    {"TROO*", "TRO", false},
      {"*", "", true},               {"?_*", "S_START", true},     {"?_*", "SS_START", false},
      {"*1", "TROOA1", true},        {"*1", "TROOA2", false},      {"T*A*1", "TROOA1", true},
      {"T*A*1", "TROOB1", false},    {"[AB]*", "BOSS", true},      {"[AB]*", "CYBR", false},
      {"[a-c]X", "BX", true},        {"[A-C]X", "DX", false},      {"[!AB]*", "CYBR", true},
      {"[^AB]*", "ABC", false},      {"[]A]", "]", true},          {"VILE[1", "VILE[1", true},
      {"VILE[1", "VILEA1", false},   {"A\\\\*", "A\\\\B", true}, {"X\\x01?", "X\\x01Y", true},
      {"X?", "X\\x01", false},       {"????????", "EIGHTCHR", true}, {"???????", "EIGHTCHR", false},
      {"**A", "BA", true},           {"*A*B*C", "XAYBZC", true},   {"*A*B*C", "XAYBZ", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  EXPECT_TRUE(isPattern("A*"));
  // An unclosed bracket still counts as a pattern, although it matches only itself.
  EXPECT_TRUE(isPattern("VILE[1"));
  EXPECT_FALSE(isPattern("A\\\\B"));
}

}  // namespace
}  // namespace ombrelle
