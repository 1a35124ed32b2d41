// Race functions whose own code has not landed, with the smallest bodies that
// keep their callers' side of each contract (so far the race's results phases,
// which go straight to the exit). Each is replaced by its own component's
// function, which then takes over its Functions.def line.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"
#include "game/race/PendingRacerFrameServices.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/race/racer/RacerHitReactions.h"
#include "game/race/racer/RacerServices.h"

namespace game {}  // namespace game
