// Terminal graphics: the replies to the start-up questions, the picture's
// place in the cells, and its kitty and sixel encodings.
#include "frontends/terminal_graphics.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#ifdef OMBRELLE_SIXEL
#include <sixel.h>

#include "bytes/library.h"
#endif

namespace ombrelle::platform {

namespace {

// A 1 x 1 image the terminal is asked to check without keeping (a=q): only
// a terminal of the kitty protocol answers it.
constexpr std::string_view kQuestions =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b[?2;1S"
    "\x1b[c";

// The numbers of a CSI reply's parameters ("62;4;22"), at most a few.
std::vector<int> numbers(std::string_view parameters) {
  std::vector<int> out(1, 0);
  for (const char c : parameters) {
    if (c == ';') {
      if (out.size() == 8) break;
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
    }
  }
  return out;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const uint8_t* bytes, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t chunk = static_cast<uint32_t>(bytes[i]) << 16 |
                           (i + 1 < size ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0u) |
                           (i + 2 < size ? bytes[i + 2] : 0u);
    out += kBase64[chunk >> 18];
    out += kBase64[(chunk >> 12) & 63];
    out += i + 1 < size ? kBase64[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kBase64[chunk & 63] : '=';
  }
  return out;
}

uint8_t eightBits(uint8_t dacValue) { return static_cast<uint8_t>(dacValue << 2); }

// The rows an encoder takes between two looks for a stop: a multiple of a sixel's six.
constexpr size_t kBandRows = 96;

}  // namespace

std::string_view terminalQuestions() { return kQuestions; }

TerminalAnswers readAnswers(std::string_view bytes) {
  TerminalAnswers answers;
  size_t at = 0;
  while ((at = bytes.find('\x1b', at)) != std::string_view::npos && at + 1 < bytes.size()) {
    const char kind = bytes[at + 1];
    if (kind == '_') {
      const size_t end = bytes.find("\x1b\\", at + 2);
      if (end == std::string_view::npos) break;
      const std::string_view body = bytes.substr(at + 2, end - at - 2);
      if (body.starts_with("Gi=31") && body.find(";OK") != std::string_view::npos) answers.kitty = true;
      at = end + 2;
    } else if (kind == '[') {
      size_t final = at + 2;
      while (final < bytes.size() && static_cast<uint8_t>(bytes[final]) >= 0x20 &&
             static_cast<uint8_t>(bytes[final]) <= 0x3F) {
        ++final;
      }
      if (final >= bytes.size()) break;
      const std::string_view parameters = bytes.substr(at + 2, final - at - 2);
      if (bytes[final] == 'c' && parameters.starts_with('?')) {
        answers.complete = true;
        const std::vector<int> attributes = numbers(parameters.substr(1));
        // The first number is the terminal's class; the rest are its features.
        answers.sixel = std::find(attributes.begin() + 1, attributes.end(), 4) != attributes.end();
      } else if (bytes[final] == 'S' && parameters.starts_with('?')) {
        // The graphics geometry: item 2, status 0 (success), width, height.
        const std::vector<int> values = numbers(parameters.substr(1));
        if (values.size() == 4 && values[0] == 2 && values[1] == 0 && values[2] > 0 && values[3] > 0) {
          answers.graphicsWidth = values[2];
          answers.graphicsHeight = values[3];
        }
      } else if (bytes[final] == 't') {
        const std::vector<int> values = numbers(parameters);
        if (values.size() == 3 && values[0] == 6) {
          answers.cellHeight = values[1];
          answers.cellWidth = values[2];
        } else if (values.size() == 3 && values[0] == 4) {
          answers.areaHeight = values[1];
          answers.areaWidth = values[2];
        }
      }
      at = final + 1;
    } else {
      at += 1;
    }
  }
  return answers;
}

std::pair<int, int> cellPixels(const TerminalPixels& pixels, const TerminalAnswers& answers, int columns, int lines) {
  if (pixels.width > 0 && pixels.height > 0 && pixels.columns > 0 && pixels.lines > 0) {
    return {pixels.width / pixels.columns, pixels.height / pixels.lines};
  }
  if (answers.cellWidth > 0 && answers.cellHeight > 0) return {answers.cellWidth, answers.cellHeight};
  if (answers.areaWidth > 0 && answers.areaHeight > 0) {
    return {std::max(1, answers.areaWidth / std::max(columns, 1)), std::max(1, answers.areaHeight / std::max(lines, 1))};
  }
  // A cell's size when the terminal tells none.
  return {8, 16};
}

std::pair<int, int> sixelLimit(const TerminalAnswers& answers) {
  if (answers.graphicsWidth > 0 && answers.graphicsHeight > 0) return {answers.graphicsWidth, answers.graphicsHeight};
  return {kDefaultSixelSide, kDefaultSixelSide};
}

PicturePlace placePicture(int columns, int rows, int cellWidth, int cellHeight, bool cellAligned, int mostWidth,
                          int mostHeight) {
  PicturePlace place;
  cellWidth = std::clamp(cellWidth, 1, kMostCellWidth);
  cellHeight = std::clamp(cellHeight, 1, kMostCellHeight);
  // In 64-bit: a terminal may tell of 65535 columns.
  const int64_t areaWidth = std::max<int64_t>(int64_t{std::max(columns, 0)} * cellWidth, 1);
  const int64_t areaHeight = std::max<int64_t>(int64_t{std::max(rows, 0)} * cellHeight, 1);
  // Mode 13h fills a 4:3 monitor: each pixel 1.2 times as tall as wide.
  const int64_t fitWidth = std::min<int64_t>(areaWidth, std::clamp(mostWidth, 1, kMostPictureWidth));
  const int64_t fitHeight = std::min<int64_t>(areaHeight, std::clamp(mostHeight, 1, kMostPictureHeight));
  if (fitWidth * 3 >= fitHeight * 4) {
    place.height = static_cast<int>(fitHeight);
    place.width = std::max(1, place.height * 4 / 3);
  } else {
    place.width = static_cast<int>(fitWidth);
    place.height = std::max(1, place.width * 3 / 4);
  }
  if (cellAligned && place.height >= 6) {
    // Sixels come in bands of six rows: a whole number of bands ends where
    // the picture does, never below the area, where it would scroll the screen.
    place.height -= place.height % 6;
    place.width = place.height * 4 / 3;
  }
  const int64_t left = (areaWidth - place.width) / 2;
  const int64_t top = (areaHeight - place.height) / 2;
  place.column = static_cast<int>(left / cellWidth);
  place.row = static_cast<int>(top / cellHeight);
  if (!cellAligned) {
    place.xOffset = static_cast<int>(left - int64_t{place.column} * cellWidth);
    place.yOffset = static_cast<int>(top - int64_t{place.row} * cellHeight);
  }
  return place;
}

std::vector<uint8_t> scaleFrame(const std::array<uint8_t, kFrameBytes>& frame, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::vector<size_t> sourceX(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) sourceX[static_cast<size_t>(x)] = static_cast<size_t>((2 * x + 1) * kScreenWidth / (2 * width));
  for (int y = 0; y < height; ++y) {
    const size_t sourceRow = static_cast<size_t>((2 * y + 1) * kScreenHeight / (2 * height)) * kScreenWidth;
    uint8_t* line = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) line[x] = frame[sourceRow + sourceX[static_cast<size_t>(x)]];
  }
  return out;
}

std::string kittyImage(const std::vector<uint8_t>& indices, const std::array<uint8_t, 768>& dac,
                       const PicturePlace& place, const StopAsked& stopAsked) {
  const auto stopped = [&stopAsked] { return stopAsked && stopAsked(); };
  std::vector<uint8_t> rgb(indices.size() * 3);
  // Compressed, as the protocol allows (o=z): a picture is mostly runs of
  // one colour, and a terminal over SSH gets a tenth of the bytes. The rows
  // go in by bands, a stop looked for between them.
  z_stream stream{};
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(rgb.size())));
  bool compressed = deflateInit(&stream, 1) == Z_OK;
  stream.next_out = packed.data();
  stream.avail_out = static_cast<uInt>(packed.size());
  const size_t bandPixels = static_cast<size_t>(std::max(place.width, 1)) * kBandRows;
  for (size_t band = 0; band < indices.size(); band += bandPixels) {
    if (stopped()) {
      if (compressed) deflateEnd(&stream);
      return {};
    }
    const size_t end = std::min(indices.size(), band + bandPixels);
    for (size_t i = band; i < end; ++i) {
      const size_t colour = indices[i] * 3u;
      rgb[i * 3] = eightBits(dac[colour]);
      rgb[i * 3 + 1] = eightBits(dac[colour + 1]);
      rgb[i * 3 + 2] = eightBits(dac[colour + 2]);
    }
    if (compressed) {
      stream.next_in = rgb.data() + band * 3;
      stream.avail_in = static_cast<uInt>((end - band) * 3);
      compressed = deflate(&stream, Z_NO_FLUSH) == Z_OK && stream.avail_in == 0;
    }
  }
  if (compressed) compressed = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  const size_t packedSize = stream.total_out;
  deflateEnd(&stream);
  if (stopped()) return {};
  const std::string payload = compressed ? base64(packed.data(), packedSize) : base64(rgb.data(), rgb.size());
  // Sent in pieces of 4,096 characters, the most the protocol takes in one.
  constexpr size_t kPiece = 4096;
  std::string out;
  for (size_t at = 0; at < payload.size(); at += kPiece) {
    out += "\x1b_G";
    if (at == 0) {
      // Transmit and show (a=T) under one image and placement number, which
      // replaces the picture shown before; q=2: no replies; C=1: the cursor stays.
      out += "a=T,q=2,C=1,f=24,i=" + std::to_string(kKittyImageId) + ",p=1,s=" + std::to_string(place.width) +
             ",v=" + std::to_string(place.height) + ",X=" + std::to_string(place.xOffset) +
             ",Y=" + std::to_string(place.yOffset) + (compressed ? ",o=z" : "") + ",";
    }
    out += at + kPiece >= payload.size() ? "m=0;" : "m=1;";
    out.append(payload, at, kPiece);
    out += "\x1b\\";
  }
  return out;
}

std::string kittyDelete() { return "\x1b_Ga=d,d=I,q=2,i=" + std::to_string(kKittyImageId) + "\x1b\\"; }

#ifdef OMBRELLE_SIXEL

namespace {

// Where libsixel's output goes, and the stop it looks at as it comes.
struct SixelOutput {
  std::string bytes;
  const StopAsked* stopAsked = nullptr;
  bool stopped = false;
};

int appendSixels(char* data, int size, void* out) {
  auto& output = *static_cast<SixelOutput*>(out);
  if (output.stopped || (*output.stopAsked && (*output.stopAsked)())) {
    output.stopped = true;
    return -1;
  }
  output.bytes.append(data, static_cast<size_t>(size));
  return 0;
}

// libsixel, loaded the first time sixels are asked about: every run would
// otherwise pay for loading it at start, and few terminals take sixels.
struct Sixel {
  decltype(&sixel_output_new) outputNew = nullptr;
  decltype(&sixel_output_unref) outputUnref = nullptr;
  decltype(&sixel_dither_new) ditherNew = nullptr;
  decltype(&sixel_dither_unref) ditherUnref = nullptr;
  decltype(&sixel_dither_set_palette) setPalette = nullptr;
  decltype(&sixel_dither_set_pixelformat) setPixelFormat = nullptr;
  decltype(&sixel_encode) encode = nullptr;
  bool loaded = false;

  Sixel() {
    LoadedLibrary library("libsixel.so.1");
    loaded = library.take(outputNew, "sixel_output_new") && library.take(outputUnref, "sixel_output_unref") &&
             library.take(ditherNew, "sixel_dither_new") && library.take(ditherUnref, "sixel_dither_unref") &&
             library.take(setPalette, "sixel_dither_set_palette") &&
             library.take(setPixelFormat, "sixel_dither_set_pixelformat") && library.take(encode, "sixel_encode");
  }
};

const Sixel& sixel() {
  static const Sixel library;
  return library;
}

}  // namespace

bool sixelAvailable() { return sixel().loaded; }

std::string sixelMissing() { return "libsixel.so.1 cannot be loaded"; }

std::string sixelImage(const std::vector<uint8_t>& indices, const std::array<uint8_t, 768>& dac, int width,
                       int height, const StopAsked& stopAsked) {
  const Sixel& library = sixel();
  if (!library.loaded || (stopAsked && stopAsked())) return {};
  SixelOutput out;
  out.stopAsked = &stopAsked;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  if (SIXEL_FAILED(library.outputNew(&output, appendSixels, &out, nullptr))) return {};
  if (SIXEL_FAILED(library.ditherNew(&dither, 256, nullptr))) {
    library.outputUnref(output);
    return {};
  }
  // The pixels are indices of the DAC's colours already: no quantizing, no dithering.
  std::array<unsigned char, 768> palette{};
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = eightBits(dac[i]);
  library.setPalette(dither, palette.data());
  library.setPixelFormat(dither, SIXEL_PIXELFORMAT_PAL8);
  std::vector<unsigned char> pixels(indices.begin(), indices.end());
  if (SIXEL_FAILED(library.encode(pixels.data(), width, height, 8, dither, output)) || out.stopped) out.bytes.clear();
  library.ditherUnref(dither);
  library.outputUnref(output);
  return out.bytes;
}

#else

bool sixelAvailable() { return false; }

std::string sixelMissing() { return "it was built without libsixel-dev"; }

std::string sixelImage(const std::vector<uint8_t>& /*indices*/, const std::array<uint8_t, 768>& /*dac*/,
                       int /*width*/, int /*height*/, const StopAsked& /*stopAsked*/) {
  return {};
}

#endif

namespace {

bool insideMultiplexer() {
  const char* term = std::getenv("TERM");
  const std::string_view name = term != nullptr ? term : "";
  return std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr || name.starts_with("screen") ||
         name.starts_with("tmux");
}

}  // namespace

TerminalGraphics startingGraphics(std::optional<TerminalGraphics> asked, bool& ask, std::string& notice) {
  ask = true;
  if (asked == TerminalGraphics::kitty) return TerminalGraphics::kitty;
  if (asked == TerminalGraphics::sixel) {
    if (sixelAvailable()) return TerminalGraphics::sixel;
    notice = "no sixel output (" + sixelMissing() + "): using half blocks";
  } else if (asked == TerminalGraphics::blocks || (!asked && insideMultiplexer())) {
    // tmux and screen answer for themselves, and most of them pass no pictures on.
    ask = false;
  }
  return TerminalGraphics::blocks;
}

}  // namespace ombrelle::platform
