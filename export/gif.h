// Animated GIF files through giflib, loaded the first time one is written:
// frames of palette indices kept exactly, one transparent index for the
// holes, each frame's time in hundredths of a second, looping for ever.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytes/bytes.h"

namespace ombrelle::exporting {

// One frame, width x height of the file: row-major indices and a mask that
// is 1 where the frame has a pixel (empty for a frame without holes), and
// its time in hundredths of a second.
struct GifFrame {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> covered;
  uint16_t hundredths = 0;
};

// The times of frames of the given tics (35 a second), in hundredths of a
// second: each frame's end rounded to the nearest hundredth from the
// start (halves up), so the rounding is carried and the whole animation
// lasts its tics' time to within half a hundredth. halfTics counts half
// tics, so a random time's middle is kept exactly.
std::vector<uint16_t> gifHundredths(std::span<const uint32_t> halfTics);

// The highest index that no frame's pixel uses, or -1 when every one is used.
int unusedGifIndex(std::span<const GifFrame> frames);

// A GIF89a of the frames (each width x height), the palette at 8 bits
// (256 x red, green, blue) as its global colour table, looping for ever
// (the NETSCAPE2.0 extension). Where a frame has holes, they take the
// highest index no frame uses, made transparent, and each frame is cleared
// to it before the next; when every index is used the holes take index 0
// and nothing is transparent. False, with the reason, when giflib cannot
// be loaded or refuses.
bool writeGif(uint32_t width, uint32_t height, std::span<const GifFrame> frames, std::span<const uint8_t, 768> palette,
              ByteSink& sink, std::string& error);

}  // namespace ombrelle::exporting
