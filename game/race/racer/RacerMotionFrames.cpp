// Motion animation frames: a racer's motions lie in its character's motion
// data block (asset slot 22 + racerIndex), a relocatable heap block whose base
// is taken again before every read, since a heap compaction may move it
// between frames; every position in it is an offset from that base. A frame is
// 60 bytes: the offsets of joints 0 and 1, then twelve packed rotations.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;

constexpr uint32_t kMotionDataSlot = 22;
constexpr uint32_t kFirstPartialJoint = 6;
constexpr uint32_t kJointCount = 12;  // rotations in a frame
constexpr int16_t kViewerCameraMode = 2;
constexpr int32_t kViewerGroundLift = -0x60000;

}  // namespace

uint32_t raceMotionDataBase(const uint8_t* rdram, uint32_t racer) {
    const uint32_t slot = kMotionDataSlot + load(rdram, racer + racerIndex);
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

RaceMotionRotation decodeRaceMotionRotation(uint16_t w0, uint16_t w1) {
    return {static_cast<int16_t>(((w0 >> 8) << 4) + ((w1 & 1) != 0 ? 8 : 0)),
            static_cast<int16_t>(((w0 & 0xFF) << 4) + ((w1 & 2) != 0 ? 8 : 0)),
            static_cast<int16_t>(((w1 >> 8) << 4) + ((w1 & 4) != 0 ? 8 : 0))};
}

void loadRaceMotionJointRotations(uint8_t* rdram, uint32_t racer, uint32_t frame, uint32_t first, uint32_t end) {
    for (uint32_t joint = first; joint < end && joint < kJointCount; ++joint) {
        const uint32_t at = frame + race_motion_keyframe::rotations + race_motion_packed_rotation::size * joint;
        const RaceMotionRotation r = decodeRaceMotionRotation(load(rdram, at + race_motion_packed_rotation::b0b1),
                                                              load(rdram, at + race_motion_packed_rotation::b2b3));
        const uint32_t record = racer + modelParts + kRaceModelPartSize * joint;
        store(rdram, record + race_model_part::rotationX, r.x);
        store(rdram, record + race_model_part::rotationY, r.y);
        store(rdram, record + race_model_part::rotationZ, r.z);
    }
}

void loadRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + motionKeyframeHold, 1);
    store(rdram, racer + motionHoldTimer, 1);
    const uint32_t offset = load_as<uint32_t>(rdram, racer + motionNextKeyframe);
    loadRaceMotionJointRotations(rdram, racer, raceMotionDataBase(rdram, racer) + offset, kFirstPartialJoint,
                                 kJointCount);
    store(rdram, racer + motionNextKeyframe, offset + kRaceMotionFrameSize);
}

int32_t stepRaceMotionAnimationUntilEnd(uint8_t* rdram, uint32_t racer) {
    const int16_t hold = load(rdram, racer + motionHoldTimer);
    if (hold != 0) {
        store(rdram, racer + motionHoldTimer, static_cast<int16_t>(hold - 1));
        return 0;
    }
    const int16_t left = load(rdram, racer + motionKeyframesLeft);
    if (left == 1) {
        return 1;
    }
    store(rdram, racer + motionKeyframesLeft, static_cast<int16_t>(left - 1));
    loadRaceMotionAnimationFrame(rdram, racer);
    if (left - 1 == 1) {
        return 1;
    }
    store(rdram, racer + motionHoldTimer, static_cast<int16_t>(load(rdram, racer + motionHoldTimer) - 1));
    return 0;
}

// (): camera 0 shows racer 0 at the world origin, its motion 0 loaded.
PHC_STEP_FUNCTION(initRaceMotionAnimationDebugViewer) {
    PHC_CALL(setRaceCameraMode, 0, kViewerCameraMode);
    {
        const uint32_t racer = racePlayerRecord(0);
        store(rdram, racer + roll, 0);
        store(rdram, racer + positionX, 0);
        store(rdram, racer + positionY, 0);
        store(rdram, racer + positionZ, 0);
        store(rdram, racer + motionNumber, 0);
        store(rdram, racer + groundLift, kViewerGroundLift);
        store(rdram, racer + groundClearance, 0);  // the ground clearance, not rideHeight
        store(rdram, racer + mode, 0);
        store(rdram, racer + racerIndex, 0);
        store(rdram, racer + heading, 0);
        store(rdram, racer + pitch, 0);
        initRaceMotionModelParts(rdram, racer);
    }
    PHC_END;
}

PHC_PLAIN_FUNCTION(loadRaceMotionJointAnimationFrame)
PHC_PLAIN_FUNCTION(stepRaceMotionAnimationUntilEnd)

}  // namespace game
