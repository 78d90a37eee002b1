// Where a run's colours come from, chosen in this order: --palette,
// COLOR.PAL, the source's PLAYPAL (a WAD's lump, an archive's or a folder's
// entry), an IWAD's PLAYPAL, a grey ramp. It reads and fills the session's
// palette and tells the user where the colours came from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/session.h"

namespace ombrelle {

class PaletteChoice {
 public:
  explicit PaletteChoice(Session& session) : session_(session) {}

  // A palette file (--palette, else COLOR.PAL), read before the table;
  // false when there is none. The colours go through the DAC, so that the
  // palette then holds what the DAC holds: 6-bit values.
  bool loadPaletteFile();
  // A batch's --iwad that cannot serve ends it whether or not its colours
  // are needed: false, told as an error.
  bool iwadServes();
  // Without a palette file, once the table's scan has found it: the
  // source's PLAYPAL (a WAD's at playpalPosition, else the table's PLAYPAL
  // entry), an IWAD's, or a grey ramp.
  void usePaletteOfSource(std::optional<uint32_t> playpalPosition);

 private:
  bool usePaletteOption(const std::string& path);
  bool usePaletteOfIwad();
  // A palette source named on the command line cannot serve: why.
  void cannotServe(const std::string& what);
  // The PLAYPAL of the IWAD at path; false when it cannot serve, told only when told is set.
  bool readIwadPlaypal(const std::string& path, bool told, std::array<uint8_t, 768>& colours);
  bool readPlaypalOf(uint16_t handle, std::array<uint8_t, 768>& colours);

  Session& session_;
};

}  // namespace ombrelle
