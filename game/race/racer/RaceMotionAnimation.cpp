// Whole-body motions: choosing one, loading its keyframes, the looping step,
// the until-end rule every stepper shares and the pose between keyframes 0
// and 1. Every operation reads the motion block through its current base.

#include "game/race/racer/RaceMotionAnimation.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"

namespace game {

namespace {

using namespace race_player;

uint32_t partRecord(uint32_t racer, uint32_t part) { return racer + modelParts + race_model_part::size * part; }

// A full turn is 4096, so 64 gives 1024, a quarter turn, and 1032 with its extra bit set. The
// largest result is 255 * 16 + 8 = 4088, which fits an s16.
int16_t decodeAngle(uint8_t value, uint8_t extraBits, unsigned bit) {
    return static_cast<int16_t>(value * 16 + (((extraBits >> bit) & 1) != 0 ? 8 : 0));
}

int32_t decodeTranslation(const uint8_t* rdram, uint32_t at) { return arith::shiftLeft32(load_s16(rdram, at), 14); }

// The record of motion `motion`: its keyframe count, keyframe 0 after it.
uint32_t motionRecord(const uint8_t* rdram, uint32_t base, int16_t motion) {
    // The block opens with a table of u16 entries, one per motion, counted in halfwords from the
    // base: an entry of 48 puts the record at base + 96. The index is not checked, so it must name
    // a motion the block has.
    const uint32_t entry = load_u16(rdram, base + 2u * static_cast<uint32_t>(motion));
    return base + 2u * entry;
}

void addS16(uint8_t* rdram, uint32_t at, int32_t delta) {
    store_s16(rdram, at, static_cast<int16_t>(load_s16(rdram, at) + delta));
}

}  // namespace

// The handle stays valid while the block may move, so keep offsets in the racer's state and use
// the returned address only for the work at hand.
uint32_t raceMotionBlockBase(const uint8_t* rdram, uint32_t racer) {
    return getRelocatableHeapBlockBase(rdram,
                                       getAssetHandle(rdram, kRaceMotionAssetSlot + load(rdram, racer + racerIndex)));
}

void decodeRaceMotionRotation(uint8_t* rdram, uint32_t racer, uint32_t part, uint32_t packed) {
    const uint8_t extra = load(rdram, packed + race_motion_packed_rotation::b3);
    const uint32_t record = partRecord(racer, part);
    store(rdram, record + race_model_part::rotationX,
          decodeAngle(load(rdram, packed + race_motion_packed_rotation::b0), extra, 0));
    store(rdram, record + race_model_part::rotationY,
          decodeAngle(load(rdram, packed + race_motion_packed_rotation::b1), extra, 1));
    store(rdram, record + race_model_part::rotationZ,
          decodeAngle(load(rdram, packed + race_motion_packed_rotation::b2), extra, 2));
}

int16_t interpolateRaceMotionAngle(int32_t from, int32_t to, int32_t weight, int32_t scale) {
    // The mask brings the difference into 0-4095, and anything over half a turn then goes the
    // negative way. From 4000 to 100 gives 196, so weight 1 of scale 2 yields 4098, the same
    // direction as 2. From 100 to 4000 gives 3900, then -196, and yields 2.
    int32_t d = arith::wrapSub(to, from) & 4095;
    if (d > 2048) {
        d -= 4096;
    }
    return static_cast<int16_t>(arith::wrapAdd(from, arith::mipsDivide(arith::wrapMultiply(d, weight), scale)));
}

int32_t interpolateRaceMotionTranslation(int32_t from, int32_t to, int32_t weight, int32_t scale) {
    // Multiplying before dividing keeps the fraction but limits the weight: a difference of 100
    // units is 6553600, and its product stays within 32 signed bits only up to a weight of 327.
    return arith::wrapAdd(from, arith::mipsDivide(arith::wrapMultiply(arith::wrapSub(to, from), weight), scale));
}

void setRaceMotionAnimation(uint8_t* rdram, uint32_t racer, int16_t motion) {
    const uint32_t base = raceMotionBlockBase(rdram, racer);
    const uint32_t record = motionRecord(rdram, base, motion);
    const int16_t count = load_s16(rdram, record);
    store(rdram, racer + motionKeyframeCount, count);
    // One more than the count, because the steppers subtract 1 before they load. With 3 keyframes
    // the counter starts at 4 and reads 3, 2 and 1 as keyframes 0, 1 and 2 are loaded.
    store(rdram, racer + motionKeyframesLeft, static_cast<int16_t>(count + 1));
    store(rdram, racer + motionFirstKeyframe, record + 2 - base);
    store(rdram, racer + motionNextKeyframe, record + 2 - base);
    // A timer left over from the previous motion would delay the first keyframe of this one.
    store(rdram, racer + motionHoldTimer, 0);
    store(rdram, racer + motionNumber, motion);
}

void loadRaceMotionAnimationFrame(uint8_t* rdram, uint32_t racer) {
    const uint32_t base = raceMotionBlockBase(rdram, racer);
    store(rdram, racer + motionKeyframeHold, 1);
    // The loader must leave the timer above 0, since the steppers subtract 1 right after it. From
    // 0 it would become -1, which still counts as holding, and the pose would freeze for thousands
    // of frames.
    store(rdram, racer + motionHoldTimer, load(rdram, racer + motionKeyframeHold));
    const uint32_t next = load_as<uint32_t>(rdram, racer + motionNextKeyframe);
    const uint32_t keyframe = base + next;
    for (uint32_t part = 0; part < 2; ++part) {
        const uint32_t record = partRecord(racer, part);
        const uint32_t at = keyframe + race_motion_keyframe::translations + 6 * part;
        store(rdram, record + race_model_part::translationX, decodeTranslation(rdram, at));
        store(rdram, record + race_model_part::translationY, decodeTranslation(rdram, at + 2));
        store(rdram, record + race_model_part::translationZ, decodeTranslation(rdram, at + 4));
    }
    for (uint32_t part = 0; part < kRaceMotionPosedPartCount; ++part) {
        decodeRaceMotionRotation(rdram, racer, part,
                                 keyframe + race_motion_keyframe::rotations + race_motion_packed_rotation::size * part);
    }
    // The offset moves on 60 bytes with no test for the last keyframe. The steppers keep it in
    // range, through motionKeyframesLeft, by rewinding or by not calling the loader.
    store(rdram, racer + motionNextKeyframe, next + race_motion_keyframe::size);
    copyRaceMotionRootRotation(rdram, racer);
}

void stepRaceMotionLooping(uint8_t* rdram, uint32_t racer, RaceMotionLoader loadMotion) {
    if (load(rdram, racer + motionHoldTimer) != 0) {
        addS16(rdram, racer + motionHoldTimer, -1);
        return;
    }
    addS16(rdram, racer + motionKeyframesLeft, -1);
    // With 3 keyframes the fourth load finds the counter at 0, sets it back to 3 and rewinds to
    // keyframe 0. That is the state after the very first load, so every round has the same length.
    if (load(rdram, racer + motionKeyframesLeft) <= 0) {
        store(rdram, racer + motionKeyframesLeft, load(rdram, racer + motionKeyframeCount));
        store(rdram, racer + motionNextKeyframe, load_as<uint32_t>(rdram, racer + motionFirstKeyframe));
    }
    loadMotion(rdram, racer);
    // The loading frame counts as the first frame of the hold: a hold of 3 shows the keyframe on
    // this frame and two more, and a hold of 1 loads again at the next step.
    addS16(rdram, racer + motionHoldTimer, -1);
}

int32_t stepRaceMotionUntilEnd(uint8_t* rdram, uint32_t racer, RaceMotionLoader loadMotion) {
    if (load(rdram, racer + motionHoldTimer) != 0) {
        addS16(rdram, racer + motionHoldTimer, -1);
        return 0;
    }
    // At 1 the last keyframe is already posed, so nothing is loaded and the offset never passes
    // the end. A motion with no keyframes starts at 1 and ends here at once.
    if (load(rdram, racer + motionKeyframesLeft) == 1) {
        return 1;
    }
    addS16(rdram, racer + motionKeyframesLeft, -1);
    loadMotion(rdram, racer);
    // The end is reported on the frame that loads the last keyframe, before its hold is counted.
    // With a hold of 1 the next call therefore only runs down the timer and returns 0, and later
    // calls return 1 again, so callers should act on the first 1.
    if (load(rdram, racer + motionKeyframesLeft) == 1) {
        return 1;
    }
    addS16(rdram, racer + motionHoldTimer, -1);
    return 0;
}

void stepRaceMotionLoopingAnimation(uint8_t* rdram, uint32_t racer) {
    stepRaceMotionLooping(rdram, racer, loadRaceMotionAnimationFrame);
}

uint32_t raceMotionRecord(const uint8_t* rdram, uint32_t racer, int16_t motion) {
    return motionRecord(rdram, raceMotionBlockBase(rdram, racer), motion);
}

// Only block 0 or 1 fits: two translation blocks of 24 bytes end exactly where the angle area
// begins. Slots are placed by part number, and those outside the range keep values from earlier
// calls.
void decodeRaceMotionKeyframeToScratch(uint8_t* rdram, uint32_t keyframe, uint32_t block, RaceMotionPartRange parts,
                                       RaceMotionTranslations translations) {
    if (translations == RaceMotionTranslations::Include) {
        for (uint32_t i = 0; i < 6; ++i) {
            store_s32(rdram, raceMotionTranslationScratch + kRaceMotionTranslationBlockSize * block + 4 * i,
                      decodeTranslation(rdram, keyframe + race_motion_keyframe::translations + 2 * i));
        }
    }
    const uint32_t angles = raceMotionRotationScratch + kRaceMotionRotationBlockSize * block;
    for (uint32_t part = parts.first; part < parts.end; ++part) {
        const uint32_t packed = keyframe + race_motion_keyframe::rotations + 4 * part;
        const uint8_t extra = load_u8(rdram, packed + 3);
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // The axis picks both the angle byte and its half-step bit, so X, Y and Z use bits 0,
            // 1 and 2 of the fourth byte.
            store_s32(rdram, angles + 12 * part + 4 * axis, decodeAngle(load_u8(rdram, packed + axis), extra, axis));
        }
    }
}

// Both blocks must have been decoded with at least this range and, for Include, with translations,
// or stale values from another racer would be blended in. Records outside the range are not
// touched.
void poseRaceMotionPartsFromScratch(uint8_t* rdram, uint32_t racer, RaceMotionPartRange parts,
                                    RaceMotionTranslations translations, int32_t weight, int32_t scale) {
    for (uint32_t part = parts.first; part < parts.end; ++part) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const uint32_t slot = raceMotionRotationScratch + 12 * part + 4 * axis;
            store(rdram, partRecord(racer, part) + race_model_part::rotation.at(axis),
                  interpolateRaceMotionAngle(load_s32(rdram, slot), load(rdram, slot + kRaceMotionRotationBlockSize),
                                             weight, scale));
        }
    }
    if (translations == RaceMotionTranslations::Include) {
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t slot = raceMotionTranslationScratch + 4 * i;
            // The six values run X, Y, Z of part 0, then of part 1, so i = 4 is the Y of part 1.
            store(rdram, partRecord(racer, i / 3) + race_model_part::translation.at(i % 3),
                  interpolateRaceMotionTranslation(load_s32(rdram, slot),
                                                   load(rdram, slot + kRaceMotionTranslationBlockSize), weight, scale));
        }
    }
}

// Keyframes hold no rotation for parts 12 and 13, so they follow part 0. The 6 bytes are the
// adjacent X, Y and Z angles. Call this after every change to part 0's rotation.
void copyRaceMotionRootRotation(uint8_t* rdram, uint32_t racer) {
    for (uint32_t part : {12u, 13u}) {
        copy_guest(rdram, partRecord(racer, part) + race_model_part::rotationX,
                   partRecord(racer, 0) + race_model_part::rotationX, 6);
    }
}

void interpolateRaceMotionAnimationFrame(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t weight,
                                         int32_t scale) {
    const uint32_t record = raceMotionRecord(rdram, racer, motion);
    const RaceMotionPartRange body{0, kRaceMotionPosedPartCount};
    for (uint32_t k = 0; k < 2; ++k) {
        decodeRaceMotionKeyframeToScratch(rdram, record + 2 + race_motion_keyframe::size * k, k, body,
                                          RaceMotionTranslations::Include);
    }
    // Weight 0 gives keyframe 0 and weight equal to scale gives keyframe 1, with angles possibly a
    // full turn away from the decoded value.
    poseRaceMotionPartsFromScratch(rdram, racer, body, RaceMotionTranslations::Include, weight, scale);
    copyRaceMotionRootRotation(rdram, racer);
}

PHC_PLAIN_FUNCTION(setRaceMotionAnimation)
PHC_PLAIN_FUNCTION(loadRaceMotionAnimationFrame)
PHC_PLAIN_FUNCTION(stepRaceMotionLoopingAnimation)
PHC_PLAIN_FUNCTION(interpolateRaceMotionAnimationFrame)

}  // namespace game
