// The headless front end: keys come from the key script alone, and the run
// ends at the first key wait that finds none left.
#pragma once

#include <cstdio>

#include "pc/pc.h"
#include "pc/snapshot.h"

namespace ombrelle::platform {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  bool waitForKey(EmulatedPc& /*pc*/) override { return false; }
  // Nothing was shown, so the last text screen is printed on standard output.
  void finish(EmulatedPc& pc) override {
    if (pc.videoMode() == kTextMode) std::fputs(visibleText(pc).c_str(), stdout);
  }
};

}  // namespace ombrelle::platform
