// The drawing of the current picture: its lump read (through the lump
// window, piece by piece for a long one, or whole), decoded into the
// picture model and drawn at the top left of the mode 13h frame, with the
// status line; a flat's or a texture's tiles; an end screen shown on the
// text page; a composite texture composed from its patches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "view/console_font.h"
#include "view/picture.h"
#include "view/zoom.h"

namespace ombrelle {

inline constexpr size_t kLumpWindowBytes = 32768;
// The largest picture exported (rounded width x height for a BMP, the true
// size for a PNG), 16 MiB of pixels.
inline constexpr uint64_t kLargestExportPixels = 16u * 1024 * 1024;

class PictureView {
 public:
  explicit PictureView(Session& session) : session_(session) {}
  PictureView(const PictureView&) = delete;
  PictureView& operator=(const PictureView&) = delete;

  // Whatever the output makes of a PNG lump is made of its own bytes (a PNG
  // export): they are kept once it is decoded, and during a batch, which
  // needs none of its pixels then, it is drawn on the screen only.
  void keepPngLumpBytes(bool kept) { pngLumpBytesKept_ = kept; }

  // The current picture read, decoded and drawn, with its status line.
  void draw();
  // A picture read whole (a PNG, a raw screen) through DOS, then decoded as
  // decodeLumpBytes decodes it.
  bool decodeWholeLump(const PictureEntry& entry);
  // The session's lump bytes made the picture model; false when it drew the
  // frame itself (a PNG lump a batch stores as its bytes).
  bool decodeLumpBytes(const PictureEntry& entry);
  // T: a flat's tiles from the lump window, a texture's from its canvas.
  void drawFlatTiles();
  void drawTextureTiles();
  void showStatus(bool drawn);
  // With -a, and for an archive or a folder: Z (fitted or 1:1), I J K L (a
  // pan at 1:1) and O (a sprite at its offsets or at the top left); whether
  // the key served, the view to be drawn again.
  bool viewKey(uint8_t scanCode);
  // Whether the last drawing showed the picture otherwise than at the top
  // left as it stands; the frame a BMP is made of then needs drawAsItStands.
  bool drawnOtherwise() const { return shownAs_.way != ShownAs::Way::asItStands; }
  // The decoded picture drawn at the top left of the frame as it stands.
  void drawAsItStands();
  // The mode set cleared the frame: no row needs clearing before the next drawing.
  void frameCleared() { frameDirtyRows_ = 0; }
  // Another screen (the sprites') drew over the whole visible screen.
  void frameTouched() { frameDirtyRows_ = view::kFrameHeight; }

  // End screens, kind text: the lump's cells read into the session's lump
  // bytes; shown on the text page until a key, then the list's text mode.
  void readEndScreen(const PictureEntry& entry);
  void showEndScreen();
  // The console font end screens are drawn with as pictures, loaded at the
  // first call; null when none serves, fontError() telling why.
  const view::ConsoleFont* consoleFont();
  const std::string& fontError() const { return fontError_; }

  // The canvas of the current picture when it is a texture composed.
  const view::Raster* composedTexture() const;
  // A lump of the textures' (a recipe lump, a patch), read whole, as the session reads one.
  bool readWholeLump(const LumpPlace& lump, std::vector<uint8_t>& bytes);

 private:
  class WindowReader;

  // The current picture of an archive or a folder, read whole and decoded.
  // False as decodeLumpBytes.
  bool decodeSourcePicture(const PictureEntry& entry);
  // The session's picture drawn over the cleared frame, and the status line.
  void drawDecodedPicture();
  // The decoder's next piece of a lump that streams through the window.
  uint32_t readNextPiece();
  // The patch of a recipe by its PNAMES index (a patch lump, or a PNG through
  // the palette shown as a PNG lump is), decoded once; its decoding added to
  // work once a texture (charged: the lumps already added), whether decoded
  // now or before; nothing, with the fault, when it cannot be had.
  const view::Picture* texturePatch(uint32_t patchIndex, std::string& fault, uint64_t& work,
                                    std::vector<uint32_t>& charged);
  // The same for a patch lump named name (anyPicture: a flat or a raw
  // screen too, as TEXTURES takes them); a PNG keeps its grAb offsets.
  const view::Picture* patchOfLump(const LumpPlace& lump, const std::string& name, bool anyPicture,
                                   std::string& fault, uint64_t& work, std::vector<uint32_t>& charged);
  // The session's picture made the texture of entry, within the bounds of
  // its work and until a stop is asked for; its faults told once.
  void composeTexture(const PictureEntry& entry);
  // The same for a TEXTURES definition (picture_view_zdoom.cpp).
  void composeDefinition(const PictureEntry& entry, const wad::TexturesDefinition& definition);
  // The picture a TEXTURES part names composed alone on alone, its offsets
  // given: a picture of the table, else a texture of that name (none of
  // those being composed, at most kMostTexturesNesting deep); false, with
  // the fault, when it cannot be had.
  bool partAlone(const std::string& name, std::vector<uint32_t>& composing, view::Canvas& alone,
                 std::array<int32_t, 2>& offsets, std::string& fault, uint64_t& work, std::vector<uint32_t>& charged);
  // What a composition came to: the session's picture and canvas made of
  // the canvas composed (or left empty when nothing drew), its faults told.
  struct Composed {
    size_t drawn = 0;
    size_t faults = 0;
    bool noPatches = false;
    bool tell = false;
    std::string firstFault;
    std::string bound;
  };
  void finishComposition(const PictureEntry& entry, const Composed& composed);
  std::string textureStatus(const PictureEntry& entry) const;
  // The true picture view (picture_view_zoom.cpp): whether the current
  // picture is shown otherwise than at the top left as it stands (fitted,
  // 1:1 from a corner, or at its offsets), drawn so into the frame; and its
  // words for the status line, empty for none.
  bool drawShownAs(std::span<uint8_t, view::kFrameBytes> frame);
  std::string shownAsStatus() const;

  // How the true picture view shows the current picture.
  struct ShownAs {
    enum class Way { asItStands, fitted, actualSize, atOffsets };
    uint32_t index = UINT32_MAX;  // the picture it was chosen for
    Way way = Way::asItStands;
    bool actualSize = false;  // Z: 1:1 in place of fitted, for this picture
    bool atOffsets = true;    // O: sprites at their offsets, for every one
    bool sprite = false;      // the picture is a sprite's (a patch of the sprites' namespace)
    view::Zoom zoom;
    view::Raster raster;  // the picture's pixels, kept for the next drawing
  };

  Session& session_;
  bool pngLumpBytesKept_ = false;
  std::array<uint8_t, kLumpWindowBytes> lumpWindow_{};
  // Rows at the top of the visible screen that may hold a pixel other than 0.
  uint32_t frameDirtyRows_ = view::kFrameHeight;
  std::optional<view::ConsoleFont> font_;  // for end screens as pictures, once loaded
  bool fontTried_ = false;
  std::string fontError_;  // why no font serves
  ShownAs shownAs_;
};

}  // namespace ombrelle
