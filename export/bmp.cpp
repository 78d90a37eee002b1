// The BMP writer, field by field.
#include <algorithm>
#include <array>
#include <vector>

#include "export/export.h"

namespace ombrelle::exporting {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;

}  // namespace

void writeBmp(const IndexedRows& rows, std::span<const uint8_t, 1024> colourTable, ByteSink& sink) {
  writeBmp(rows, rows.width, rows.height, colourTable, sink);
}

void writeBmp(const IndexedRows& rows, uint32_t fileWidth, uint32_t fileHeight,
              std::span<const uint8_t, 1024> colourTable, ByteSink& sink) {
  const uint32_t paddedWidth = (fileWidth + 3) & ~3u;
  const uint32_t imageBytes = paddedWidth * fileHeight;
  std::array<uint8_t, kFileHeaderBytes + kInfoHeaderBytes> header{};
  header[0] = 'B';                                // bfType
  header[1] = 'M';
  putLe32(header, 2, kBmpHeadersBytes + imageBytes);  // bfSize: the whole file
  //                                                   bfReserved1, bfReserved2: 0
  putLe32(header, 10, kBmpHeadersBytes);          // bfOffBits: the pixels after the colour table
  putLe32(header, 14, kInfoHeaderBytes);          // biSize: a BITMAPINFOHEADER
  putLe32(header, 18, fileWidth);                 // biWidth
  putLe32(header, 22, fileHeight);                // biHeight, positive: the rows go bottom-up
  putLe16(header, 26, 1);                         // biPlanes
  putLe16(header, 28, 8);                         // biBitCount: one palette index a pixel
  //                                                 biCompression: 0, BI_RGB
  putLe32(header, 34, imageBytes);                // biSizeImage
  //                                                 biXPelsPerMeter, biYPelsPerMeter: 0
  //                                                 biClrUsed: 0, all 256; biClrImportant: 0
  sink.write(header);
  sink.write(colourTable);

  std::vector<uint8_t> padded(paddedWidth, 0);
  for (uint32_t row = fileHeight; row-- > rows.height;) sink.write(padded);
  if (paddedWidth == rows.width) {
    for (uint32_t row = rows.height; row-- > 0;) sink.write({rows.pixels + size_t{row} * rows.stride, rows.width});
    return;
  }
  for (uint32_t row = rows.height; row-- > 0;) {
    std::copy_n(rows.pixels + size_t{row} * rows.stride, rows.width, padded.begin());
    sink.write(padded);
  }
}

}  // namespace ombrelle::exporting
