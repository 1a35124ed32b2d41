#pragma once
// Points and landing feedback on a racer: adding points, scoring a landed jump
// and the landing's rumble and sound. Plain functions; game thread only.

#include <cstdint>

#include "game/race/course/CourseRacerContacts.h"

namespace game {

// The jump point tables of the game data (u16 points): by trick count, by
// trick kind alone, and by trick kind with a count.
inline constexpr uint32_t raceJumpCountScoreTable = 0x800DE8D0;
inline constexpr uint32_t raceJumpKindScoreTable = 0x800DE8F0;
inline constexpr uint32_t raceJumpKindWithCountScoreTable = 0x800DE904;

// Adding points to a racer (addRacePlayerScore) is declared with the contact
// services the course objects call: game/race/course/CourseRacerContacts.h.
// Scores the jump that just ended: points, popup and sound, and in trick
// attack the trick points, combo and the bonus for every trick count.
void updateRacePlayerVoiceSounds(uint8_t* rdram, uint32_t racer);
// The landing: rumble for 1 or 2 frames and the landing sound by the fall.
void updateRacePlayerLoopingSound(uint8_t* rdram, uint32_t racer);

}  // namespace game
