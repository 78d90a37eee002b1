// Pictures in true pixels on terminals that can show them: the questions
// that tell which protocol a terminal speaks and how large its cells are,
// where the 4:3 picture goes in the cells, and the frame encoded as a
// kitty graphics image or as sixels (through libsixel, when the build has it).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontends/front_end.h"
#include "pc/pc.h"

namespace ombrelle::platform {

// What a terminal said to the questions of terminalQuestions().
struct TerminalAnswers {
  bool complete = false;  // the device attributes came; a terminal answers them last
  bool kitty = false;     // the kitty graphics query was answered OK
  bool sixel = false;     // attribute 4 among the device attributes
  int cellWidth = 0;      // pixels, from CSI 16 t
  int cellHeight = 0;
  int areaWidth = 0;      // the text area in pixels, from CSI 14 t
  int areaHeight = 0;
  int graphicsWidth = 0;  // the largest sixel picture, from XTSMGRAPHICS (CSI ? 2 ; 1 S)
  int graphicsHeight = 0;
};

// The kitty graphics query, the cell and text area sizes, the largest sixel
// picture (XTSMGRAPHICS), then the Primary Device Attributes, which every terminal of the VT100 line answers: its
// reply, coming last, tells that no other reply is on the way.
std::string_view terminalQuestions();
// The answers found in what the terminal sent (the whole of it so far).
TerminalAnswers readAnswers(std::string_view bytes);

// The terminal's size as the system tells it: in pixels (0 when unknown) and in cells.
struct TerminalPixels {
  int width = 0;
  int height = 0;
  int columns = 0;
  int lines = 0;
};
// A cell's width and height in pixels: from the terminal's size in pixels,
// else from its answers (the area's divided by columns x lines), else 8 x 16.
std::pair<int, int> cellPixels(const TerminalPixels& pixels, const TerminalAnswers& answers, int columns, int lines);

// Where the picture goes: its size in pixels, the cell of its top left
// corner and the pixel offset within that cell.
struct PicturePlace {
  int width = 0;
  int height = 0;
  int column = 0;
  int row = 0;
  int xOffset = 0;
  int yOffset = 0;
};
// What a terminal may say of its cells is taken up to these sizes, and the
// picture is drawn at most this large: a terminal that tells of huge cells
// gets a picture that costs some megabytes, not gigabytes.
inline constexpr int kMostCellWidth = 64;
inline constexpr int kMostCellHeight = 128;
inline constexpr int kMostPictureWidth = 4096;
inline constexpr int kMostPictureHeight = 3072;

// The largest sixel picture a terminal shows when it does not tell its own:
// xterm's default, which draws nothing of a larger one.
inline constexpr int kDefaultSixelSide = 1000;
// The most a sixel picture may take: the terminal's answer, else kDefaultSixelSide square.
std::pair<int, int> sixelLimit(const TerminalAnswers& answers);

// The largest 4:3 picture in columns x rows cells of the given pixel size
// (each taken between 1 and the most above), at most kMostPictureWidth x
// kMostPictureHeight and at most mostWidth x mostHeight, centred; with
// cellAligned (sixel) it starts at a cell's corner.
PicturePlace placePicture(int columns, int rows, int cellWidth, int cellHeight, bool cellAligned,
                          int mostWidth = kMostPictureWidth, int mostHeight = kMostPictureHeight);

// The visible frame scaled to width x height by the nearest pixel, as palette indices.
std::vector<uint8_t> scaleFrame(const std::array<uint8_t, kFrameBytes>& frame, int width, int height);

// The image number the picture is sent under, so that each new one replaces the last.
inline constexpr int kKittyImageId = 1;
// Whether the run has been asked to stop, looked at by the encoders
// between bands of rows: a stop then gives an empty picture.
using StopAsked = std::function<bool()>;

// The picture as a kitty graphics image placed at the cursor, replacing
// the one shown before; the cursor does not move.
std::string kittyImage(const std::vector<uint8_t>& indices, const std::array<uint8_t, 768>& dac,
                       const PicturePlace& place, const StopAsked& stopAsked = {});
// Takes the picture off the screen.
std::string kittyDelete();

// Whether sixels can be written (built with libsixel, and it loads).
bool sixelAvailable();
// The pictures a terminal starts with, from --graphics (nothing for auto):
// half blocks until the terminal answers, when ask is left set; a notice
// when sixels were asked for and cannot be had.
TerminalGraphics startingGraphics(std::optional<TerminalGraphics> asked, bool& ask, std::string& notice);
// Why there are no sixels, when sixelAvailable says so.
std::string sixelMissing();
// The picture as sixels in the DAC's 256 colours; empty without libsixel.
std::string sixelImage(const std::vector<uint8_t>& indices, const std::array<uint8_t, 768>& dac, int width,
                       int height, const StopAsked& stopAsked = {});

}  // namespace ombrelle::platform
