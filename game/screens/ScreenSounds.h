#pragma once
// The sound manager's requests the screens make. game/audio/SoundManager.h
// cannot be included beside game/frontend/ScreenFlow.h (both memory maps
// define the race records' cells), so the screens declare the three requests
// here, exactly as the sound manager defines them.

#include <cstdint>

namespace game {

int32_t enqueueSoundEffect(uint8_t* rdram, int32_t effect, int32_t priority);
void requestMusicSequenceBank(uint8_t* rdram, int32_t bank);
void requestMusicSequenceStop(uint8_t* rdram, int32_t fadeFrames);

}  // namespace game
