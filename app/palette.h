// The colours of a run, in the three forms they are used in.
#pragma once

#include <array>
#include <cstdint>

namespace ombrelle {

// Where the colours came from: a PLAYPAL's 8-bit values go to a PNG as they
// are, 6-bit values are widened.
enum class PaletteSource { paletteFile, playpal, greyRamp };

struct Palette {
  std::array<uint8_t, 768> dac{};    // 6-bit values, as the DAC holds them
  std::array<uint8_t, 1024> bmp{};   // a BMP's colour table, made from dac
  std::array<uint8_t, 768> full{};   // 8-bit values, for PNG files
  PaletteSource source = PaletteSource::paletteFile;

  // A palette of 8-bit values (a PLAYPAL's): kept whole for PNG files, its top 6 bits for the DAC.
  void useEightBit(const std::array<uint8_t, 768>& colours);
  // bmp from dac, and full from dac unless a PLAYPAL gave it.
  void derive();
};

}  // namespace ombrelle
