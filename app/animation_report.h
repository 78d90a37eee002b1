// --animations: the source's animated flats and textures, one line each
// with their frames and tics, then its switches and a summary line; and
// the same as JSON for --list --json.
#pragma once

#include <cstdio>
#include <string>

#include "app/animations.h"
#include "app/session.h"

namespace ombrelle {

class AnimationReport {
 public:
  explicit AnimationReport(Session& session) : session_(session) {}

  // After the start-up (started: whether it served), a line per animation
  // ("flat<TAB>NUKAGE1..NUKAGE3<TAB>vanilla<TAB>-<TAB>NUKAGE1:8 NUKAGE2:8
  // NUKAGE3:8"), a line per switch ("switch<TAB>SW1BRCOM<TAB>SW2BRCOM<TAB>
  // SWITCHES<TAB>1"), then a summary line; then every file closed.
  // Returns 0; 1, told in one line, when the start-up failed, a write to
  // out fails or a signal asks for a stop.
  int report(std::FILE* out, bool started);

 private:
  Session& session_;
};

// An animation as one JSON object: kind, first, last, origin, oscillate,
// allow_decals and its frames (each its name, the table's index of its
// picture, tics and tics_max).
void appendAnimationJson(std::string& out, const SourceAnimations& animations, const wad::Animation& animation);
// A switch as one JSON object: off, on, episode, origin.
void appendSwitchJson(std::string& out, const wad::SwitchPair& pair);

}  // namespace ombrelle
