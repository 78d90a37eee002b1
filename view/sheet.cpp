// Contact sheets: the canvas, pictures and labels drawn on it, the JSON
// of its cells, and the sprite sheet's layout.
#include "view/sheet.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ombrelle::view {

// Draws rasters and text labels onto one canvas of palette indices and writes the JSON that tells
// where each cell lies. reset sizes the pixel and mask buffers and clears the table of used
// indices, so it has to run before anything is drawn. Each drawing call then updates pixels, mask
// and table together, and settleBackground reads the last two once drawing has ended.
// composeSpriteSheet runs the sprite path: it measures every view, sizes the cells, predicts the
// background index, resets the canvas, draws, and passes the cells to sheetJson.
void SheetCanvas::reset(uint32_t newWidth, uint32_t newHeight, uint8_t fill) {
  width = newWidth;
  height = newHeight;
  background = fill;
  const size_t area = size_t{newWidth} * newHeight;
  pixels.assign(area, fill);
  covered.assign(area, 0);
  used.fill(false);
}

void placeRaster(SheetCanvas& canvas, const Raster& raster, int64_t x, int64_t y, bool flipped) {
  const int64_t w = raster.width, h = raster.height;
  // A raster whose mask was left out fails this test and is skipped whole, as nothing would tell
  // its pixels from its gaps.
  if (raster.pixels.size() < size_t(w * h) || raster.covered.size() < size_t(w * h)) return;
  // The columns and rows of the raster that land on the canvas.
  const int64_t firstColumn = std::max<int64_t>(0, -x), endColumn = std::min<int64_t>(w, int64_t{canvas.width} - x);
  // With y = -3, ten rows and a canvas 5 high, rows 3 to 7 are drawn, onto canvas rows 0 to 4. A
  // raster wholly outside gives an end at or before the start, and the loop does not run.
  const int64_t firstRow = std::max<int64_t>(0, -y), endRow = std::min<int64_t>(h, int64_t{canvas.height} - y);
  for (int64_t row = firstRow; row < endRow; ++row) {
    uint8_t* pixels = canvas.pixels.data() + (y + row) * int64_t{canvas.width} + x;
    uint8_t* covered = canvas.covered.data() + (y + row) * int64_t{canvas.width} + x;
    const uint8_t* from = raster.pixels.data() + row * w;
    const uint8_t* mask = raster.covered.data() + row * w;
    for (int64_t column = firstColumn; column < endColumn; ++column) {
      // A flipped view's column c shows the picture's column w - 1 - c.
      const int64_t source = flipped ? w - 1 - column : column;
      if (mask[source] == 0) continue;
      pixels[column] = from[source];
      covered[column] = 1;
      // An index drawn but not marked here could be chosen for the background, and these pixels
      // would then turn transparent with it.
      canvas.used[from[source]] = true;
    }
  }
}

// The 2 is the pixel row above and the one below that drawLabel leaves around the glyphs: glyphs
// 16 high need a band of 18.
uint32_t labelHeight(const ConsoleFont* font) { return font == nullptr ? 0 : static_cast<uint32_t>(font->height) + 2; }

uint32_t textWidth(const ConsoleFont* font, std::string_view text) {
  return font == nullptr ? 0 : static_cast<uint32_t>(font->width) * static_cast<uint32_t>(text.size());
}

void drawLabel(SheetCanvas& canvas, const ConsoleFont& font, SheetRect box, std::string_view text, SheetInks inks) {
  // Exclusive edges, cut to the canvas. Only these two are cut: box.x has to lie within the canvas
  // width, and neither sum may pass 32 bits.
  const uint32_t right = std::min(canvas.width, box.x + box.w), bottom = std::min(canvas.height, box.y + box.h);
  for (uint32_t y = box.y; y < bottom; ++y) {
    std::fill(canvas.pixels.begin() + y * size_t{canvas.width} + box.x, canvas.pixels.begin() + y * size_t{canvas.width} + right,
              inks.shade);
    std::fill(canvas.covered.begin() + y * size_t{canvas.width} + box.x,
              canvas.covered.begin() + y * size_t{canvas.width} + right, uint8_t{1});
  }
  // Both are marked even for an empty text, which matches what composeSpriteSheet assumes when it
  // predicts the background.
  canvas.used[inks.shade] = true;
  canvas.used[inks.ink] = true;
  const uint32_t glyphWidth = static_cast<uint32_t>(font.width), glyphHeight = static_cast<uint32_t>(font.height);
  for (size_t i = 0; i < text.size(); ++i) {
    // With box.x 10 and glyphs 8 wide, the third glyph starts at 10 + 1 + 16 = 27.
    const uint32_t left = box.x + 1 + static_cast<uint32_t>(i) * glyphWidth;
    // The cast keeps bytes from 128 up as positive glyph numbers where char is signed.
    const uint32_t* rows = font.glyph(static_cast<uint8_t>(text[i]));
    for (uint32_t gy = 0; gy < glyphHeight && box.y + 1 + gy < bottom; ++gy) {
      for (uint32_t gx = 0; gx < glyphWidth && left + gx < right; ++gx) {
        // A glyph row's leftmost pixel is its word's highest bit. Clear bits leave the band's
        // shade, and the mask needs no write because the band has already covered every pixel
        // reached here.
        if ((rows[gy] >> (31 - gx) & 1) == 0) continue;
        canvas.pixels[(box.y + 1 + gy) * size_t{canvas.width} + left + gx] = inks.ink;
      }
    }
  }
}

int holesIndex(const std::array<bool, 256>& used) {
  // Searched from the top down: with 255 and 254 used and 253 free, the answer is 253.
  int holes = 255;
  while (holes >= 0 && used[static_cast<size_t>(holes)]) --holes;
  return holes;
}

std::optional<uint8_t> settleBackground(SheetCanvas& canvas, uint8_t opaque) {
  const int holes = holesIndex(canvas.used);
  const auto index = static_cast<uint8_t>(holes < 0 ? opaque : holes);
  // Skipped when the canvas was filled with this index from the start. Otherwise the mask, not the
  // old index, picks the pixels to change, since a drawn pixel may hold the same value as the
  // background.
  if (index != canvas.background) {
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
      if (canvas.covered[i] == 0) canvas.pixels[i] = index;
    }
    canvas.background = index;
  }
  if (holes >= 0) return index;
  // With all 256 indices drawn, the background shares its index with drawn pixels, so the mask can
  // no longer set it apart.
  std::fill(canvas.covered.begin(), canvas.covered.end(), uint8_t{1});
  return std::nullopt;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

std::string jsonNumber(int64_t number) {
  // The longest value, the lowest 64-bit number, takes 20 characters with its sign. to_chars
  // writes no terminator, so the string is built from the two ends.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return std::string(digits, end);
}

std::string jsonRect(const SheetRect& rect) {
  return "{\"x\": " + jsonNumber(rect.x) + ", \"y\": " + jsonNumber(rect.y) + ", \"w\": " + jsonNumber(rect.w) +
         ", \"h\": " + jsonNumber(rect.h) + "}";
}

std::string sheetJson(std::span<const std::pair<std::string, std::string>> top, std::span<const SheetCell> cells) {
  std::string out = "{";
  for (const auto& [name, value] : top) {
    out += "\n  ";
    appendJsonString(out, name);
    // The comma is right even after the last member, because "cells" follows. Values go in
    // unescaped and must already be JSON.
    out += ": " + value + ",";
  }
  out += "\n  \"cells\": [";
  for (size_t i = 0; i < cells.size(); ++i) {
    const SheetCell& cell = cells[i];
    out += i == 0 ? "\n    " : ",\n    ";
    out += "{\"x\": " + jsonNumber(cell.rect.x) + ", \"y\": " + jsonNumber(cell.rect.y) + ", \"w\": " +
           jsonNumber(cell.rect.w) + ", \"h\": " + jsonNumber(cell.rect.h);
    for (const auto& [name, value] : cell.fields) {
      out += ", ";
      appendJsonString(out, name);
      out += ": " + value;
    }
    out += "}";
  }
  out += cells.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

namespace {

// A frame's letter: A .. Z, then '[', '\' and ']', which follow Z in ASCII.
char frameCharacter(uint8_t frame) { return static_cast<char>('A' + frame); }

}  // namespace

bool composeSpriteSheet(std::string_view sprite, std::span<const SpriteSheetView> views, const ConsoleFont* font,
                        SheetInks inks, uint64_t largestPixels, SheetCanvas& canvas, std::string& json) {
  // The rows: the frames given, in order; the columns: 0, then 1 .. 8 or 1 .. 16.
  std::array<int32_t, 256> rowOf{};
  // -1 means no view has the frame. The loop over the views sets 0 as a mere presence mark, and
  // the later loop replaces it with the row number.
  rowOf.fill(-1);
  bool zero = false;
  uint8_t lastRotation = 0;
  // Every view's box around the origin, and the widest label.
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t labelWidth = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const SpriteSheetView& view = views[i];
    rowOf[view.frame] = 0;
    zero = zero || view.rotation == 0;
    lastRotation = std::max(lastRotation, view.rotation);
    const int64_t x = -int64_t{view.left}, y = -int64_t{view.top};
    const int64_t w = view.picture->width, h = view.picture->height;
    // The first view sets the box instead of widening the zeros, so a sprite lying wholly to one
    // side of its origin gets no empty room reaching back to it.
    if (i == 0) {
      left = x, top = y, right = x + w, bottom = y + h;
    } else {
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + w), bottom = std::max(bottom, y + h);
    }
    // The 4 is two pixels on each side: the label box is inset by one, and the text stands one
    // further in.
    labelWidth = std::max(labelWidth, textWidth(font, view.lump) + (view.mirrored ? textWidth(font, kMirroredMark) : 0) + 4);
  }
  std::string frames, rotations;
  int32_t rows = 0;
  // Going through frame numbers in order sorts the rows whatever the order of the views: frames 2,
  // 0 and 2 again give row 0 to frame 0 and row 1 to frame 2.
  for (size_t frame = 0; frame < rowOf.size(); ++frame) {
    if (rowOf[frame] < 0) continue;
    rowOf[frame] = rows++;
    frames += (frames.empty() ? "" : ", ") + jsonString(std::string(1, frameCharacter(static_cast<uint8_t>(frame))));
  }
  // A highest rotation of 3 still gives 8 columns, and one of 9 gives 16; those without a view
  // stay background.
  const uint32_t turns = lastRotation == 0 ? 0 : lastRotation > 8 ? 16 : 8;
  const uint32_t columns = (zero ? 1 : 0) + turns;
  for (uint32_t r = zero ? 0 : 1; r <= turns; ++r) rotations += (rotations.empty() ? "" : ", ") + jsonNumber(r);

  const uint32_t band = labelHeight(font);
  const auto contentWidth = static_cast<uint64_t>(right - left), contentHeight = static_cast<uint64_t>(bottom - top);
  const uint64_t cellWidth = std::max<uint64_t>(contentWidth + 2 * kSheetMargin, labelWidth);
  const uint64_t cellHeight = contentHeight + 2 * kSheetMargin + band;
  // Each side is held to 32 bits before the area is computed, so the 64-bit product cannot
  // overflow and the later casts to uint32_t lose nothing.
  if (views.empty() || cellWidth * columns > UINT32_MAX || cellHeight * static_cast<uint64_t>(rows) > UINT32_MAX ||
      cellWidth * columns * cellHeight * static_cast<uint64_t>(rows) > largestPixels) {
    return false;
  }
  // The origin in every cell: the union of the boxes centred across, the margin above.
  const int64_t originX = static_cast<int64_t>(cellWidth - contentWidth) / 2 - left;
  // A top of -50 puts the origin at row 52, so the picture reaching highest starts at row 2, just
  // below the margin.
  const int64_t originY = int64_t{kSheetMargin} - top;
  // The indices the sheet will draw, so its background is filled once with the one left for it.
  // Each picture once (a mirrored pair gives two views of one); an
  // uncovered pixel marks the slot past the indices, so no pixel waits on another.
  std::array<uint8_t, 257> marked{};
  std::vector<const Raster*> seen;
  for (const SpriteSheetView& view : views) {
    const Raster& raster = *view.picture;
    if (std::find(seen.begin(), seen.end(), &raster) != seen.end()) continue;
    seen.push_back(&raster);
    const size_t area = std::min(raster.pixels.size(), raster.covered.size());
    for (size_t i = 0; i < area; ++i) marked[raster.covered[i] != 0 ? raster.pixels[i] : 256] = 1;
  }
  std::array<bool, 256> used{};
  for (size_t i = 0; i < used.size(); ++i) used[i] = marked[i] != 0;
  // Has to match what drawLabel marks, or the fill chosen here could differ from
  // settleBackground's choice.
  if (font != nullptr) used[inks.ink] = used[inks.shade] = true;
  const int holes = holesIndex(used);
  canvas.reset(static_cast<uint32_t>(cellWidth * columns), static_cast<uint32_t>(cellHeight * static_cast<uint64_t>(rows)),
               static_cast<uint8_t>(holes < 0 ? inks.shade : holes));

  std::vector<SheetCell> cells;
  cells.reserve(views.size());
  for (const SpriteSheetView& view : views) {
    // Rotation 3 stands in column 3 when there is a column for rotation 0, and in column 2 when
    // there is none.
    const uint32_t column = view.rotation == 0 ? 0 : view.rotation - (zero ? 0u : 1u);
    const auto row = static_cast<uint32_t>(rowOf[view.frame]);
    const auto x = static_cast<uint32_t>(column * cellWidth), y = static_cast<uint32_t>(row * cellHeight);
    // The cell was sized from the union of all boxes, so every picture keeps at least the margin
    // from its cell's edges: nothing is cut, and both values are never negative.
    const int64_t pictureX = x + originX - view.left, pictureY = y + originY - view.top;
    placeRaster(canvas, *view.picture, pictureX, pictureY, view.mirrored);
    // Inset a pixel on each side, so the bands of neighbouring cells stand apart.
    const SheetRect labelBox{x + 1, static_cast<uint32_t>(y + cellHeight - band), static_cast<uint32_t>(cellWidth - 2), band};
    if (font != nullptr) {
      drawLabel(canvas, *font, labelBox, view.lump + std::string(view.mirrored ? kMirroredMark : ""), inks);
    }
    SheetCell cell;
    // The cell's rectangle stops above its label band. The origin below is relative to the cell,
    // while the picture and label boxes are relative to the sheet.
    cell.rect = {x, y, static_cast<uint32_t>(cellWidth), static_cast<uint32_t>(cellHeight - band)};
    cell.fields = {
        {"lump", jsonString(view.lump)},
        {"frame", jsonString(std::string(1, frameCharacter(view.frame)))},
        {"rotation", jsonNumber(view.rotation)},
        {"mirrored", view.mirrored ? "true" : "false"},
        {"row", jsonNumber(row)},
        {"column", jsonNumber(column)},
        {"origin", "{\"x\": " + jsonNumber(originX) + ", \"y\": " + jsonNumber(originY) + "}"},
        {"picture", jsonRect({static_cast<uint32_t>(pictureX), static_cast<uint32_t>(pictureY), view.picture->width,
                              view.picture->height})},
        {"label", font == nullptr ? "null" : jsonRect(labelBox)},
    };
    cells.push_back(std::move(cell));
  }
  // cell_height leaves out the band, so rows lie cell_height + label_height apart: with 60 and 18,
  // the second row starts at y = 78.
  const std::pair<std::string, std::string> members[] = {
      {"sprite", jsonString(sprite)},
      {"width", jsonNumber(canvas.width)},
      {"height", jsonNumber(canvas.height)},
      {"cell_width", jsonNumber(static_cast<int64_t>(cellWidth))},
      {"cell_height", jsonNumber(static_cast<int64_t>(cellHeight - band))},
      {"label_height", jsonNumber(band)},
      {"origin", "{\"x\": " + jsonNumber(originX) + ", \"y\": " + jsonNumber(originY) + "}"},
      {"frames", "[" + frames + "]"},
      {"rotations", "[" + rotations + "]"},
  };
  json = sheetJson(members, cells);
  return true;
}

}  // namespace ombrelle::view
