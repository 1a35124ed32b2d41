#pragma once
// The racer input step's frame of the race's input history: recorded from a
// racer's live input, or played into a racer in its place (a stored record, the
// race's own history, or the demo streams). The race flow's replays define
// them (game/race/flow/RaceInputHistory.cpp, layouts in
// game/race/flow/RaceReplay.h); they are declared here, on the racers' floor,
// as the input step calls them directly. Plain functions, game thread only.

#include <cstdint>

namespace game {

// One frame of a racer's input (a racer's record address) into the history,
// or out of the source its record names.
void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);

}  // namespace game
