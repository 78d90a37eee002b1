// The colours of a run in their three forms: the DAC's, a BMP's colour
// table and a PNG's 8-bit values.
#include "app/palette.h"

#include <cstddef>

namespace ombrelle {

void Palette::useEightBit(const std::array<uint8_t, 768>& colours) {
  full = colours;
  for (size_t i = 0; i < colours.size(); ++i) dac[i] = static_cast<uint8_t>(colours[i] >> 2);
  source = PaletteSource::playpal;
}

void Palette::derive() {
  for (size_t i = 0; i < 256; ++i) {
    bmp[i * 4 + 0] = static_cast<uint8_t>(dac[i * 3 + 2] * 4);
    bmp[i * 4 + 1] = static_cast<uint8_t>(dac[i * 3 + 1] * 4);
    bmp[i * 4 + 2] = static_cast<uint8_t>(dac[i * 3 + 0] * 4);
    bmp[i * 4 + 3] = 0;
  }
  // A PLAYPAL's own 8-bit values are kept for PNG files; 6-bit values are
  // widened so that 63 becomes 255.
  if (source != PaletteSource::playpal) {
    for (size_t i = 0; i < full.size(); ++i) {
      const uint8_t v = dac[i];
      full[i] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
  }
}

}  // namespace ombrelle
