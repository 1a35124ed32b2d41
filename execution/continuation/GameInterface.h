#pragma once
// What the game module sees of the continuation runtime, and all it includes of
// it: how a game function is named, suspended and says what to do next
// (FunctionId, Frame, Action, Descriptor), how it registers, the one native
// entry into game code its start-up stub calls, and the watch table the module
// hands over. The routine ids game code calls by come from the module's
// generated headers. The engine's own code includes Continuation.h.

#include <cstdint>

#include "execution/continuation/Registry.h"
#include "execution/continuation/WatchTable.h"
#include "execution/guest/Context.h"

namespace phc::continuation {

// The one native entry into game code (the start-up call); runs once per process
// on a host thread that is neither inside game code nor bound to an owner, and
// gives the registers back in ctx. runtime_error "Native generated callback is
// forbidden", "Startup continuation cannot reenter", "Cannot register P4A exit
// summary".
void enter(FunctionId root, uint8_t* rdram, relux_context* ctx);

}  // namespace phc::continuation
