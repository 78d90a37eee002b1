// A small WAD of pictures whose transparency, offsets and sizes show in
// the files made of them, with what each picture holds worked out from its
// posts here, apart from the program's decoder. The pixel indices differ
// from pixel to pixel and from row to row, and the palettes give each
// colour three different channels, so swapped channels, skipped pixels or
// rows off by one change what a reader finds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace ombrelle::testing {

struct FixturePicture {
  std::string name;  // the lump name, also the file name's stem
  bool isFlat = false;
  uint16_t width = 0, height = 0;
  int16_t left = 0, top = 0;
  Bytes lump;
  // Row-major at width x height: the palette index, and 1 where a post drew.
  Bytes pixels, covered;

  uint8_t pixel(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
  bool isCovered(uint32_t x, uint32_t y) const { return covered[size_t{y} * width + x] != 0; }
};

// The pictures, in the WAD's order; the WAD holds them and a PLAYPAL.
const std::vector<FixturePicture>& fixturePictures();
Bytes fixtureWad();
// The WAD's PLAYPAL: 768 bytes, none a multiple of 4, red, green and blue
// of each entry all different.
const Bytes& fixturePlaypal();

// The fixture WAD exported as the batch command line would, in memory.
struct ExportedFixture {
  int exitCode = -1;
  std::map<std::string, Bytes> files;  // every file of the machine, the WAD included
  std::vector<std::string> messages;
  Bytes dacPalette;                    // as the DAC holds it
};
// With COLOR.PAL (makePalette()) beside the WAD, or without it, so that
// the colours come from the WAD's PLAYPAL.
ExportedFixture exportFixture(FileFormat format, bool withPaletteFile);

}  // namespace ombrelle::testing
