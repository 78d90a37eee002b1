// Terminal input decoding.
#include "frontends/terminal_input.h"

#include "bytes/cp437.h"
#include "pc/keys.h"

namespace ombrelle::platform {

namespace {

constexpr char kEsc = 0x1B;

void add(std::vector<Key>& keys, std::string_view name) {
  if (const auto key = keyForName(name)) keys.push_back(*key);
}

// CSI n ~ (VT220 editing and function keys).
std::string_view tildeKey(int number) {
  switch (number) {
    case 1: case 7: return "home";
    case 2: return "ins";
    case 3: return "del";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdn";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return {};
  }
}

// The final letter of CSI or SS3 forms (xterm's cursor keys and F1-F4).
std::string_view letterKey(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    case 'M': return "enter";  // the keypad's Enter in application mode
    default: return {};
  }
}

}  // namespace

void TerminalInput::feed(std::string_view bytes, std::vector<Key>& keys) {
  pending_.append(bytes);
  while (!pending_.empty()) {
    const size_t used = decodeFront(keys, false);
    if (used == 0) break;
    pending_.erase(0, used);
  }
}

void TerminalInput::flush(std::vector<Key>& keys) {
  while (!pending_.empty()) pending_.erase(0, decodeFront(keys, true));
}

size_t TerminalInput::decodeFront(std::vector<Key>& keys, bool complete) {
  const std::string_view in = pending_;
  const auto first = static_cast<uint8_t>(in[0]);
  if (first == kEsc) {
    if (in.size() == 1) {
      if (!complete) return 0;
      add(keys, "esc");
      return 1;
    }
    // A terminal's replies that come late (to the questions asked at start)
    // are no keys: strings (APC, DCS, OSC) up to their terminator ...
    if (in[1] == '_' || in[1] == 'P' || in[1] == ']') {
      const size_t end = in.find_first_of(in[1] == ']' ? std::string_view("\a\x1b") : std::string_view("\x1b"), 2);
      if (end != std::string_view::npos && in[end] == '\a') return end + 1;
      if (end != std::string_view::npos && end + 1 < in.size()) return in[end + 1] == '\\' ? end + 2 : end;
      if (!complete) return 0;
      // Cut short: it was Esc (Alt) with a character after all.
      add(keys, "esc");
      return 1;
    }
    if (in[1] == '[' || in[1] == 'O') {
      // The Linux console's F1-F5 are ESC [ [ A-E.
      if (in[1] == '[' && in.size() >= 3 && in[2] == '[') {
        if (in.size() < 4) return complete ? (add(keys, "esc"), 1) : 0;
        if (in[3] >= 'A' && in[3] <= 'E') add(keys, std::string("f") + static_cast<char>('1' + (in[3] - 'A')));
        return 4;
      }
      // Parameters and intermediates, then one final byte; modifiers (";2") are not told apart.
      size_t at = 2;
      int number = 0;
      bool firstNumber = true;
      while (at < in.size() && static_cast<uint8_t>(in[at]) >= 0x20 && static_cast<uint8_t>(in[at]) <= 0x3F) {
        if (in[at] >= '0' && in[at] <= '9' && firstNumber) number = std::min(number * 10 + (in[at] - '0'), 1000);
        if (in[at] == ';') firstNumber = false;
        ++at;
      }
      if (at == in.size()) {
        if (!complete) return 0;
        add(keys, "esc");
        return 1;
      }
      const char final = in[at];
      // ... and reports, whose parameters open with a private marker (CSI ? ... c).
      if (in[1] == '[' && in.size() > 2 && (in[2] == '?' || in[2] == '>' || in[2] == '=')) return at + 1;
      if (final == '~') add(keys, tildeKey(number));
      else if (in[1] == '[' && final == 'Z') keys.push_back(Key{0x0F, 0});  // Shift+Tab
      else if (in[1] == 'O' || final != 'M') add(keys, letterKey(final));
      return at + 1;
    }
    if (in[1] == kEsc) {
      add(keys, "esc");
      return 1;
    }
    // Esc before a letter is how terminals send Alt with it: the letter's scan code alone, as on a PC.
    const char next = in[1];
    if (next >= 'a' && next <= 'z') {
      keys.push_back(Key{keyForCharacter(next)->scanCode, 0});
      return 2;
    }
    add(keys, "esc");
    return 1;
  }
  if (first == '\r') {
    add(keys, "enter");
    return 1;
  }
  if (first == '\t') {
    add(keys, "tab");
    return 1;
  }
  if (first == 0x7F || first == 0x08) {
    add(keys, "backspace");
    return 1;
  }
  if (first >= 1 && first <= 0x1D) {
    if (const auto key = keyForControl(static_cast<char>(first + 0x40))) keys.push_back(*key);
    return 1;
  }
  if (first < 0x80) {
    if (const auto key = keyForCharacter(static_cast<char>(first))) keys.push_back(*key);
    return 1;
  }
  // UTF-8: a character of code page 437's upper half by its character code alone.
  const size_t length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 1;
  if (in.size() < length) return complete ? in.size() : 0;
  char32_t codePoint = static_cast<char32_t>(first & (0x7F >> length));
  for (size_t i = 1; i < length; ++i) codePoint = codePoint << 6 | (static_cast<uint8_t>(in[i]) & 0x3F);
  for (int byte = 0x80; byte < 0x100 && length > 1; ++byte) {
    if (cp437ToUnicode(static_cast<uint8_t>(byte)) == codePoint) {
      keys.push_back(Key{0, static_cast<uint8_t>(byte)});
      break;
    }
  }
  return length;
}

}  // namespace ombrelle::platform
