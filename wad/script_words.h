// The words of the text lumps of the later engines (ANIMDEFS, TEXTURES):
// runs of bytes between blanks, a "quoted" string whole, and each of the
// marks asked for as a word of its own; // runs to the end of its line and
// /* */ to its close. Every word keeps the line it begins on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelle::wad {

struct ScriptWord {
  std::string text;
  uint32_t line = 0;
  bool quoted = false;
  bool mark = false;  // one of the marks asked for
  uint32_t end = 0;   // the offset in the text just past it
};

std::vector<ScriptWord> scriptWords(std::string_view text, std::string_view marks = {});

}  // namespace ombrelle::wad
