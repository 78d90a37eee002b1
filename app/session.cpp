// What the parts of a run share.
#include "app/session.h"

namespace ombrelle {

Session::Session(platform::EmulatedPc& machine, ViewerOptions given) : pc(machine), options(std::move(given)) {}

}  // namespace ombrelle
