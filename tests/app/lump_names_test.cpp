// Lump names as the program prints them.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/names.h"

namespace ombrelle {
namespace {

TEST(Printable, LumpNamesWithoutABackslashPrintAsTheyAlwaysHave) {
  // The form of every earlier release: printable ASCII as it is, every other byte \xNN.
  for (int byte = 1; byte < 256; ++byte) {
    const wad::LumpName name{'A', static_cast<uint8_t>(byte), 'Z', 0, 'X'};
    char middle[8];
    if (byte >= 0x20 && byte < 0x7F) std::snprintf(middle, sizeof middle, "%c", byte);
    else std::snprintf(middle, sizeof middle, "\\x%02X", byte);
    const std::string expected = byte == '\\' ? "A\\\\Z" : std::string("A") + middle + "Z";
    EXPECT_EQ(printableName(name), expected) << byte;
  }
  EXPECT_EQ(printableName(wad::LumpName{'E', 'I', 'G', 'H', 'T', 'C', 'H', 'R'}), "EIGHTCHR");
}

}  // namespace
}  // namespace ombrelle
