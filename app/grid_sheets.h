// --sheet's grid sheets: the pictures asked for that are no sprite's, one
// sheet a namespace (flats, patches, textures, graphics...), each picture
// at its true size with its name below it, in pages of at most 4096 x 4096
// (view/grid_sheet.h), each page a PNG beside its JSON, stored through the
// sheets' batch (app/sheets.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/file_naming.h"
#include "app/session.h"
#include "app/sheets.h"

namespace ombrelle {

class GridSheets {
 public:
  GridSheets(Session& session, FileNaming& naming, Sheets& sheets)
      : session_(session), naming_(naming), sheets_(sheets) {}
  GridSheets(const GridSheets&) = delete;
  GridSheets& operator=(const GridSheets&) = delete;

  // The sheets of the pictures asked for (entry for entry) outside the
  // sprites' namespace: NAMESPACE.png and NAMESPACE.json, then
  // NAMESPACE-2.png and NAMESPACE-2.json for a second page, and so on, in
  // the folder sheetFolder gives; namespaces in the order the table first
  // has them, pictures in the table's order.
  void write(const std::vector<bool>& asked);

 private:
  // The sheet of one namespace's pictures (table indices), under name.
  void writeSheet(const std::string& word, const std::string& name, const std::vector<uint32_t>& indices);

  Session& session_;
  FileNaming& naming_;
  Sheets& sheets_;
};

}  // namespace ombrelle
