#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

namespace game {

// The input history: records the racer's raw input of this frame, or writes
// heldButtons, stickX and stickY of the racer from it.
void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
// The racer's projected position, refreshed at the end of its surface contact.
void updateRacePlayerProjectedPosition(uint8_t* rdram, uint32_t racer);
// Poses the racer's joints from `motion` at `position` with `weight`.
void interpolateRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer, int32_t motion, int32_t position,
                                              int32_t weight);
// The race HUD's score popups: points for a racer, and the trick-attack
// popup (bonus 1 for the jump that completes every trick count).
void spawnRaceUiScorePopup(uint8_t* rdram, int32_t points, int32_t racerIndex);
void spawnRaceUiTrickScorePopup(uint8_t* rdram, int32_t points, int32_t bonus);

}  // namespace game
