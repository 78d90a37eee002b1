// A report on standard output (--list, --check): a write that fails ends
// it, and its end tells why it is not whole.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/pc.h"

namespace ombrelle {

class ReportOutput {
 public:
  explicit ReportOutput(std::FILE* out) : out_(out) {}

  void put(const std::string& text) {
    if (error_ == 0 && std::fwrite(text.data(), 1, text.size(), out_) != text.size()) error_ = errno;
  }
  bool failed() const { return error_ != 0; }
  // Flushed, then every file closed: whether the report is whole. A stop
  // asked for by a signal (a signal during a write makes it fail too) or a
  // write that failed is told in one line, naming the report ("list").
  bool finish(platform::EmulatedPc& pc, const char* what) {
    if (error_ == 0 && std::fflush(out_) != 0) error_ = errno;
    pc.closeAllFiles();
    if (pc.stopRequested()) {
      pc.message(platform::MessageKind::error, std::string("stopped before the end of the ") + what);
      return false;
    }
    if (error_ != 0) {
      pc.message(platform::MessageKind::error,
                 std::string("cannot write the ") + what + " to standard output: " + std::strerror(error_));
      return false;
    }
    return true;
  }

 private:
  std::FILE* out_;
  int error_ = 0;
};

}  // namespace ombrelle
