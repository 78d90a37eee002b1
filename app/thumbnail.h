// --thumbnail, over the session and the picture view: one picture of the
// table chosen, drawn, made no larger than a size on its longer side and
// stored as a PNG at the path a file manager gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/picture_view.h"
#include "app/session.h"
#include "view/picture.h"

namespace ombrelle {

class Thumbnail {
 public:
  Thumbnail(Session& session, PictureView& picture) : session_(session), picture_(picture) {}

  // In the graphics view: the source's TITLEPIC, else its picture of most
  // pixels, no larger than longestSide on its longer side, stored as a PNG
  // at path. False, told, when nothing can be shown or the file cannot be
  // written (or a stop is asked for before it is begun).
  bool write(uint32_t longestSide, const std::string& path);

 private:
  // Draws the picture at index; whether it gave pixels a thumbnail can show.
  bool decode(uint32_t index);
  // Of the pictures a thumbnail may show but except, the few of most pixels, most first.
  std::vector<uint32_t> picturesBySize(std::optional<uint32_t> except);

  Session& session_;
  PictureView& picture_;
  view::Raster raster_;  // a patch's posts laid out as the PNG export lays them
};

}  // namespace ombrelle
