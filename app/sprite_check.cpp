// The sprite check: the table's entries of the sprite namespace grouped
// by wad::groupSprites, each problem it finds told as a line.
#include "app/sprite_check.h"

#include <string>
#include <vector>

#include "app/names.h"
#include "app/report_output.h"
#include "wad/sprites.h"

namespace ombrelle {

// Collects the names of the sprite namespace from the table, has them grouped into sprites, and
// writes one line for each issue and a summary of the counts. A start-up that failed skips the
// grouping and the summary but still goes through the report's finish. The exit code puts a
// failure of the run (2) before the outcome of the check (1 or 0).
int SpriteCheck::check(std::FILE* out, bool started) {
  ReportOutput report(out);
  uint64_t problems = 0;
  if (started) {
    std::vector<std::string> names;
    std::vector<wad::SpriteEntry> entries;
    for (uint32_t i = 0; i < session_.state.pictureCount; ++i) {
      if (session_.table.namespaces[i] == Namespace::sprites) names.push_back(session_.table.nameBytesOf(session_.table.pictures[i]));
    }
    entries.reserve(names.size());
    // Numbers the entries 0, 1, 2 by their place in names, not by table index; nothing below looks
    // the number up.
    for (const std::string& name : names) entries.push_back({name, static_cast<uint32_t>(entries.size())});
    const std::vector<wad::Sprite> sprites = wad::groupSprites(entries);
    uint64_t refused = 0;
    for (const wad::Sprite& sprite : sprites) {
      for (const wad::SpriteIssue& issue : sprite.issues) {
        report.put(printableName(sprite.name) + ": " + printableName(wad::describe(issue)) + "\n");
      }
      problems += sprite.issues.size();
      // Counts sprites, not issues: three sprites with 2, 0 and 1 issues give 3 problems in 2
      // sprites.
      refused += sprite.issues.empty() ? 0 : 1;
    }
    const wad::SpriteCounts counts = wad::countSprites(sprites);
    std::string summary = countOf(counts.sprites, "sprite", "sprites") + ", " + countOf(counts.frames, "frame", "frames") +
                          ", " + countOf(counts.rotations, "rotation", "rotations") + " checked: ";
    summary += problems == 0 ? std::string("nothing an engine would refuse")
                             : countOf(problems, "problem", "problems") + " in " + countOf(refused, "sprite", "sprites") +
                                   ", each of which stops Doom at start-up";
    report.put(summary + "\n");
  }
  // finish comes first in the condition so that it runs even when the start-up failed.
  if (!report.finish(session_.pc, "check") || !started) return 2;
  return problems == 0 ? 0 : 1;
}

}  // namespace ombrelle
