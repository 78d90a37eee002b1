// The inventory for scripts: one line (or one JSON object) per picture of
// the table, in table order, with what the export would make of it.
#include <cstdio>

#include "app/viewer.h"

namespace ombrelle {

namespace {

constexpr const char* kKindNames[] = {"none", "patch", "flat"};

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int Viewer::listPictures(std::FILE* out, bool json) {
  bool started = false;
  try {
    started = startQuietly();
  } catch (const platform::ProgramEnd&) {
  }
  if (!started) {
    pc_.closeAllFiles();
    return 1;
  }
  if (json) std::fputc('[', out);
  std::string line;
  std::array<uint8_t, 8> header{};
  for (uint32_t i = 0; i < state_.pictureCount; ++i) {
    const PictureEntry& entry = pictureTable_[i];
    // A patch's sizes and offsets are its first eight bytes; a flat has 64 x 64 and none.
    uint32_t width = wad::kFlatSide, height = wad::kFlatSide;
    int16_t left = 0, top = 0;
    if (entry.kind == PictureKind::patch) {
      header.fill(0);
      pc_.dosSeek(state_.wadHandle, entry.position);
      pc_.dosRead(state_.wadHandle, static_cast<uint32_t>(std::min<size_t>(header.size(), entry.size)), header.data());
      width = le16(header, 0);
      height = le16(header, 2);
      left = static_cast<int16_t>(le16(header, 4));
      top = static_cast<int16_t>(le16(header, 6));
    }
    const auto file = fileNameFor(entry);
    const std::string name = printableName(entry.name);
    const char* kind = kKindNames[static_cast<size_t>(entry.kind)];
    using std::to_string;
    if (json) {
      line = std::string(i == 0 ? "\n" : ",\n") + "  {\"index\": " + to_string(i) + ", \"name\": " + jsonString(name) +
             ", \"kind\": \"" + kind + "\", \"size\": " + to_string(entry.size) + ", \"width\": " + to_string(width) +
             ", \"height\": " + to_string(height) + ", \"left\": " + to_string(left) + ", \"top\": " + to_string(top) +
             ", \"file\": " + (file ? jsonString(*file) : std::string("null")) + '}';
    } else {
      line = to_string(i) + '\t' + name + '\t' + kind + '\t' + to_string(entry.size) + '\t' + to_string(width) + 'x' +
             to_string(height) + '\t' + to_string(left) + '\t' + to_string(top) + '\t' + (file ? *file : "-") + '\n';
    }
    std::fwrite(line.data(), 1, line.size(), out);
  }
  if (json) std::fputs(state_.pictureCount == 0 ? "]\n" : "\n]\n", out);
  pc_.closeAllFiles();
  return 0;
}

}  // namespace ombrelle
