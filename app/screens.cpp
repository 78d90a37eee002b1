// The fixed text screens: help, the export-all question and the closing
// screen; and --desktop's screen of a file that cannot be shown.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer.h"
#include "bytes/cp437.h"
#include "bytes/text_lines.h"
#include "pc/keys.h"

namespace ombrelle {

namespace {

struct ScreenLine {
  int row;
  int column;
  std::string_view text;  // written exactly, trailing blanks included
};

// In the key lines the key name is padded to 11 characters, so every dash stands in column 27.
constexpr ScreenLine kHelpScreen[] = {
    {1, 17, "Ombrelle Version 2.50 (10/24/94) "},
    {3, 19, "For use with Doom/Doom II WADs and PWADs "},
    {5, 28, "Written by the Ombrelle team "},
    {6, 24, "Free software for WAD picture fans "},
    {9, 27, "Quick Instructions For Use "},
    {11, 16, "Up Arrow   - Go back one picture "},
    {12, 16, "Down Arrow - Go forward one picture "},
    {13, 16, "Page Up    - Go up one page (16 pictures) "},
    {14, 16, "Page Down  - Go down one page (16 pictures) "},
    {15, 16, "Home       - Go to first picture "},
    {16, 16, "End        - Go to last picture "},
    {17, 16, "X          - Export current picture to BMP "},
    {18, 16, "T          - Toggle 5x3 tiles (for floor/ceiling pictures)"},
    {19, 16, "F8         - **EXPORT ALL PICTURES** (Do at your own risk!) "},
    {20, 16, "Space Bar  - Toggle between graphics/text screen "},
    {21, 16, "?          - Display this screen "},
    {22, 16, "ESC        - Exits! "},
    {24, 27, "Press any key to continue "},
};

// With --all, or for an archive or a folder, in the row the keys leave free,
// and the key line tells F1, which shows the second page of keys.
constexpr ScreenLine kFindLine{23, 16, "/ and N    - Find a name or a pattern (TROO*), find again "};
constexpr ScreenLine kMoreKeysLine{24, 18, "Press any key to continue, F1 for more keys "};

// The second page: the keys of the views --all adds, padded as on the first.
constexpr ScreenLine kMoreKeysScreen[] = {
    {1, 14, "More keys with --all, and for archives and folders "},
    {5, 16, "/          - Find a name or a shell pattern (TROO*) "},
    {6, 16, "N          - Find the same again, past the last "},
    {8, 16, "Z          - Large picture: fitted or 1:1 "},
    {9, 16, "I J K L    - At 1:1: pan up, left, down, right "},
    {10, 16, "O          - Sprite at its offsets or at the top left "},
    {12, 16, "S          - Sprite's lump: its frame, every rotation "},
    {13, 16, "Up Down    - On that screen: previous, next frame "},
    {14, 16, "Left Right - On that screen: previous, next rotation "},
    {15, 16, "P          - On that screen: play the frames, stop "},
    {16, 16, "S          - On that screen: back to the picture "},
    {18, 16, "[ ]        - Light level: brighter, darker "},
    {19, 16, "- =        - PLAYPAL palette: before, after "},
    {20, 16, "P          - Animated flat or texture: play, stop "},
    {24, 27, "Press any key to continue "},
};

constexpr ScreenLine kConfirmScreen[] = {
    {9, 13, "This will export all pictures, as much as 14 megabytes "},
    {10, 11, "of BMP files!!  Are you sure you want to do this??  (Y/N)"},
    {12, 19, "(Hit any key during exporting to cancel) "},
};

// The service lines are the project's own: no real operator, and numbers
// from the range kept for fiction.
constexpr ScreenLine kExitScreen[] = {
    {5, 15, "For the latest version of Ombrelle, "},
    {6, 13, "Doom files, games, demos, OS/2 files, and other stuff "},
    {8, 24, "Call Quillon "},
    {9, 33, "run by the Ombrelle team "},
    {11, 19, "(555) 555-0134 - 14400 baud modem "},
    {14, 20, "(555) 555-0178 - 28800 baud modem "},
};

template <size_t N>
void writeLines(platform::EmulatedPc& pc, const ScreenLine (&lines)[N]) {
  for (const ScreenLine& line : lines) pc.writeString(line.row, line.column, line.text);
}

// --desktop's failure screen: what was told on the rows the closing screen
// leaves free, so that it stays above and below that screen's lines.
constexpr int kFailureFirstRow = 16;
constexpr int kFailureRows = 6;
constexpr int kFailureColumn = 2;
constexpr size_t kFailureWidth = platform::kTextColumns - 2 * kFailureColumn;
constexpr ScreenLine kFailureKey{23, 29, "Press any key to exit "};

}  // namespace

void Viewer::enterTextMode() { session_.pc.setVideoMode(platform::kTextMode); }

void Viewer::enterGraphicsMode() {
  session_.pc.setVideoMode(platform::kGraphicsMode);
  picture_.frameCleared();
  // A mode set resets the DAC, so every entry to the graphics view loads it again.
  loadDac();
}

void Viewer::loadDac() {
  // At a light level each index shows the colour of the index its row maps it to.
  session_.pc.setDacBlock(session_.light.through(session_.light.shown(session_.palette).dac));
}

void Viewer::showHelpScreen() {
  writeLines(session_.pc, kHelpScreen);
  if (!findKeysServe()) {
    session_.pc.setCursor(24, 53);
    session_.pc.readKey();  // any key only continues, Esc included
    return;
  }
  session_.pc.writeString(kFindLine.row, kFindLine.column, kFindLine.text);
  session_.pc.writeString(kMoreKeysLine.row, 0, std::string(platform::kTextColumns, '\0'));
  session_.pc.writeString(kMoreKeysLine.row, kMoreKeysLine.column, kMoreKeysLine.text);
  session_.pc.setCursor(kMoreKeysLine.row, kMoreKeysLine.column + static_cast<int>(kMoreKeysLine.text.size()));
  if (session_.pc.readKey().scanCode != platform::scan::kF1) return;
  enterTextMode();
  writeLines(session_.pc, kMoreKeysScreen);
  session_.pc.setCursor(24, 53);
  session_.pc.readKey();
}

void Viewer::showConfirmScreen() {
  enterTextMode();
  writeLines(session_.pc, kConfirmScreen);
  session_.pc.setCursor(10, 68);
}

void Viewer::showOpenFailure(std::string_view title, const std::string& told) {
  enterTextMode();
  session_.pc.writeString(2, static_cast<int>(platform::kTextColumns - title.size()) / 2, title);
  std::vector<std::string> lines = platform::linesOfWidth(platform::utf8ToCp437(told), kFailureWidth);
  if (lines.size() > kFailureRows) {
    lines.resize(kFailureRows);
    lines.back().replace(lines.back().size() - std::min<size_t>(lines.back().size(), 3), 3, "...");
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    session_.pc.writeString(kFailureFirstRow + static_cast<int>(i), kFailureColumn, lines[i]);
  }
  session_.pc.writeString(kFailureKey.row, kFailureKey.column, kFailureKey.text);
  session_.pc.setCursor(kFailureKey.row, kFailureKey.column + static_cast<int>(kFailureKey.text.size()));
  session_.pc.readKey();  // any key, Esc included
  session_.pc.writeString(kFailureKey.row, 0, std::string(platform::kTextColumns, '\0'));
  showExitScreen();
}

void Viewer::showExitScreen() {
  writeLines(session_.pc, kExitScreen);
  session_.pc.dosExit(0);
}

}  // namespace ombrelle
