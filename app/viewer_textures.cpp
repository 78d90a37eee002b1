// Composite textures (with --all): a batch writes the first of a name only.
// The table reads their recipes (source/texture_table.cpp); the picture
// view composes them (picture_view_textures.cpp).
#include "app/names.h"
#include "app/viewer.h"

namespace ombrelle {

bool Viewer::isTextureAgain(const PictureEntry& entry) const {
  return kinds::of(entry.kind).reading == kinds::Reading::composed &&
         session_.textures.firstOfName[Table::recipeOf(entry)] != Table::recipeOf(entry);
}

void Viewer::skipTextureAgain(const PictureEntry& entry) {
  const Textures& textures = session_.textures;
  auto lumpOf = [&](uint32_t recipe) { return recipe < textures.texture1Recipes ? "TEXTURE1" : "TEXTURE2"; };
  const uint32_t first = textures.firstOfName[Table::recipeOf(entry)];
  const std::string where = lumpOf(Table::recipeOf(entry)) == lumpOf(first)
                                ? std::string(lumpOf(first)) + " defines this texture twice"
                                : std::string(lumpOf(Table::recipeOf(entry))) + " defines this texture again after " + lumpOf(first);
  session_.pc.message(session_.shownName(entry) + ": " + where + "; the first, which the engines use, is written, not this one");
  ++session_.batch.counts.skipped;
}

}  // namespace ombrelle
