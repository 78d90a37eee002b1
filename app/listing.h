// --list: the inventory for scripts, over the session and the batch's file
// naming alone: one line (or one JSON object) per picture of the table, in
// table order, with what the export would make of it.
#pragma once

#include <cstdio>

#include <unordered_map>

#include "app/animations.h"
#include "app/file_naming.h"
#include "app/session.h"

namespace ombrelle {

class Listing {
 public:
  Listing(Session& session, const FileNaming& naming) : session_(session), naming_(naming) {}

  // After the start-up (started: whether it served), the pictures that
  // --kind and --namespace take, listed on out (JSON when asked); then
  // every file closed. Returns 0; 1, told in one line, when the start-up
  // failed, a write to out fails or a signal asks for a stop, which ends
  // the listing between two lines.
  int list(std::FILE* out, bool json, bool started);

 private:
  // The line (or JSON object, after listed others) of the picture at index.
  void appendLine(std::string& line, uint32_t index, bool json, uint32_t listed);

  // With --all, or for an archive or a folder: the animations, and for each
  // picture of the table those it is a frame of and the switches it is in.
  void readAnimationsOfPictures();

  Session& session_;
  const FileNaming& naming_;
  SourceAnimations animations_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> animationsOf_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> switchesOf_;
  std::vector<uint8_t> head_;  // the first bytes of the picture being listed
};

}  // namespace ombrelle
