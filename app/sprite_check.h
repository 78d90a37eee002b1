// --check: the sprites of the source grouped into frames and rotations as
// the engines install them, and what would stop an engine told, one line a
// problem, over the session alone.
#pragma once

#include <cstdio>

#include "app/session.h"

namespace ombrelle {

class SpriteCheck {
 public:
  explicit SpriteCheck(Session& session) : session_(session) {}

  // After the start-up (started: whether it served), each problem of a
  // sprite on out ("TROO: frame A is missing rotations 3, 7"), then a
  // summary line; then every file closed. Returns 0 when no sprite would
  // stop an engine, 1 when one would; 2, told in one line, when the
  // start-up failed, a write to out fails or a signal asks for a stop.
  int check(std::FILE* out, bool started);

 private:
  Session& session_;
};

}  // namespace ombrelle
