// End screens (kind text, with --all) written: the 80 x 25 cells the
// picture view read, as a picture drawn with the console font or as
// terminal text; and --format=ansi's skip of the other pictures.
#include <algorithm>
#include <array>

#include "app/names.h"
#include "app/exporter.h"
#include "bytes/printable.h"
#include "export/export.h"
#include "view/text_screen.h"

namespace ombrelle {

// The count goes up before the early return, so pictures passed over in silence are counted too.
// In a batch the flag keeps the message to a single telling; outside one, the message comes on
// each call.
void Exporter::skipForAnsi(const PictureEntry& entry) {
  ++session_.batch.counts.skipped;
  if (ansiSkipTold_ && session_.batch.active()) return;
  ansiSkipTold_ = true;
  session_.pc.message(printableName(entry.name) + ": --format=ansi writes end screens (kind text) only, nothing written" +
              (session_.batch.active() ? " (nor of the other pictures that are not)" : ""));
}

// Works on the lump bytes already decoded into the session, so the entry must have been read
// before the call. Text needs no font and returns first; both picture formats share the drawing
// and the size limit.
bool Exporter::writeEndScreenFile(const std::string& name, const std::string& path) {
  if (session_.options.format == FileFormat::ansi) {
    const std::string text = view::ansiTextScreen(session_.decoded.lumpBytes);
    return storeFile(path, ByteSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  const view::ConsoleFont* font = picture_.consoleFont();
  if (font == nullptr) {
    ++session_.batch.counts.skipped;
    session_.pc.message(name + ": no font to draw the end screen with (" + platform::escapeText(picture_.fontError()) +
                "), nothing written; --format=ansi writes it as text");
    return false;
  }
  view::TextScreenPixels screen;
  view::drawTextScreen(session_.decoded.lumpBytes, *font, screen);
  if (!withinExportLimit(name, screen.width, screen.height)) return false;
  // The rows point into screen's pixels and own nothing, so screen must stay alive and unchanged
  // until the writer is done.
  const exporting::IndexedRows rows{screen.width, screen.height, screen.width, screen.pixels.data()};
  if (session_.options.format == FileFormat::bmp) {
    std::array<uint8_t, 1024> table{};
    for (size_t i = 0; i < view::kTextColours.size(); ++i) {
      // Four bytes a colour, blue first, the fourth left 0: 0xAA5500 becomes 00 55 AA 00. Entries
      // past the text colours stay black.
      table[i * 4] = view::kTextColours[i] & 0xFF;
      table[i * 4 + 1] = (view::kTextColours[i] >> 8) & 0xFF;
      table[i * 4 + 2] = (view::kTextColours[i] >> 16) & 0xFF;
    }
    // 80 columns make every row a multiple of 4 bytes: no padding.
    VectorSink encoded;
    exporting::writeBmp(rows, table, encoded);
    return storeFile(path, encoded.bytes);
  }
  std::array<uint8_t, 768> palette{};
  for (size_t i = 0; i < view::kTextColours.size(); ++i) {
    // Three bytes a colour here, red first: 0xAA5500 becomes AA 55 00.
    palette[i * 3] = (view::kTextColours[i] >> 16) & 0xFF;
    palette[i * 3 + 1] = (view::kTextColours[i] >> 8) & 0xFF;
    palette[i * 3 + 2] = view::kTextColours[i] & 0xFF;
  }
  exporting::PngPicture png;
  png.rows = rows;
  VectorSink encoded;
  std::string error;
  // A failure here comes before storeFile is reached, so it is told and counted on the spot.
  if (!exporting::writePng(png, palette, encoded, error)) {
    tellFileFailure("cannot write", path, error);
    ++session_.batch.counts.failed;
    return false;
  }
  return storeFile(path, encoded.bytes);
}

}  // namespace ombrelle
