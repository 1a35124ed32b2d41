#pragma once
// The savestate side that the program shell configures and drives: the driver
// (quick save and load, its configuration, per-frame poll and shutdown, the
// notices), the development mode and the toast. The host audio boundary is
// AudioBoundary.h; the snapshot service and its domains are SnapshotService.h
// and Domains.h.

#include "engine/savestate/AudioBoundary.h"
#include "engine/savestate/DevMode.h"
#include "engine/savestate/Driver.h"
#include "engine/savestate/Snapshot.h"
#include "engine/savestate/Toast.h"
