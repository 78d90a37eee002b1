// Where the light level's colormap and the palettes of PLAYPAL come from:
// the source's own lumps (a WAD's directory, an archive's or a folder's
// entries), else those of an IWAD, looked for as the colours are. It fills
// the session's Light from --light, --colormap and --playpal, and steps it
// for the viewer's keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "wad/colormap.h"

namespace ombrelle {

class LightChoice {
 public:
  explicit LightChoice(Session& session) : session_(session) {}

  // The options' light level and palette, once the table and the colours are
  // there. A table that cannot serve them (none, too short) is told in one
  // line: an error that fails a batch (false), else a warning, the pictures
  // then shown as stored.
  bool useOptions();
  // The viewer's keys: one light level darker (+1) or brighter (-1), from
  // the indices as stored through each row; the next or the previous palette
  // of PLAYPAL. What became of it goes to the status line.
  void stepLevel(int step);
  void stepPalette(int step);

 private:
  // The tables read once: false, with why, when none serves.
  bool readColormap(std::string& fault);
  bool readPlaypal(std::string& fault);
  // The lumps of the WAD open as handle: COLORMAP (or the colormap named) or PLAYPAL.
  bool readFromWad(uint16_t handle, bool colormap, std::vector<uint8_t>& bytes);
  bool readFromEntries(bool colormap, std::vector<uint8_t>& bytes);
  bool readFromIwads(bool colormap, std::vector<uint8_t>& bytes);
  // The row and the palette of the levels chosen made the session's.
  bool setLevel(uint32_t level, std::string& fault);
  bool setPalette(uint32_t palette, std::string& fault);
  const std::string& colormapWanted() const;

  Session& session_;
};

}  // namespace ombrelle
