#pragma once
// What the riding and jumping modes share: the mode change, the angle wrap,
// the riding-direction flip and its finish-section rule, the speed-fan push
// and the movement by the velocity.

#include <algorithm>
#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/RacerModeState.h"

namespace game::racer_modes {

// The mode change and the state flags (setMode, flags, setFlags, clearFlags)
// are the racer's frame's too: game/race/racer/RacerModeState.h.
inline bool ridingBackward(const uint8_t* rdram, uint32_t racer) {
    return (flags(rdram, racer) & race_player_flag::ridingBackward) != 0;
}
inline bool computer(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, racer + race_player::cpuControlled) != 0;
}

// An angle difference taken modulo 4096 into -2047..2048.
inline int32_t wrapAngle(int32_t difference) {
    const int32_t d = difference & 0xFFF;
    return d > 2048 ? d - 4096 : d;
}

// The 16-bit sum the game stores into an s16 cell.
inline int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The current course's record.
inline uint32_t courseRecord(const uint8_t* rdram) {
    const int32_t course = load(rdram, raceSession + race_session::courseId);
    return raceCourseRecordTable + kRaceCourseRecordSize * static_cast<uint32_t>(course);
}

// The finish-section rule applies: the racer is in the course's finish
// section and has not finished.
inline bool inFinishSection(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, racer + race_player::surfaceHint) ==
               load(rdram, courseRecord(rdram) + course::race_course_info::finishSection) &&
           (flags(rdram, racer) & race_player_flag::finished) == 0;
}

// In the finish section: the racer should ride tail first exactly when the
// course's reference point lies more than a quarter turn off its heading.
inline bool finishSectionWantsFlip(const uint8_t* rdram, uint32_t racer) {
    const uint32_t record = courseRecord(rdram);
    const int32_t toPoint = calculateFixedAngleBetweenXZPoints(
        rdram, load(rdram, racer + race_player::positionX), load(rdram, racer + race_player::positionZ),
        load(rdram, record + course::race_course_info::referencePointX),
        load(rdram, record + course::race_course_info::referencePointZ));
    const int32_t q = (toPoint - load(rdram, racer + race_player::heading) + 1024) & 0xFFF;
    const bool backward = ridingBackward(rdram, racer);
    return (q < 2048 && backward) || (q >= 2048 && !backward);
}

// A flip of the riding direction: ridingBackward toggles and a turn-around
// under way is reversed.
inline void flipRidingDirection(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::stateFlags, flags(rdram, racer) ^ race_player_flag::ridingBackward);
    store(rdram, racer + race_player::turnaroundFrames,
          static_cast<int8_t>(6 - load(rdram, racer + race_player::turnaroundFrames)));
}

// The slope push of a grounded frame: the speed fan's, else 0.
inline int32_t speedFanPush(const uint8_t* rdram, uint32_t racer) {
    if (load(rdram, racer + race_player::speedFanTimer) == 0) {
        return 0;
    }
    return load(rdram, racer + race_player::speedFanReverse) != 0 ? 0x8000 : -0x8000;
}

// The velocity added to the position, each axis wrapping.
inline void moveByVelocity(uint8_t* rdram, uint32_t racer) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const Cell<int32_t> position = racer + race_player::position.at(axis);
        store(rdram, position,
              arith::wrapAdd(load(rdram, position), load(rdram, racer + race_player::velocity.at(axis))));
    }
}

// `cell` less `amount`, wrapping.
inline void subtractFrom(uint8_t* rdram, uint32_t cell, int32_t amount) {
    store_s32(rdram, cell, arith::wrapSub(load_s32(rdram, cell), amount));
}

// `value` moved toward `goal` by at most `limit`.
inline int32_t moveToward(int32_t value, int32_t goal, int32_t limit) {
    return value + std::clamp(goal - value, -limit, limit);
}

// The guest frame a mode opens around the course target query: its fifth to
// seventh arguments and the two cells the target point comes back in.
inline constexpr uint32_t kTargetFrame = 0x28;
inline constexpr Field<uint32_t> kTargetFifth{0x10};
inline constexpr Field<uint32_t> kTargetSixth{0x14};
inline constexpr Field<uint32_t> kTargetSeventh{0x18};
inline constexpr Field<int32_t> kTargetX{0x20};
inline constexpr Field<int32_t> kTargetZ{0x24};

}  // namespace game::racer_modes
