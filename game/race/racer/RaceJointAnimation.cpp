// The racer's skeleton from the character tables, and the two layers that pose
// parts of it: the upper body (parts 6-11) stepped or blended on its own, the
// lower body (parts 0-4 and the body translations) interpolated over the
// ride-height pose. Part 5 keeps its last full-body pose.

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"

namespace game {

namespace {

using namespace race_player;

// Set by the first cut of a part table, whichever racer it was for. Later cuts still happen but
// print nothing.
std::atomic<bool> partCountCutReported{false};

uint32_t jointPartRecord(uint32_t racer, uint32_t part) { return racer + modelParts + race_model_part::size * part; }

// Decodes keyframes 0 and 1 of `motion` into the work areas and poses `parts`.
void interpolateParts(uint8_t* rdram, uint32_t racer, int16_t motion, RaceMotionPartRange parts,
                      RaceMotionTranslations translations, int32_t weight, int32_t scale) {
    // The block base is looked up once here and the address serves both keyframes, so nothing that
    // could move the heap may come between this line and the end of the loop.
    const uint32_t record = raceMotionRecord(rdram, racer, motion);
    // The 2 skips the s16 keyframe count, so keyframe 0 is at record + 2 and keyframe 1 at record
    // + 62. The count itself is not read, so the motion must hold two keyframes. Both are decoded
    // before posing because the pose reads the two blocks together.
    for (uint32_t k = 0; k < 2; ++k) {
        decodeRaceMotionKeyframeToScratch(rdram, record + 2 + race_motion_keyframe::size * k, k, parts, translations);
    }
    poseRaceMotionPartsFromScratch(rdram, racer, parts, translations, weight, scale);
}

}  // namespace

void initRaceMotionModelParts(uint8_t* rdram, uint32_t racer) {
    const uint32_t character = load(rdram, racer + characterId);
    uint32_t count = load(rdram, raceModelPartCountTable.at(character));
    // More than 14 parts would run the records over modelPartCount and the
    // motion state after them.
    if (count > kRaceModelPartCount) {
        if (!partCountCutReported.exchange(true)) {
            std::fprintf(stderr, "[race] character %u has %u model parts; only the first %u are built\n", character,
                         count, kRaceModelPartCount);
        }
        count = kRaceModelPartCount;
    }
    // The clamped count is stored, so it agrees with the number of records built below. Records
    // from count up to 13 are left as they were.
    store(rdram, racer + modelPartCount, static_cast<int16_t>(count));
    const uint32_t parents = load(rdram, raceModelPartParentTable.at(character));
    const uint32_t mirrors = load(rdram, raceModelPartMirrorTable.at(character));
    for (uint32_t part = 0; part < count; ++part) {
        store(rdram, jointPartRecord(racer, part) + race_model_part::parentPart, load_u8(rdram, parents + part));
        store(rdram, jointPartRecord(racer, part) + race_model_part::mirrorPart, load_u8(rdram, mirrors + part));
    }
    const uint32_t offsets = load(rdram, raceModelPartOffsetTable.at(character));
    for (uint32_t part = 0; part < count; ++part) {
        const uint32_t record = jointPartRecord(racer, part);
        // Zero angles and the table's offsets make the rest pose. Motions write translations for
        // parts 0 and 1 only, so the offsets set here for the later parts stay in use under every
        // motion.
        store(rdram, record + race_model_part::rotationZ, 0);
        store(rdram, record + race_model_part::rotationY, 0);
        store(rdram, record + race_model_part::rotationX, 0);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // Table offsets are in quarter units and the shift by 14 makes them 16.16: an entry of
            // 4 becomes 65536, which is 1.0.
            store(rdram, record + race_model_part::translation.at(axis),
                  arith::shiftLeft32(load_s16(rdram, offsets + 6 * part + 2 * axis), 14));
        }
    }
}

// This shares the hold timer, keyframe counter and next offset with the full-body stepper. Running
// both on one racer in the same frame would advance the motion twice.
void stepRaceMotionLoopingJointAnimation(uint8_t* rdram, uint32_t racer) {
    stepRaceMotionLooping(rdram, racer, loadRaceMotionJointAnimationFrame);
}

int32_t stepRaceMotionJointAnimationUntilEnd(uint8_t* rdram, uint32_t racer) {
    return stepRaceMotionUntilEnd(rdram, racer, loadRaceMotionJointAnimationFrame);
}

// Part 0 is outside the range, so parts 12 and 13 need no fresh copy of its rotation here.
void blendRaceMotionJointAnimation(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight, int32_t scale) {
    interpolateParts(rdram, racer, motion, {kRaceMotionFirstUpperPart, kRaceMotionPosedPartCount},
                     RaceMotionTranslations::Skip, weight, scale);
}

void interpolateRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight,
                                              int32_t scale) {
    interpolateParts(rdram, racer, motion, {0, 5}, RaceMotionTranslations::Include, weight, scale);
    // This has to follow the pose: done earlier, it would give parts 12 and 13 the previous
    // rotation of part 0.
    copyRaceMotionRootRotation(rdram, racer);
}

PHC_PLAIN_FUNCTION(initRaceMotionModelParts)
PHC_PLAIN_FUNCTION(stepRaceMotionLoopingJointAnimation)
PHC_PLAIN_FUNCTION(stepRaceMotionJointAnimationUntilEnd)
PHC_PLAIN_FUNCTION(blendRaceMotionJointAnimation)
PHC_PLAIN_FUNCTION(interpolateRaceMotionJointAnimationFrame)

}  // namespace game
