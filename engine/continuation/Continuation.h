#pragma once
// The boundary header of the continuation runtime: game code runs as resumable
// step functions on frame stacks (Registry.h), driven by run_execution
// (Execution.h), calling native OS routines by id (NativeRoutines.h), one owner
// per guest thread (Owners.h), with neighbours reached through hooks (Hooks.h)
// and an optional compatibility trace (CompatTrace.h) that, like the hooks,
// learns the game's watched functions from its watch table (WatchTable.h). Code
// outside this component includes this header only.

#include "engine/continuation/CompatTrace.h"
#include "engine/continuation/Execution.h"
#include "engine/continuation/GuestThread.h"
#include "engine/continuation/Hooks.h"
#include "engine/continuation/NativeRoutines.h"
#include "engine/continuation/Owners.h"
#include "engine/continuation/Registry.h"
#include "engine/continuation/WatchTable.h"
