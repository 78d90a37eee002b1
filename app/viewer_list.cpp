// The inventory for scripts: one line (or one JSON object) per picture of
// the table, in table order, with what the export would make of it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/viewer.h"
#include "platform/printable.h"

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

// The name's bytes up to its first zero, two hex digits each.
std::string hexBytes(const wad::LumpName& name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

int Viewer::listPictures(std::FILE* out, bool json) {
  bool started = false;
  try {
    started = startQuietly();
  } catch (const platform::ProgramEnd&) {
  }
  // A write that fails ends the listing; a signal during one makes it fail too, and is told as the stop.
  int writeError = 0;
  auto put = [&](const std::string& text) {
    if (writeError == 0 && std::fwrite(text.data(), 1, text.size(), out) != text.size()) writeError = errno;
  };
  if (started) {
    if (json) put("[");
    std::string line;
    std::array<uint8_t, 8> header{};
    for (uint32_t i = 0; i < state_.pictureCount && writeError == 0 && !pc_.stopRequested(); ++i) {
      const PictureEntry& entry = pictureTable_[i];
      // A patch's sizes and offsets are its first eight bytes; a flat has 64 x 64 and none.
      uint32_t width = wad::kFlatSide, height = wad::kFlatSide;
      int16_t left = 0, top = 0;
      if (entry.kind == PictureKind::patch) {
        header.fill(0);
        pc_.dosSeek(state_.wadHandle, entry.position);
        pc_.dosRead(state_.wadHandle, static_cast<uint32_t>(std::min<size_t>(header.size(), entry.size)),
                    header.data());
        width = le16(header, 0);
        height = le16(header, 2);
        left = static_cast<int16_t>(le16(header, 4));
        top = static_cast<int16_t>(le16(header, 6));
      }
      const auto file = fileNameFor(entry);
      const std::string name = printableName(entry.name);
      const std::string fileName = file ? platform::escapeText(*file) : std::string();
      const char* kind = kKindNames[static_cast<size_t>(entry.kind)];
      using std::to_string;
      if (json) {
        line = std::string(i == 0 ? "\n" : ",\n") + "  {\"index\": " + to_string(i) + ", \"name\": " +
               jsonString(name) + ", \"name_bytes\": \"" + hexBytes(entry.name) + "\", \"kind\": \"" + kind +
               "\", \"size\": " + to_string(entry.size) + ", \"width\": " + to_string(width) +
               ", \"height\": " + to_string(height) + ", \"left\": " + to_string(left) + ", \"top\": " +
               to_string(top) + ", \"file\": " + (file ? jsonString(fileName) : std::string("null")) + '}';
      } else {
        line = to_string(i) + '\t' + name + '\t' + kind + '\t' + to_string(entry.size) + '\t' + to_string(width) +
               'x' + to_string(height) + '\t' + to_string(left) + '\t' + to_string(top) + '\t' +
               (file ? fileName : "-") + '\n';
      }
      put(line);
    }
    if (json && !pc_.stopRequested()) put(state_.pictureCount == 0 ? "]\n" : "\n]\n");
    if (writeError == 0 && std::fflush(out) != 0) writeError = errno;
  }
  pc_.closeAllFiles();
  if (pc_.stopRequested()) {
    pc_.message("ombrelle: stopped before the end of the list");
    return 1;
  }
  if (writeError != 0) {
    pc_.message(std::string("ombrelle: standard output: ") + std::strerror(writeError));
    return 1;
  }
  return started ? 0 : 1;
}

}  // namespace ombrelle
