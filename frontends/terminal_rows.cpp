// The emulated screen as lines of terminal text: the text page in the
// terminal's eight colours, or the mode 13h frame in half-block characters.
#include "frontends/terminal_rows.h"

#include <algorithm>
#include <array>

#include "bytes/cp437.h"
#include "bytes/text_lines.h"

namespace ombrelle::platform {

namespace {

// The ANSI colour numbers of the CGA's eight colours.
constexpr std::array<int, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void textRows(const EmulatedPc& pc, int columns, int lines, std::vector<std::string>& rows, bool keysDropped) {
  if (columns < kTextColumns || lines < kTextRows) {
    // One line where it fits, else wrapped at blanks over the rows there are.
    const std::string notice = "Ombrelle needs a terminal of at least 80 x 25, not " + std::to_string(columns) +
                               " x " + std::to_string(lines) + "." +
                               (keysDropped ? " Keys typed at this size are dropped." : "");
    const std::vector<std::string> wrapped = linesOfWidth(notice, static_cast<size_t>(std::max(columns, 1)));
    const size_t shown = std::min({rows.size(), static_cast<size_t>(std::max(lines, 1)), wrapped.size()});
    std::copy_n(wrapped.begin(), shown, rows.begin());
    return;
  }
  for (int row = 0; row < kTextRows; ++row) {
    std::string& line = rows[static_cast<size_t>(row)];
    int shownAttribute = -1;
    for (int column = 0; column < kTextColumns; ++column) {
      const uint8_t attribute = pc.cellAttribute(row, column);
      if (attribute != shownAttribute) {
        // The eight colours, with bright as bold's partner; 07h is the terminal's grey on black.
        // Bit 7 blinks the character (the terminal's own blink), or brightens the background.
        const bool blink = pc.blinking() && (attribute & 0x80) != 0;
        const int ink = kAnsiColour[attribute & 7] + ((attribute & 8) != 0 ? 90 : 30);
        const int paper = kAnsiColour[(attribute >> 4) & 7] + ((attribute & 0x80) != 0 && !blink ? 100 : 40);
        line += "\x1b[0;" + std::to_string(ink) + ";" + std::to_string(paper) + (blink ? ";5m" : "m");
        shownAttribute = attribute;
      }
      const uint8_t c = pc.cellChar(row, column);
      if (c == 0 || c == ' ') line += ' ';
      else appendUtf8(line, cp437ToUnicode(c));
    }
  }
}

void blockRows(const EmulatedPc& pc, int columns, int lines, std::vector<std::string>& rows) {
  // Half-block cells are about square, so the frame keeps the 4:3 of a VGA monitor.
  const int pixelRows = lines * 2;
  const int width = std::max(1, std::min(columns, pixelRows * 4 / 3));
  const int height = std::max(1, std::min(pixelRows, width * 3 / 4));
  const int left = (columns - width) / 2;
  const int top = (lines - (height + 1) / 2) / 2;
  const auto& frame = pc.frame();
  const auto& dac = pc.dac();
  auto colour = [&](int x, int y) -> uint32_t {
    const size_t sx = static_cast<size_t>((2 * x + 1) * kScreenWidth / (2 * width));
    const size_t sy = static_cast<size_t>((2 * y + 1) * kScreenHeight / (2 * height));
    const size_t index = frame[sy * kScreenWidth + sx] * 3u;
    return static_cast<uint32_t>(dac[index] << 2) << 16 | static_cast<uint32_t>(dac[index + 1] << 2) << 8 |
           static_cast<uint32_t>(dac[index + 2] << 2);
  };
  auto rgb = [](uint32_t c) {
    return std::to_string(c >> 16) + ";" + std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
  };
  for (int cellRow = 0; cellRow * 2 < height; ++cellRow) {
    std::string& line = rows[static_cast<size_t>(top + cellRow)];
    line = std::string(static_cast<size_t>(left), ' ');
    uint32_t ink = ~0u;
    uint32_t paper = ~0u;
    for (int x = 0; x < width; ++x) {
      const uint32_t upper = colour(x, cellRow * 2);
      const bool hasLower = cellRow * 2 + 1 < height;
      const uint32_t lower = hasLower ? colour(x, cellRow * 2 + 1) : 0;
      if (upper != ink) line += "\x1b[38;2;" + rgb(ink = upper) + "m";
      if (lower != paper) line += "\x1b[48;2;" + rgb(paper = lower) + "m";
      line += "\u2580";
    }
  }
}

}  // namespace ombrelle::platform
