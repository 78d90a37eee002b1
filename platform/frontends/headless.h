// The headless front end: keys come from the key script alone, and the run
// ends at the first key wait that finds none left.
#pragma once

#include "platform/pc.h"

namespace ombrelle::platform {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  bool waitForKey(EmulatedPc& /*pc*/) override { return false; }
};

}  // namespace ombrelle::platform
