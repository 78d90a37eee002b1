// Code page 437 and UTF-8, both ways.
#include <gtest/gtest.h>

#include "bytes/cp437.h"

namespace ombrelle {
namespace {

TEST(Cp437, TextInUtf8BecomesThePcsBytes) {
  struct Case {
    std::string utf8, pc;
  } cases[] = {
      {"mod.wad: No such file", "mod.wad: No such file"},
      {"caf\xc3\xa9 \xc3\x9c \xce\xb1 \xe2\x96\x93", "caf\x82 \x9a \xe0 \xb2"},  // é, Ü, α, ▓
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "? ?"},  // the euro and an emoji: no byte shows them
      {"\xc3 \xa9 \xe2\x96", "? ? ??"},  // cut short, a lone continuation, a byte each cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(platform::utf8ToCp437(c.utf8), c.pc) << c.utf8;
  // Every byte of the upper half comes back from its own character.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    const std::string utf8 = platform::cp437ToUtf8(static_cast<uint8_t>(byte));
    EXPECT_EQ(platform::utf8ToCp437(utf8), std::string(1, static_cast<char>(byte))) << byte;
  }
}

}  // namespace
}  // namespace ombrelle
