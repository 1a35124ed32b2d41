#pragma once
// The score pop-ups a racer's points raise: the HUD defines and draws them
// (game/race/hud/RacePopups.cpp); they are declared here, on the racers'
// floor, as the scoring and the post-update call them directly. Plain
// functions, game thread only.

#include <cstdint>

namespace game {

// Each creates a task of kind 0 at priority 100 and stores the two values (the
// points, and the racer index or the bonus flag), or does nothing when the
// pool is full.
void spawnRaceUiScorePopup(uint8_t* rdram, int32_t points, int16_t racerIndex);
void spawnRaceUiTrickScorePopup(uint8_t* rdram, int32_t points, int16_t bonus);

}  // namespace game
