// The emulated screen as lines of terminal text, each a string of UTF-8 and
// colour sequences for one line of a terminal of columns x lines cells.
#pragma once

#include <string>
#include <vector>

#include "pc/pc.h"

namespace ombrelle::platform {

// The text page in the first 25 of rows, or a notice of a terminal too
// small for it, on one line where it fits, else wrapped to the width; with
// keysDropped it also says that the keys typed meanwhile were not taken.
void textRows(const EmulatedPc& pc, int columns, int lines, std::vector<std::string>& rows, bool keysDropped = false);
// The frame in half blocks (two pixels a cell) over the first lines of rows,
// centred, scaled to keep a VGA monitor's 4:3.
void blockRows(const EmulatedPc& pc, int columns, int lines, std::vector<std::string>& rows);

}  // namespace ombrelle::platform
