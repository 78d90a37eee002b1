// The choice of front end.
#include "platform/frontends/frontends.h"

#include "platform/frontends/headless.h"

namespace ombrelle::platform {

std::unique_ptr<FrontEnd> makeFrontEnd(const std::string& name, const FrontEndSettings& /*settings*/,
                                       std::string& /*error*/, std::string& notice) {
  if (name == "window" || name == "terminal") notice = "the " + name + " front end is not built yet: running headless";
  return std::make_unique<HeadlessFrontEnd>();
}

bool isHeadless(const FrontEnd& frontEnd) { return dynamic_cast<const HeadlessFrontEnd*>(&frontEnd) != nullptr; }

}  // namespace ombrelle::platform
