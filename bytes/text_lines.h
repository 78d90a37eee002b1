// Text laid out on a screen of a given width: lines broken at blanks; and
// a count told with the word of its number.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ombrelle::platform {

// "1 patch", "3 patches": a count and the word of that number.
inline std::string plural(size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The text in lines of at most width bytes, each broken at its last blank
// where there is one (the blanks at a break dropped), else cut at the width.
inline std::vector<std::string> linesOfWidth(std::string_view text, size_t width) {
  width = std::max<size_t>(width, 1);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + width);
    if (end < text.size()) {
      const size_t blank = text.rfind(' ', end);
      if (blank != std::string_view::npos && blank > start) end = blank;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return lines;
}

}  // namespace ombrelle::platform
