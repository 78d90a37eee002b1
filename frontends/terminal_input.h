// A terminal's input bytes as BIOS keys: the escape sequences of xterm,
// VT220 and the Linux console for the cursor, editing and function keys,
// control characters as Ctrl with a letter, and UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace ombrelle::platform {

class TerminalInput {
 public:
  // Adds the bytes read and appends the keys they complete. An Esc that
  // may begin a sequence is held back until more bytes come or flush().
  void feed(std::string_view bytes, std::vector<Key>& keys);
  // No more bytes came in time: what is held back is a lone Esc (or Alt
  // with what follows it), and is given as such.
  void flush(std::vector<Key>& keys);
  bool holding() const { return !pending_.empty(); }

 private:
  // The length of the key at the front of pending_, 0 when it is not complete yet.
  size_t decodeFront(std::vector<Key>& keys, bool complete);

  std::string pending_;
};

}  // namespace ombrelle::platform
