// The escaping of what the program prints.
#include <gtest/gtest.h>

#include <random>

#include "bytes/printable.h"

namespace ombrelle {
namespace {

TEST(Printable, EscapesWhatATerminalActsOnAndKeepsPrintableText) {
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
      // Characters that turn the text's direction, so that a name would read in another order than its bytes.
      {"a\xe2\x80\xaegpj.exe", "a\\xE2\\x80\\xAEgpj.exe", "a\\xE2\\x80\\xAEgpj.exe"},  // U+202E
      {"\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\x8F\\xD8\\x9C",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\x8F\\xD8\\x9C"},  // U+2066, U+2069, U+200F, U+061C
      {"\xe2\x80\xa9\xe2\x80\xaf", "\xe2\x80\xa9\xe2\x80\xaf", "\\xE2\\x80\\xA9\\xE2\\x80\\xAF"},  // their neighbours kept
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
    EXPECT_EQ(platform::unescapeText(c.escaped), c.bytes);
    EXPECT_EQ(platform::unescapeText(c.ascii), c.bytes);
  }
}

// No C0 control, DEL, or C1 control as UTF-8 (a raw C1 byte is not UTF-8,
// which the runs of the real program check by decoding what they print).
bool holdsNoControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) return false;
  }
  return true;
}

TEST(Printable, EscapedTextIsLosslessAndHoldsNoControl) {
  // Strings of the bytes that matter most, in every order a seeded generator makes.
  const std::string alphabet = "\\x1B\x1b\x07\x7f\x9b\xc2\xa9\xe2\x82\xac\xed\xa0\xf0\x9f\x98\xff\n";
  std::mt19937 random(17);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 9, ' ');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    for (const std::string& escaped : {platform::escapeText(bytes), platform::escapeAsciiText(bytes)}) {
      ASSERT_EQ(platform::unescapeText(escaped), bytes) << escaped;
      ASSERT_TRUE(holdsNoControl(escaped)) << escaped;
      // The guard where text leaves the program changes nothing escaped.
      ASSERT_EQ(platform::safeText(escaped), escaped);
    }
    ASSERT_TRUE(holdsNoControl(platform::safeText(bytes))) << bytes;
  }
}

TEST(Printable, UnescapeRefusesTextNoEscapeMakes) {
  for (const char* text : {"\\", "a\\b", "VILE\\1", "\\x1", "\\xG0", "\\X1B", "\\\\\\"}) {
    EXPECT_EQ(platform::unescapeText(text), std::nullopt) << text;
  }
  EXPECT_EQ(platform::unescapeText("\\\\x1b\\x1b"), "\\x1b\x1b");
}

}  // namespace
}  // namespace ombrelle
