/*
 * Cuts a script's text into words in one forward pass. A single offset moves through the bytes,
 * and the byte it stands on picks the branch: skip a blank or a comment, or take a quoted string,
 * a mark or a bare word. The line count grows at each newline passed, in strings and block
 * comments too.
 */
#include "wad/script_words.h"

#include <algorithm>

namespace ombrelle::wad {

std::vector<ScriptWord> scriptWords(std::string_view text, std::string_view marks) {
  std::vector<ScriptWord> words;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  const auto isMark = [&](char c) { return marks.find(c) != std::string_view::npos; };
  uint32_t line = 1;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (blank(c)) {
      line += c == '\n' ? 1 : 0;
      ++at;
    } else if (text.compare(at, 2, "//") == 0) {
      while (at < text.size() && text[at] != '\n') ++at;
    } else if (text.compare(at, 2, "/*") == 0) {
      at += 2;
      while (at < text.size() && text.compare(at, 2, "*/") != 0) line += text[at++] == '\n' ? 1 : 0;
      at = std::min(text.size(), at + 2);
    } else if (c == '"') {
      ScriptWord word{{}, line, true, false};
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        line += text[at] == '\n' ? 1 : 0;
        word.text += text[at];
      }
      ++at;
      // A string left open ends the loop at the end of the text, and the step over its quote then
      // goes one past, so the offset is clamped.
      word.end = static_cast<uint32_t>(std::min(at, text.size()));
      words.push_back(std::move(word));
    } else if (isMark(c)) {
      words.push_back({std::string(1, c), line, false, true, static_cast<uint32_t>(at + 1)});
      ++at;
    } else {
      ScriptWord word{{}, line, false, false};
      while (at < text.size() && !blank(text[at]) && !isMark(text[at]) && text[at] != '"' &&
             text.compare(at, 2, "//") != 0 && text.compare(at, 2, "/*") != 0) {
        word.text += text[at++];
      }
      word.end = static_cast<uint32_t>(at);
      words.push_back(std::move(word));
    }
  }
  return words;
}

}  // namespace ombrelle::wad
