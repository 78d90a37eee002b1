// The animations' report, over the animations read after the start-up.
#include "app/animation_report.h"

#include "app/json.h"
#include "app/names.h"
#include "app/report_output.h"

namespace ombrelle {

namespace {

const char* kindWord(const wad::Animation& animation) { return animation.definition.texture ? "texture" : "flat"; }

// Its last picture as defined: a range's last, else its last frame's.
const std::string& lastName(const wad::Animation& animation) {
  return animation.definition.last.empty() ? animation.frames.back().name : animation.definition.last;
}

// Joined by a comma only when both are set: oscillate,allowdecals; with neither, a dash keeps the
// column from being empty.
std::string flagsWords(const wad::AnimationDefinition& definition) {
  std::string words;
  if (definition.oscillate) words += "oscillate";
  if (definition.allowDecals) words += words.empty() ? "allowdecals" : ",allowdecals";
  return words.empty() ? "-" : words;
}

}  // namespace

// Without a served start-up nothing is put and only the closing remains. A failed write or a stop
// breaks the loops; the result still comes from finish.
int AnimationReport::report(std::FILE* out, bool started) {
  ReportOutput report(out);
  if (started) {
    const SourceAnimations animations = readAnimations(session_);
    uint64_t textures = 0;
    for (const wad::Animation& animation : animations.set.animations) {
      if (report.failed() || session_.pc.stopRequested()) break;
      // Only the textures are counted; the summary takes the flats as the rest, so 12 animations
      // with 4 textures give 8 flats.
      textures += animation.definition.texture ? 1 : 0;
      std::string line = std::string(kindWord(animation)) + "\t" + printableName(animation.frames.front().name) + ".." +
                         printableName(lastName(animation)) + "\t" + std::string(wad::originWord(animation.definition.origin)) +
                         "\t" + flagsWords(animation.definition) + "\t";
      // A frame is NAME:TICS, with a blank between frames and none at the end.
      for (size_t i = 0; i < animation.frames.size(); ++i) {
        if (i != 0) line += ' ';
        line += printableName(animation.frames[i].name) + ":" + ticsWords(animation.frames[i].time);
      }
      report.put(line + "\n");
    }
    for (const wad::SwitchPair& pair : animations.switches) {
      if (report.failed() || session_.pc.stopRequested()) break;
      report.put("switch\t" + printableName(pair.off) + "\t" + printableName(pair.on) + "\tSWITCHES\t" + std::to_string(pair.episode) + "\n");
    }
    const uint64_t all = animations.set.animations.size();
    report.put(countOf(all, "animation", "animations") + " (" + countOf(all - textures, "flat", "flats") + ", " +
               countOf(textures, "texture", "textures") + "), " + countOf(animations.switches.size(), "switch", "switches") +
               ", " + countOf(animations.set.leftOut.size(), "animation", "animations") + " left out\n");
  }
  // finish stands left of && so that it runs even when the start-up failed; the whole condition
  // chooses between 0 and 1.
  return report.finish(session_.pc, "animations") && started ? 0 : 1;
}

// Appends to out and adds no comma or line break around the object, so a caller writing several
// must separate them. Names pass through printableName first, so they read as in the text report.
void appendAnimationJson(std::string& out, const SourceAnimations& animations, const wad::Animation& animation) {
  const wad::AnimationDefinition& definition = animation.definition;
  out += "{\"kind\": \"";
  out += kindWord(animation);
  out += "\", \"first\": ";
  appendJsonString(out, printableName(animation.frames.front().name));
  out += ", \"last\": ";
  appendJsonString(out, printableName(lastName(animation)));
  out += ", \"origin\": \"";
  out += wad::originWord(definition.origin);
  // The first quote closes the origin's string opened above, so origin and oscillate must stay
  // together.
  out += definition.oscillate ? "\", \"oscillate\": true" : "\", \"oscillate\": false";
  out += definition.allowDecals ? ", \"allow_decals\": true" : ", \"allow_decals\": false";
  out += ", \"frames\": [";
  for (size_t i = 0; i < animation.frames.size(); ++i) {
    const wad::AnimationFrame& frame = animation.frames[i];
    out += i == 0 ? "{\"name\": " : ", {\"name\": ";
    appendJsonString(out, printableName(frame.name));
    out += ", \"index\": ";
    // The frame's own picture number counts within the flats or the textures; pictureOf turns it
    // into the table's index.
    appendNumber(out, animations.pictureOf(animation, frame));
    out += ", \"tics\": ";
    // Both bounds are written: a random 4-9 gives tics 4 and tics_max 9.
    appendNumber(out, frame.time.minTics);
    out += ", \"tics_max\": ";
    appendNumber(out, frame.time.maxTics);
    out += '}';
  }
  out += "]}";
}

void appendSwitchJson(std::string& out, const wad::SwitchPair& pair) {
  out += "{\"off\": ";
  appendJsonString(out, printableName(pair.off));
  out += ", \"on\": ";
  appendJsonString(out, printableName(pair.on));
  out += ", \"episode\": ";
  appendNumber(out, pair.episode);
  // The switches are read from that lump alone, so the origin is fixed.
  out += ", \"origin\": \"SWITCHES\"}";
}

}  // namespace ombrelle
