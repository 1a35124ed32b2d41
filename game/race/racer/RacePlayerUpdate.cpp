// updateRacePlayer: one racer's frame around its mode handler. Before the
// handler: the course surface and its push, the velocity from the last
// movement, the speed limit, the hits and the computer racer's checkpoints;
// after it: the one-frame flags, the viewport fade, the distance moved and the
// countdowns.

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacePlayer.h"

namespace game {

namespace {

using namespace race_player;
namespace flag = race_player_flag;

// What the update keeps across its calls.
struct RacerUpdate {
    uint32_t racer;
};

// The guest stack frame of the surface push: the spawn transform's fifth
// argument and outputs, and the push's scratch.
constexpr uint32_t kPushFrame = 0x60;
// The first four arguments travel in registers with 16 bytes reserved for them on the stack, so
// the fifth sits at 0x10.
constexpr Field<uint32_t> kFifthArgument{0x10};
constexpr uint32_t kSpawnX = 0x18;
constexpr uint32_t kSpawnY = 0x1C;
constexpr uint32_t kSpawnZ = 0x20;
constexpr Field<int16_t> kSpawnHeading{0x24};
// The 56 bytes of scratch run from 0x28 to 0x60 and fill the frame exactly, so a larger scratch
// needs a larger kPushFrame.
constexpr uint32_t kPushScratch = 0x28;  // the rotation, then the vector and its turned form

// Positions have 16 fraction bits, so 0x2000 is 0.125 units; the sign makes the unrotated push
// point along negative z.
constexpr int32_t kPushLength = -0x2000;
// 64 units per frame, in either direction.
constexpr int32_t kVerticalSpeedLimit = 0x400000;
// The most maxSpeed may change in one frame, up or down. A gap of 0x70000 takes 0x70000 / 0xE00 =
// 128 frames to close.
constexpr int32_t kMaxSpeedStep = 0xE00;

using arith::wrapAdd;
using arith::wrapNegate;
using arith::wrapSub;

// Stops at zero, so an expired timer stays expired. A negative value is not zero and is
// decremented further.
void countDownS16(uint8_t* rdram, uint32_t address) {
    const int16_t value = load_s16(rdram, address);
    if (value != 0) {
        store_s16(rdram, address, static_cast<int16_t>(value - 1));
    }
}

uint8_t frontEndMode(const uint8_t* rdram) { return load(rdram, frontEndSession + front_end_session::gameMode); }

}  // namespace

// Step 3's test: a push surface (types 17 to 24 read as signed) under a racer
// that is not in flight.
bool isRacePlayerPushedBySurface(const uint8_t* rdram, uint32_t racer) {
    // The signed read makes bytes from 0x80 up negative, so they fail the range test. Type 11,
    // forced by a trigger volume, fails it too.
    const int8_t type = load_as<int8_t>(rdram, racer + surfaceType);
    return type >= 17 && type <= 24 && (load(rdram, racer + stateFlags) & flag::inFlight) == 0;
}

// Steps 5 and 6: the velocity from the last movement, then the start of this
// frame's movement.
void deriveRacePlayerVelocity(uint8_t* rdram, uint32_t racer) {
    const int32_t x = load(rdram, racer + positionX);
    const int32_t y = load(rdram, racer + positionY);
    const int32_t z = load(rdram, racer + positionZ);
    // The differences must be taken before the previous position is overwritten below. They cover
    // everything that moved the racer since the last call, including the surface push made earlier
    // in this frame.
    store(rdram, racer + velocityX, wrapSub(x, load(rdram, racer + previousPositionX)));
    store(rdram, racer + velocityZ, wrapSub(z, load(rdram, racer + previousPositionZ)));
    // A rising racer gets no more vertical speed than slopeVerticalSpeed allows, even if its
    // position rose further; the result is then held within 64 units per frame.
    int32_t vy = std::min(wrapSub(y, load(rdram, racer + previousPositionY)), load(rdram, racer + slopeVerticalSpeed));
    vy = std::clamp(vy, -kVerticalSpeedLimit, kVerticalSpeedLimit);
    store(rdram, racer + velocityY, vy);
    store(rdram, racer + previousPositionX, x);
    store(rdram, racer + previousPositionY, y);
    store(rdram, racer + previousPositionZ, z);
    // The largest int means no cap. The cap therefore holds for one frame unless it is written
    // again.
    store(rdram, racer + slopeVerticalSpeed, 0x7FFFFFFF);
    copy_guest(rdram, racer + previousBoardEdgePoints, racer + boardEdgePoints, 48);
}

// Step 7: the speed limit before the hits are resolved.
void buildRacePlayerTargetMaxSpeed(uint8_t* rdram, uint32_t racer) {
    // The order of the steps shapes the result: penalties cut the computer's extra speed as well,
    // and the fan bonus comes after the slow-surface cap, so a fan lifts a racer above it. On
    // surface type 1 a target capped at 0x50000 becomes 0x80000 with the ordinary fan.
    int32_t target = load(rdram, racer + baseMaxSpeed);
    if (load(rdram, racer + cpuControlled) != 0) {
        target = wrapAdd(target, 0x6000);
    }
    for (int16_t i = 0, n = load(rdram, racer + speedPenaltyCount); i < n; ++i) {
        // Each penalty removes a quarter of what is left: 0x80000 becomes 0x60000 after one and
        // 0x48000 after two.
        target -= target >> 2;
    }
    // A pending hit lifts the slow-surface cap for this frame.
    if (load(rdram, racer + pendingHitBits) == 0 && load(rdram, racer + surfaceType) == 1) {
        target = std::min(target, 0x50000);
    }
    if (load(rdram, racer + speedFanTimer) != 0) {
        const bool fastFan = frontEndMode(rdram) == 1 && load(rdram, raceSession + race_session::raceType) == 0;
        target = wrapAdd(target, fastFan ? 0x40000 : 0x30000);
    }
    store(rdram, racer + targetMaxSpeed, target);
}

// Steps 9 to 11: pace or rank bonus, the final stretch, and the limit in use
// moving toward the target.
void finishRacePlayerMaxSpeed(uint8_t* rdram, uint32_t racer) {
    // Read back from the record because resolveRacePlayerHitReactions runs between
    // buildRacePlayerTargetMaxSpeed and this method.
    int32_t target = load(rdram, racer + targetMaxSpeed);
    const bool computer = load(rdram, racer + cpuControlled) != 0;
    const int8_t pace = load(rdram, racer + cpuPaceMode);
    const int8_t place = load(rdram, racer + rank);
    // A computer racer with a pace set skips the rank bonus, and its stored rankSpeedBonus stays
    // as it was. A pace other than 1, 2 or 3 changes nothing.
    if (computer && pace != 0) {
        if (pace == 1) {
            target = wrapAdd(target, 0x70000);
        } else if (pace == 2) {
            target /= 3;
        } else if (pace == 3 && place != 3) {
            target -= target >> 4;
        }
    } else {
        const int32_t bonus = load(rdram, racer + rankSpeedBonus);
        const uint32_t row = raceRankSpeedBonusTable + 4 * static_cast<uint32_t>(static_cast<int32_t>(place));
        // The bonus creeps toward the table's value for the rank, by at most 32 up or 48 down per
        // frame, so a change of rank causes no jump. From 100, a table value of 200 gives 132 and
        // one of 0 gives 52.
        const int32_t step = std::clamp(wrapSub(load_s32(rdram, row), bonus), -48, 32);
        store(rdram, racer + rankSpeedBonus, wrapAdd(bonus, step));
        target = wrapAdd(target, wrapAdd(bonus, step));
    }
    // True from the last lap on: with a lapTotal of 3, from lapCount 2.
    if (computer && load(rdram, racer + lapCount) >= load(rdram, raceSession + race_session::lapTotal) - 1) {
        const int32_t course = load(rdram, raceSession + race_session::courseId);
        const int32_t finish =
            load_s16(rdram, raceCourseRecordTable + static_cast<uint32_t>(course) * kRaceCourseRecordSize);
        const int16_t hint = load(rdram, racer + surfaceHint);
        // Both bounds are exclusive: a finish section of 200 covers hints 181 to 199.
        if (finish - 20 < hint && hint < finish) {
            // Drops every adjustment made so far, including pace, penalties and fan, so computer
            // racers run the final stretch at their tuned speed.
            target = load(rdram, racer + baseMaxSpeed);
        }
    }
    store(rdram, racer + targetMaxSpeed, target);
    const int32_t limit = load(rdram, racer + maxSpeed);
    // Only this limited step reaches maxSpeed; the target itself may jump freely from frame to
    // frame.
    store(rdram, racer + maxSpeed, wrapAdd(limit, std::clamp(wrapSub(target, limit), -kMaxSpeedStep, kMaxSpeedStep)));
}

// Steps 16 to 22, after the mode handler.
void finishRacePlayerFrame(uint8_t* rdram, uint32_t racer) {
    // updateRacePlayer reads this flag near its start to force surface type 11. Clearing it here
    // means it must be set again between two updates to keep its effect.
    uint32_t flags = load(rdram, racer + stateFlags) & ~flag::inTriggerVolume;
    store(rdram, racer + hitLandedFlag, 0);
    store(rdram, racer + landingCheer, 0);
    store(rdram, racer + itemUseFrameByte, 0);
    // The flag is used up here, so the trick rotation survives only in frames where the flag has
    // been set anew.
    if ((flags & flag::keepTrickRotation) != 0) {
        flags &= ~flag::keepTrickRotation;
    } else {
        store(rdram, racer + trickRotationX, 0);
        store(rdram, racer + trickRotationY, 0);
        store(rdram, racer + trickRotationZ, 0);
    }
    store(rdram, racer + stateFlags, flags);

    const Cell<int16_t> overlay = viewportRecord(load(rdram, racer + racerIndex)) + viewport::dimAlpha;
    const int32_t level = load(rdram, overlay);
    // Fades by 16 per frame within 0 to 255: from 0 it reaches 240 after fifteen frames and 255 on
    // the sixteenth.
    store(rdram, overlay,
          static_cast<int16_t>((flags & flag::viewportOverlay) != 0 ? std::min(level + 16, 255)
                                                                    : std::max(level - 16, 0)));

    // The previous position was stored by deriveRacePlayerVelocity after the surface push, so this
    // distance is what the racer moved since then, without that push. The 64-bit type is needed
    // for the squares.
    const int64_t dx = wrapSub(load(rdram, racer + positionX), load(rdram, racer + previousPositionX));
    const int64_t dz = wrapSub(load(rdram, racer + positionZ), load(rdram, racer + previousPositionZ));
    // Each square is at most 2^62; their sum may reach 2^63, so it is unsigned.
    store(rdram, racer + horizontalSpeed,
          integerSquareRoot64(static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dz * dz)));

    // This is the bottom of the racer's collision cylinder, so it has to follow the final height
    // of the frame.
    store(rdram, racer + lowerPositionY, wrapSub(load(rdram, racer + positionY), 0x60000));
    store(rdram, racer + lastVelocityX, load(rdram, racer + velocityX));
    store(rdram, racer + lastVelocityZ, load(rdram, racer + velocityZ));
    countDownS16(rdram, racer + countdown2D4);

    const int16_t fan = load(rdram, racer + speedFanTimer);
    if (fan != 0) {
        store(rdram, racer + loopingSoundId, 7);
        store(rdram, racer + loopingSoundVolume, 127);
        store(rdram, racer + loopingSoundParam, 0.0f);
        // The sound is requested for as long as the timer runs, but the rumble only while it
        // stands at 221 or more.
        if (fan >= 221) {
            store(rdram, racer + rumbleFrames, 2);
            store(rdram, racer + rumblePattern, 0);
        }
    }

    countDownS16(rdram, racer + invisibleTimer);
    // Tested after the countdown so that the flag wins and ends the invisibility at once.
    if ((flags & flag::clearsInvisibility) != 0) {
        store(rdram, racer + invisibleTimer, 0);
    }
    // An odd exit code freezes this countdown.
    if ((load_as<uint32_t>(rdram, screenExitCode) & 1) == 0) {
        const uint8_t left = load(rdram, racer + countdown519);
        if (left != 0) {
            store(rdram, racer + countdown519, static_cast<uint8_t>(left - 1));
        }
    }
}

// Expects a type that passed isRacePlayerPushedBySurface. The eight types stand for directions 512
// angle units apart, counted back from the section's heading: type 17 pushes along the heading
// itself, type 19 along spawnHeading - 1024.
void pushRacePlayerAlongSurface(uint8_t* rdram, uint32_t racer, int16_t spawnHeading, uint32_t scratch) {
    const int32_t turns = load_as<int8_t>(rdram, racer + surfaceType) - 17;
    const auto angle = static_cast<FixedAngle>(spawnHeading - 512 * turns);
    const uint32_t rotation = scratch;
    // The scratch holds the rotation first, then two 12-byte vectors, the push before and after
    // turning.
    const VectorCell<int32_t> in{scratch + kFixedTransformSize};
    const VectorCell<int32_t> out{in + 12};
    makeFixedRotationY(rdram, rotation, angle);
    store(rdram, in.x, 0);
    store(rdram, in.y, 0);
    store(rdram, in.z, kPushLength);
    transformVec3iByFixedMatrix(rdram, rotation, in, out);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const Cell<int32_t> cell = racer + position.at(axis);
        store(rdram, cell, wrapAdd(load(rdram, cell), load(rdram, out.at(axis))));
    }
}

// (racer): one frame of the racer at a0, its mode handler called through
// racePlayerModeTable by its mode. A mode outside the table stops with the
// runtime's jump-table report instead of calling the word past it.
PHC_STEP_FUNCTION(updateRacePlayer, RacerUpdate) {
    self.racer = arg(ctx, 0);
    // Has to precede the new surface query, which overwrites surfaceType.
    store(rdram, self.racer + previousSurfaceType, load(rdram, self.racer + surfaceType));
    store(rdram, self.racer + shieldActive, 0);

    PHC_CALL(getRaceCourseSurfaceType, load(rdram, self.racer + surfaceHint), load(rdram, self.racer + positionX),
             load(rdram, self.racer + positionZ));
    // A trigger volume overrides whatever type the course reports.
    store(rdram, self.racer + surfaceType,
          (load(rdram, self.racer + stateFlags) & flag::inTriggerVolume) != 0 ? 11 : static_cast<uint8_t>(result(ctx)));

    if (isRacePlayerPushedBySurface(rdram, self.racer)) {
        // The callee writes its results to guest memory, so they need a guest stack frame; it
        // stays open until the push has read the heading and finished with the scratch.
        open_stack_frame(ctx, kPushFrame);
        store(rdram, stack_pointer(ctx) + kFifthArgument, stack_pointer(ctx) + kSpawnHeading);
        PHC_CALL(getRaceCourseSurfaceSpawnTransform, load(rdram, self.racer + surfaceHint),
                 stack_pointer(ctx) + kSpawnX, stack_pointer(ctx) + kSpawnY, stack_pointer(ctx) + kSpawnZ);
        pushRacePlayerAlongSurface(rdram, self.racer, load(rdram, stack_pointer(ctx) + kSpawnHeading),
                                   stack_pointer(ctx) + kPushScratch);
        close_stack_frame(ctx, kPushFrame);
    }

    // Projected after the push, so the progress belongs to the pushed position.
    PHC_CALL(projectRaceCourseSurfaceProgress, load(rdram, self.racer + surfaceHint),
             load(rdram, self.racer + positionX), load(rdram, self.racer + positionZ));
    store(rdram, self.racer + sectionProgress, wrapNegate(static_cast<int32_t>(result(ctx))));

    deriveRacePlayerVelocity(rdram, self.racer);
    buildRacePlayerTargetMaxSpeed(rdram, self.racer);
    // Sits between the two halves of the speed limit so that hit reactions can act on the target
    // before bonuses and the step toward it are applied.
    PHC_CALL(resolveRacePlayerHitReactions, self.racer);
    finishRacePlayerMaxSpeed(rdram, self.racer);

    // Cleared after the hit reactions and before the mode handler, so the handler starts each
    // frame without it.
    store(rdram, self.racer + stateFlags, load(rdram, self.racer + stateFlags) & ~flag::badLanding);
    if (load(rdram, self.racer + cpuControlled) != 0) {
        PHC_CALL(updateRacePlayerCheckpointEvents, self.racer);
    }
    // Counted before the handler runs, which therefore sees the lowered value.
    countDownS16(rdram, self.racer + countdown);

    PHC_CHECK_JUMP_TABLE(updateRacePlayer, load(rdram, self.racer + mode), kRacePlayerModeCount, addr::updateRacePlayer,
                         racePlayerModeTable);
    // The mode is read only now, so a change made by the calls above already selects the handler
    // for this frame.
    PHC_CALL_POINTER(load(rdram, racePlayerModeTable.at(static_cast<uint32_t>(load(rdram, self.racer + mode)))),
                     self.racer);

    finishRacePlayerFrame(rdram, self.racer);
    PHC_END;
}

}  // namespace game
