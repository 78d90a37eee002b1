// Text and PNG snapshots of the emulated screen.
#include "platform/snapshot.h"

#include <png.h>

#include <cstdio>

#include "platform/cp437.h"

namespace ombrelle::platform {

std::string textSnapshot(const EmulatedPc& pc) {
  std::string out;
  out.reserve(kTextRows * (kTextColumns + 1) * 3 + 32);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) out += cp437ToUtf8(pc.cellChar(row, column));
    out += '\n';
  }
  out += "cursor " + std::to_string(pc.cursorRow()) + " " + std::to_string(pc.cursorColumn()) + "\n";
  return out;
}

std::string visibleText(const EmulatedPc& pc) {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) line += cp437ToUtf8(pc.cellChar(row, column));
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

std::vector<uint8_t> frameRgb(const EmulatedPc& pc) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  const auto& dac = pc.dac();
  const auto& frame = pc.frame();
  for (size_t i = 0; i < static_cast<size_t>(kScreenWidth) * kScreenHeight; ++i) {
    const size_t colour = frame[i] * 3u;
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(dac[colour + c] * 4);
  }
  return rgb;
}

bool writePng(const std::string& path, const uint8_t* rgb, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

void SnapshotRecorder::operator()(EmulatedPc& pc) {
  char number[16];
  std::snprintf(number, sizeof number, "%04u", ++count_);
  const std::string base = folder_ + "/" + number;
  if (pc.videoMode() == kGraphicsMode) {
    const auto rgb = frameRgb(pc);
    writePng(base + ".png", rgb.data(), kScreenWidth, kScreenHeight);
    return;
  }
  const std::string text = textSnapshot(pc);
  if (FILE* file = std::fopen((base + ".txt").c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

}  // namespace ombrelle::platform
