// libFuzzer target: arbitrary bytes as a TEXTURES text whose every
// #include names the text itself, so includes nest to their bound. Besides
// the sanitizers' own checks, every fault read must name a file and a line
// within the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wad/zdoom_textures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  const auto read = ombrelle::wad::readTexturesText(
      text, "textures.txt", [&](std::string_view) -> std::optional<std::string> { return text; });
  for (const auto& fault : read.faults) {
    if (fault.file.empty() || fault.line == 0 || fault.line > lines) std::abort();
  }
  for (const auto& definition : read.definitions) {
    if (definition.line == 0 || definition.line > lines) std::abort();
  }
  return 0;
}
