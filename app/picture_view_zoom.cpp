// The true picture view, with -a and for an archive or a folder: a picture
// larger than the screen shown whole (fitted) or at 1:1 and panned, and a
// sprite drawn at its offsets against a cross at its origin and a floor
// line. A WAD without -a shows every picture at the top left as it stands.
#include <string>

#include "app/picture_view.h"
#include "pc/keys.h"

namespace ombrelle {

namespace {

// A pan moves a quarter of the screen.
constexpr int64_t kPanAcross = view::kFrameWidth / 4;
constexpr int64_t kPanDown = view::kFrameHeight / 4;

std::string ratio(const view::Zoom& zoom) { return std::to_string(zoom.num) + ":" + std::to_string(zoom.den); }

// "0-319 of 1024": the picture's pixels a side of the screen shows.
std::string span(uint32_t first, uint32_t room, uint32_t length) {
  const uint32_t last = length - first < room ? length - 1 : first + room - 1;
  return std::to_string(first) + "-" + std::to_string(last) + " of " + std::to_string(length);
}

}  // namespace

bool PictureView::drawShownAs(std::span<uint8_t, view::kFrameBytes> frame) {
  ShownAs& shown = shownAs_;
  shown.way = ShownAs::Way::asItStands;
  shown.sprite = false;
  // A batch draws every picture as it stands: its BMPs are made of the frame.
  if ((!session_.options.allPictures && !session_.source->hasEntries()) || session_.batch.active()) return false;
  const uint32_t index = session_.state.currentIndex;
  if (shown.index != index) {
    shown.index = index;
    shown.actualSize = false;
    shown.zoom = {};
  }
  const view::Picture& picture = session_.decoded.picture;
  if (picture.width == 0 || picture.height == 0) return false;
  shown.sprite = !picture.isFlat && index < session_.table.namespaces.size() &&
                 session_.table.namespaces[index] == Namespace::sprites;
  if (shown.sprite && shown.atOffsets) {
    shown.way = ShownAs::Way::atOffsets;
    const uint8_t colour = view::nearestColour(session_.palette.full, 255, 0, 255);
    view::drawAtOrigin(picture, view::engineOrigin(picture.leftOffset, picture.topOffset, colour), frame);
    return true;
  }
  if (!view::exceedsScreen(picture.width, picture.height)) return false;
  if (shown.actualSize) {
    shown.way = ShownAs::Way::actualSize;
    shown.zoom = view::pannedZoom(shown.zoom, 0, 0, picture.width, picture.height);
    view::drawZoomed(picture, shown.zoom, frame);
  } else {
    shown.way = ShownAs::Way::fitted;
    view::drawZoomed(picture, view::fittedZoom(picture.width, picture.height), frame);
  }
  return true;
}

bool PictureView::viewKey(uint8_t scanCode) {
  ShownAs& shown = shownAs_;
  if (shown.index != session_.state.currentIndex) return false;
  const view::Picture& picture = session_.decoded.picture;
  switch (scanCode) {
    case platform::scan::kZ:
      if (shown.way != ShownAs::Way::fitted && shown.way != ShownAs::Way::actualSize) return false;
      shown.actualSize = !shown.actualSize;
      shown.zoom = {};
      return true;
    case platform::scan::kI:
    case platform::scan::kJ:
    case platform::scan::kK:
    case platform::scan::kL: {
      if (shown.way != ShownAs::Way::actualSize) return false;
      const int64_t dx = scanCode == platform::scan::kJ ? -kPanAcross : scanCode == platform::scan::kL ? kPanAcross : 0;
      const int64_t dy = scanCode == platform::scan::kI ? -kPanDown : scanCode == platform::scan::kK ? kPanDown : 0;
      const view::Zoom moved = view::pannedZoom(shown.zoom, dx, dy, picture.width, picture.height);
      if (moved == shown.zoom) return false;
      shown.zoom = moved;
      return true;
    }
    case platform::scan::kO:
      // Only a sprite: O on any other picture is no key.
      if (!shown.sprite) return false;
      shown.atOffsets = !shown.atOffsets;
      return true;
    default:
      return false;
  }
}

std::string PictureView::shownAsStatus() const {
  const ShownAs& shown = shownAs_;
  const view::Picture& picture = session_.decoded.picture;
  switch (shown.way) {
    case ShownAs::Way::atOffsets:
      return view::isWeaponPatch(picture.leftOffset, picture.topOffset) ? "  at its offsets as a raised weapon (O: top left)"
                                                                         : "  at its offsets (O: top left)";
    case ShownAs::Way::fitted:
      return "  fitted " + ratio(view::fittedZoom(picture.width, picture.height)) + " (Z: 1:1)";
    case ShownAs::Way::actualSize:
      return "  1:1 x " + span(shown.zoom.left, view::kFrameWidth, picture.width) + ", y " +
             span(shown.zoom.top, view::kFrameHeight, picture.height) + " (Z: fitted, I J K L: pan)";
    case ShownAs::Way::asItStands:
      break;
  }
  return shown.sprite ? "  (O: at its offsets)" : "";
}

}  // namespace ombrelle
