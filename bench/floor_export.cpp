// The floor that export all is measured against: the least a program must
// do to write the same files. It finds the pictures as the program does,
// decodes each into a 64 KiB frame (or a canvas of its size when larger),
// and writes each file with one open, one write and one close, on one
// thread, with no care for what a failure or a stop would leave.
//
//   ombrelle_floor WAD FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
  uint32_t position = 0;
  uint32_t size = 0;
  bool flat = false;
  std::string name;
};

uint32_t get16(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }
uint32_t get32(const uint8_t* bytes) { return get16(bytes) | get16(bytes + 2) << 16; }
void put16(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}
void put32(uint8_t* bytes, uint32_t value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes + 2, value >> 16);
}

bool readAt(int fd, uint64_t position, void* buffer, size_t count) {
  return ::pread(fd, buffer, count, static_cast<off_t>(position)) == static_cast<ssize_t>(count);
}

// The file name as the program makes it: upper case, "[", "\" and "]" as 1, 2 and 3.
std::string fileName(const uint8_t* name) {
  std::string out;
  for (int i = 0; i < 8 && name[i] != 0; ++i) {
    char c = static_cast<char>(name[i]);
    if (c == '[') c = '1';
    else if (c == '\\') c = '2';
    else if (c == ']') c = '3';
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) return {};
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WAD FOLDER\n", argv[0]);
    return 2;
  }
  const int wad = ::open(argv[1], O_RDONLY);
  uint8_t header[12];
  if (wad < 0 || !readAt(wad, 0, header, sizeof header)) {
    std::perror(argv[1]);
    return 1;
  }
  ::mkdir(argv[2], 0777);
  const std::string folder = argv[2];

  const uint32_t count = get32(header + 4);
  std::vector<uint8_t> directory(size_t{count} * 16);
  if (!readAt(wad, get32(header + 8), directory.data(), directory.size())) return 1;
  // The palette: the WAD's PLAYPAL, at four times the DAC's 6-bit values as the program writes them.
  std::array<uint8_t, 1024> palette{};
  std::vector<Entry> pictures;
  std::array<uint8_t, 256> probe{};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = directory.data() + size_t{i} * 16;
    const uint32_t position = get32(entry), size = get32(entry + 4);
    if (std::memcmp(entry + 8, "PLAYPAL", 8) == 0) {
      uint8_t rgb[768];
      if (readAt(wad, position, rgb, sizeof rgb))
        for (int c = 0; c < 256; ++c)
          for (int k = 0; k < 3; ++k) palette[c * 4 + 2 - k] = static_cast<uint8_t>((rgb[c * 3 + k] >> 2) * 4);
    }
    if (position == 0) continue;
    probe.fill(0);
    ::pread(wad, probe.data(), probe.size(), position);
    const uint32_t width = get16(probe.data());
    const bool patch = width != 0 && ((4 * width + 8) & 0xFFFF) == get16(probe.data() + 8);
    if (!patch && (size & 0xFFFF) != 4096) continue;
    pictures.push_back({position, size & 0xFFFFFF, !patch, fileName(entry + 8)});
  }

  std::array<uint8_t, 65536> frame{};
  std::vector<uint8_t> canvas, lump, file;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Entry& picture = pictures[i];
    // Of entries that share a lump only the last is written, as the program does.
    if (i + 1 < pictures.size() && pictures[i + 1].position == picture.position) continue;
    if (picture.size == 0 || picture.name.empty()) continue;
    lump.resize(picture.size);
    if (!readAt(wad, picture.position, lump.data(), lump.size())) continue;
    uint32_t width = 64, height = 64;
    uint8_t* pixels = frame.data();
    size_t stride = 320;
    std::fill(frame.begin(), frame.begin() + 64000, 0);
    if (picture.flat) {
      for (uint32_t y = 0; y < 64; ++y) std::memcpy(frame.data() + y * 320, lump.data() + y * 64, 64);
    } else {
      const uint32_t w = get16(lump.data()), h = get16(lump.data() + 2);
      width = (w + 3) & ~3u;
      height = (h + 3) & ~3u;
      if (uint64_t{width} * height > 16u << 20) continue;
      if (width > 320 || height > 200) {
        canvas.assign(size_t{width} * height, 0);
        pixels = canvas.data();
        stride = width;
      }
      const size_t limit = size_t{height} * stride;
      for (uint32_t x = 0; x < w && 8 + 4 * x + 4 <= lump.size(); ++x) {
        size_t at = get32(lump.data() + 8 + 4 * x);
        while (at < lump.size() && lump[at] != 0xFF && at + 2 < lump.size()) {
          const uint32_t top = lump[at], length = lump[at + 1];
          for (uint32_t k = 0; k < length && at + 3 + k < lump.size(); ++k) {
            const size_t offset = (top + k) * stride + x;
            if (offset < limit) pixels[offset] = lump[at + 3 + k];
          }
          at += length + 4;
        }
      }
    }
    const uint32_t imageBytes = width * height;
    file.resize(1078 + size_t{imageBytes});
    std::fill(file.begin(), file.begin() + 54, 0);
    file[0] = 'B';
    file[1] = 'M';
    put32(&file[2], 1078 + imageBytes);
    put32(&file[10], 1078);
    put32(&file[14], 40);
    put32(&file[18], width);
    put32(&file[22], height);
    put16(&file[26], 1);
    put16(&file[28], 8);
    put32(&file[34], imageBytes);
    std::memcpy(&file[54], palette.data(), palette.size());
    for (uint32_t row = 0; row < height; ++row)
      std::memcpy(&file[1078 + size_t{row} * width], pixels + (height - 1 - row) * stride, width);
    const std::string path = folder + "/" + picture.name + ".BMP";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::perror(path.c_str());
    if (fd >= 0) ::close(fd);
  }
  return 0;
}
