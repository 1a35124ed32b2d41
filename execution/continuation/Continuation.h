#pragma once
// The boundary header of the continuation runtime: game code runs as resumable
// step functions on frame stacks (Registry.h), driven by run_execution
// (Execution.h), calling native OS routines by id (NativeRoutines.h), one owner
// per guest thread (Owners.h), with neighbours reached through hooks (Hooks.h)
// and an optional compatibility trace (CompatTrace.h) that, like the hooks,
// learns the game's watched functions from its watch table (WatchTable.h). Code
// outside this component includes this header only; the game module includes
// only the part it needs, GameInterface.h.

#include "execution/continuation/CompatTrace.h"
#include "execution/continuation/Execution.h"
#include "execution/continuation/GameInterface.h"
#include "execution/continuation/GuestThread.h"
#include "execution/continuation/Hooks.h"
#include "execution/continuation/NativeRoutines.h"
#include "execution/continuation/Owners.h"
#include "execution/continuation/Registry.h"
#include "execution/continuation/WatchTable.h"
