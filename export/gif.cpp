// The GIF writer, through giflib: the screen and its colour table, the
// loop, then each frame after its graphics control (time, transparency,
// disposal), written into a byte sink.
#include "export/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>

#include "bytes/library.h"

namespace ombrelle::exporting {

namespace {

// giflib, loaded the first time a GIF is written: a run that writes none
// never loads it.
struct Giflib {
  // Each pointer takes its type from giflib's header through decltype, which names the function
  // without calling it or needing it at link time.
  decltype(&EGifOpen) open = nullptr;
  decltype(&EGifCloseFile) close = nullptr;
  decltype(&EGifSetGifVersion) setGifVersion = nullptr;
  decltype(&EGifPutScreenDesc) putScreenDesc = nullptr;
  decltype(&EGifPutExtensionLeader) putExtensionLeader = nullptr;
  decltype(&EGifPutExtensionBlock) putExtensionBlock = nullptr;
  decltype(&EGifPutExtensionTrailer) putExtensionTrailer = nullptr;
  decltype(&EGifPutExtension) putExtension = nullptr;
  decltype(&EGifGCBToExtension) gcbToExtension = nullptr;
  decltype(&EGifPutImageDesc) putImageDesc = nullptr;
  decltype(&EGifPutLine) putLine = nullptr;
  decltype(&GifMakeMapObject) makeMapObject = nullptr;
  decltype(&GifFreeMapObject) freeMapObject = nullptr;
  decltype(&GifErrorString) errorString = nullptr;
  std::string missing;  // why it could not be loaded; empty once it is

  Giflib() {
    // The types above come from the header compiled against, the code from this library at run
    // time, so the two must agree on giflib's interface.
    LoadedLibrary library("libgif.so.7");
    library.take(open, "EGifOpen");
    library.take(close, "EGifCloseFile");
    library.take(setGifVersion, "EGifSetGifVersion");
    library.take(putScreenDesc, "EGifPutScreenDesc");
    library.take(putExtensionLeader, "EGifPutExtensionLeader");
    library.take(putExtensionBlock, "EGifPutExtensionBlock");
    library.take(putExtensionTrailer, "EGifPutExtensionTrailer");
    library.take(putExtension, "EGifPutExtension");
    library.take(gcbToExtension, "EGifGCBToExtension");
    library.take(putImageDesc, "EGifPutImageDesc");
    library.take(putLine, "EGifPutLine");
    library.take(makeMapObject, "GifMakeMapObject");
    library.take(freeMapObject, "GifFreeMapObject");
    library.take(errorString, "GifErrorString");
    missing = library.missing();
  }
};

// Loaded once, by the first writer to ask.
const Giflib& giflib() {
  static const Giflib library;
  return library;
}

// giflib's output callback: UserData is the sink that writeGif gave to open. giflib takes any
// count but the length it asked for as a failed write, so the whole length is returned.
int writeToSink(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<ByteSink*>(gif->UserData)->write({data, static_cast<size_t>(length)});
  return length;
}

// The file's parts in order, over one open GifFileType; false at giflib's first refusal.
bool writeParts(GifFileType* gif, uint32_t width, uint32_t height, std::span<const GifFrame> frames,
                std::span<const uint8_t, 768> palette, int transparent) {
  // writeGif has already looked at missing, so the pointers are called here without a test.
  const Giflib& lib = giflib();
  std::array<GifColorType, 256> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
  ColorMapObject* map = lib.makeMapObject(256, colours.data());
  if (map == nullptr) return false;
  // Set before the screen descriptor, since giflib writes the file's signature along with it, and
  // the extensions below belong to GIF89a.
  lib.setGifVersion(gif, true);
  // Also the index that fills the holes further down: the transparent one, or 0 when there is
  // none.
  const int background = transparent >= 0 ? transparent : 0;
  const bool screen = lib.putScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, background, map) == GIF_OK;
  // giflib keeps its own copy of the map, so this one is freed before the result is tested, and
  // both ways out release it.
  lib.freeMapObject(map);
  if (!screen) return false;
  // Loop for ever: the NETSCAPE2.0 application extension, a loop count of 0.
  static constexpr GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoopForever[] = {1, 0, 0};
  // The order is fixed: leader, name, loop data, trailer. The name is an array of characters, not
  // a string literal, so sizeof gives its 11 bytes with no closing zero.
  if (lib.putExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
      lib.putExtensionBlock(gif, sizeof kNetscape, kNetscape) != GIF_OK ||
      lib.putExtensionBlock(gif, sizeof kLoopForever, kLoopForever) != GIF_OK || lib.putExtensionTrailer(gif) != GIF_OK) {
    return false;
  }
  // putLine wants a row it may write to, and the frames are const, so each row is copied here, its
  // holes filled on the way.
  std::vector<GifPixelType> row(width);
  for (const GifFrame& frame : frames) {
    GraphicsControlBlock control{};
    // Cleared to the transparent background before the next, so no frame shows through another's holes.
    control.DisposalMode = transparent >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = frame.hundredths;
    control.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = lib.gcbToExtension(&control, extension);
    // A graphics control applies to the image that follows it, so it is written anew before each
    // frame's descriptor.
    if (lib.putExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) return false;
    // Every frame covers the whole screen, and the null map makes it use the global colour table.
    if (lib.putImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr) != GIF_OK) return false;
    for (uint32_t y = 0; y < height; ++y) {
      const size_t start = size_t{y} * width;
      for (uint32_t x = 0; x < width; ++x) {
        // An empty mask means no holes, and must be tested before the mask is indexed.
        const bool hole = !frame.covered.empty() && frame.covered[start + x] == 0;
        row[x] = hole ? static_cast<GifPixelType>(background) : frame.pixels[start + x];
      }
      if (lib.putLine(gif, row.data(), static_cast<int>(width)) != GIF_OK) return false;
    }
  }
  return true;
}

}  // namespace

// Each time is the difference of two rounded ends, so the differences add up to the rounded total.
// Half tics 1, 1, 1 end at 1, 3 and 4 hundredths, giving times of 1, 2 and 1.
std::vector<uint16_t> gifHundredths(std::span<const uint32_t> halfTics) {
  std::vector<uint16_t> hundredths;
  hundredths.reserve(halfTics.size());
  // Half tics to hundredths: x 100 / 70, rounded, halves up.
  const auto rounded = [](uint64_t half) { return (half * 20 + 7) / 14; };
  uint64_t elapsed = 0;
  for (const uint32_t half : halfTics) {
    const uint64_t before = rounded(elapsed);
    elapsed += half;
    // A time over 65,535 is cut to fit its 16 bits; elapsed keeps the full length, so later frames
    // are rounded as if nothing had been cut.
    hundredths.push_back(static_cast<uint16_t>(std::min<uint64_t>(rounded(elapsed) - before, UINT16_MAX)));
  }
  return hundredths;
}

int unusedGifIndex(std::span<const GifFrame> frames) {
  std::array<bool, 256> used{};
  for (const GifFrame& frame : frames) {
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      // What lies under a hole is not counted, since writeParts replaces it; an index found only
      // there is still free.
      if (frame.covered.empty() || frame.covered[i] != 0) used[frame.pixels[i]] = true;
    }
  }
  for (int index = 255; index >= 0; --index)
    if (!used[static_cast<size_t>(index)]) return index;
  return -1;
}

bool writeGif(uint32_t width, uint32_t height, std::span<const GifFrame> frames, std::span<const uint8_t, 768> palette,
              ByteSink& sink, std::string& error) {
  const Giflib& lib = giflib();
  if (!lib.missing.empty()) {
    error = lib.missing;
    return false;
  }
  if (width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX || frames.empty()) {
    error = "a GIF holds 1 to 65,535 pixels a side and at least one frame";
    return false;
  }
  // unusedGifIndex and writeParts index pixels and masks without checking bounds, so the sizes
  // must be settled before either runs.
  for (const GifFrame& frame : frames) {
    const size_t area = size_t{width} * height;
    if (frame.pixels.size() != area || (!frame.covered.empty() && frame.covered.size() != area)) {
      error = "a frame is not of the GIF's size";
      return false;
    }
  }
  const bool holes = std::any_of(frames.begin(), frames.end(), [](const GifFrame& frame) {
    return std::find(frame.covered.begin(), frame.covered.end(), uint8_t{0}) != frame.covered.end();
  });
  // Without holes no index is sought, and -1 makes writeParts leave each frame in place instead of
  // clearing it.
  const int transparent = holes ? unusedGifIndex(frames) : -1;
  int code = 0;
  GifFileType* gif = lib.open(&sink, writeToSink, &code);
  if (gif == nullptr) {
    error = std::string("giflib: ") + lib.errorString(code);
    return false;
  }
  // From opening on, bytes may already have reached the sink, so a false result can leave part of
  // a file there.
  const bool written = writeParts(gif, width, height, frames, palette, transparent);
  // Read before closing, which frees gif.
  code = gif->Error;
  int closing = 0;
  // Closing writes the end of the file and releases gif, so it is called even when a part was
  // refused.
  const bool closed = lib.close(gif, &closing) == GIF_OK;
  if (!written || !closed) {
    // The first failure is the one told: the writing's code if that failed, else the closing's.
    // giflib has no words for a code it does not know, such as the 0 left when only the colour map
    // could not be made.
    const char* words = lib.errorString(written ? closing : code);
    error = std::string("giflib: ") + (words != nullptr ? words : "cannot write the file");
    return false;
  }
  return true;
}

}  // namespace ombrelle::exporting
