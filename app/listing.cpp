// The inventory for scripts: one line (or one JSON object) per picture of
// the table, in table order, with what the export would make of it.
#include "app/listing.h"

#include <algorithm>
#include <cstdio>

#include "app/animation_report.h"
#include "app/json.h"
#include "app/names.h"
#include "app/report_output.h"
#include "bytes/printable.h"
#include "export/export.h"
#include "view/text_screen.h"
#include "wad/sprites.h"

namespace ombrelle {

namespace {

// The name's bytes up to its first zero, two hex digits each.
void appendHex(std::string& out, const wad::LumpName& name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const uint8_t byte : name) {
    if (byte == 0) break;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
}

// A sprite's lump as the engines read its name: its sprite, frame, rotation
// (the letter itself, '\\' as JSON writes it) and the view it also gives
// flipped; null where the name reads as no frame.
void appendSpriteFields(std::string& out, const std::string& name) {
  const auto parsed = wad::parseSpriteName(name);
  out += ", \"sprite\": ";
  appendJsonString(out, printableName(name.substr(0, std::min<size_t>(name.size(), 4))));
  if (!parsed) {
    out += ", \"frame\": null, \"rotation\": null, \"mirror_of\": null";
    return;
  }
  out += ", \"frame\": ";
  appendJsonString(out, std::string(1, wad::frameLetter(parsed->view.frame)));
  out += ", \"rotation\": ";
  appendNumber(out, parsed->view.rotation);
  out += ", \"mirror_of\": ";
  if (!parsed->mirrored) {
    out += "null";
    return;
  }
  out += "{\"frame\": ";
  appendJsonString(out, std::string(1, wad::frameLetter(parsed->mirrored->frame)));
  out += ", \"rotation\": ";
  appendNumber(out, parsed->mirrored->rotation);
  out += '}';
}

}  // namespace

int Listing::list(std::FILE* out, bool json, bool started) {
  // A write that fails ends the listing; a signal during one makes it fail too, and is told as the stop.
  ReportOutput report(out);
  if (started) {
    if (json && (session_.options.allPictures || session_.source->hasEntries())) readAnimationsOfPictures();
    if (json) report.put("[");
    std::string line;
    uint32_t listed = 0;
    for (uint32_t i = 0; i < session_.state.pictureCount && !report.failed() && !session_.pc.stopRequested(); ++i) {
      if (!naming_.inSelection(i)) continue;
      line.clear();
      appendLine(line, i, json, listed);
      report.put(line);
      ++listed;
    }
    if (json && !session_.pc.stopRequested()) report.put(listed == 0 ? "]\n" : "\n]\n");
  }
  return report.finish(session_.pc, "list") && started ? 0 : 1;
}

void Listing::readAnimationsOfPictures() {
  animations_ = readAnimations(session_);
  for (uint32_t at = 0; at < animations_.set.animations.size(); ++at) {
    const wad::Animation& animation = animations_.set.animations[at];
    for (const wad::AnimationFrame& frame : animation.frames) {
      std::vector<uint32_t>& of = animationsOf_[animations_.pictureOf(animation, frame)];
      // An oscillating animation passes a frame twice.
      if (of.empty() || of.back() != at) of.push_back(at);
    }
  }
  for (uint32_t at = 0; at < animations_.switches.size(); ++at) {
    for (const std::string& name : {animations_.switches[at].off, animations_.switches[at].on}) {
      const int64_t texture = animations_.textures.find(name);
      if (texture >= 0) switchesOf_[animations_.texturePictures[static_cast<size_t>(texture)]].push_back(at);
    }
  }
}

void Listing::appendLine(std::string& line, uint32_t index, bool json, uint32_t listed) {
  const PictureEntry& entry = session_.table.pictures[index];
  // Its size and offsets from its first bytes, as its row reads them; a texture's are its recipe's.
  const kinds::Kind& kind = kinds::of(entry.kind);
  const SourceEntry* source = session_.sourceOf(entry);
  kinds::Facts facts;
  if (kind.reading == kinds::Reading::composed) {
    const uint32_t recipe = Table::recipeOf(entry);
    facts = {session_.textures.recipes[recipe].width, session_.textures.recipes[recipe].height};
    if (const wad::TexturesDefinition* definition = session_.textures.definitionOf(recipe)) {
      facts.left = definition->xOffset;
      facts.top = definition->yOffset;
    }
  } else if (kind.facts != nullptr) {
    head_.clear();
    if (kind.headBytes != 0) session_.readHead(entry, kind.headBytes, head_);
    facts = kind.facts(head_, entry.size);
  }
  // An entry the export skips has no file, and says why. Every column
  // is escaped as the path is: an entry's folder names both the file and
  // the namespace, and its bytes may be anything but a slash.
  const auto skipped = naming_.reasonSkipped(index);
  const auto file = skipped ? std::nullopt : naming_.filePathFor(index);
  const std::string place = session_.placeWord(index);
  if (json) {
    line += listed == 0 ? "\n  {\"index\": " : ",\n  {\"index\": ";
    appendNumber(line, index);
    line += ", \"name\": ";
    appendJsonString(line, session_.shownName(entry));
    line += ", \"name_bytes\": \"";
    appendHex(line, entry.name);
    line += "\", \"kind\": \"";
    line += kind.word;
    line += "\", \"size\": ";
    appendNumber(line, entry.size);
    line += ", \"width\": ";
    appendNumber(line, facts.width);
    line += ", \"height\": ";
    appendNumber(line, facts.height);
    line += ", \"left\": ";
    appendNumber(line, facts.left);
    line += ", \"top\": ";
    appendNumber(line, facts.top);
    line += ", \"file\": ";
    if (file) appendJsonString(line, platform::escapeText(*file));
    else line += "null";
    line += ", \"namespace\": ";
    appendJsonString(line, platform::escapeText(place));
    line += ", \"reason\": ";
    if (skipped) appendJsonString(line, *skipped);
    else line += "null";
    // An archive's or a folder's entry: its path (printed escaped).
    if (source != nullptr) {
      line += ", \"path\": ";
      appendJsonString(line, platform::escapeText(source->path));
    }
    // A TEXTURES texture: its scales, and the file and line that define it.
    const wad::TexturesDefinition* definition =
        kind.reading == kinds::Reading::composed ? session_.textures.definitionOf(Table::recipeOf(entry)) : nullptr;
    if (definition != nullptr) {
      const auto real = [](double value) {
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "%.17g", value);
        return std::string(text.data());
      };
      line += ", \"x_scale\": " + real(definition->xScale) + ", \"y_scale\": " + real(definition->yScale) +
              ", \"defined_in\": ";
      appendJsonString(line, platform::escapeText(definition->file) + ":" + std::to_string(definition->line));
    }
    // With -a, or for an archive or a folder: a sprite's frame and rotation.
    if ((session_.options.allPictures || session_.source->hasEntries()) &&
        session_.table.namespaces[index] == Namespace::sprites) {
      const std::string name = session_.table.nameBytesOf(entry);
      if (!wad::isNamespaceMarker(name)) appendSpriteFields(line, name);
    }
    // A flat's or a texture's animations, a texture's switches.
    const auto appendEach = [&](const char* key, const std::unordered_map<uint32_t, std::vector<uint32_t>>& of,
                                const auto& append) {
      const auto found = of.find(index);
      if (found == of.end()) return;
      line += ", \"";
      line += key;
      line += "\": [";
      for (size_t i = 0; i < found->second.size(); ++i) {
        if (i != 0) line += ", ";
        append(found->second[i]);
      }
      line += ']';
    };
    appendEach("animations", animationsOf_, [&](uint32_t at) {
      appendAnimationJson(line, animations_, animations_.set.animations[at]);
    });
    appendEach("switches", switchesOf_, [&](uint32_t at) { appendSwitchJson(line, animations_.switches[at]); });
    line += '}';
  } else {
    appendNumber(line, index);
    line += '\t';
    line += session_.shownName(entry);
    line += '\t';
    line += kind.word;
    line += '\t';
    appendNumber(line, entry.size);
    line += '\t';
    appendNumber(line, facts.width);
    line += 'x';
    appendNumber(line, facts.height);
    line += '\t';
    appendNumber(line, facts.left);
    line += '\t';
    appendNumber(line, facts.top);
    line += '\t';
    line += file ? platform::escapeText(*file) : "-";
    line += '\t';
    line += platform::escapeText(place);
    line += '\t';
    line += skipped ? *skipped : "-";
    if (source != nullptr) {
      line += '\t';
      line += platform::escapeText(source->path);
    }
    line += '\n';
  }
}

}  // namespace ombrelle
