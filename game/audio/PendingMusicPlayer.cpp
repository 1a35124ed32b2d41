// TEMPORARY until the music player lands: its calls as no-ops.
#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"

// Gives every music player call an empty body: MusInitialize ends at once, and each call that
// returns a value answers 0, which the callers here take as "no handle".
PHC_STEP_FUNCTION(MusInitialize) {
    PHC_BEGIN;
    PHC_END;
}
namespace game {
// With 0 loadMusicSequenceBank clears the song handle and answers 1, so its request stays posted.
int32_t MusStartSong(uint8_t*, uint32_t) { return 0; }
int32_t MusStartEffect2(uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void MusStop(uint8_t*, int32_t, int32_t) {}
// No channel counts as busy, so countActiveMusicSequences gives 0.
int32_t MusAsk(uint8_t*, int32_t) { return 0; }
int32_t MusHandleStop(uint8_t*, uint32_t, int32_t) { return 0; }
int32_t MusHandleAsk(uint8_t*, uint32_t) { return 0; }
int32_t MusHandleSetVolume(uint8_t*, uint32_t, int32_t) { return 0; }
int32_t MusHandleSetFreqOffset(uint8_t*, uint32_t, float) { return 0; }
void MusSetMasterVolume(uint8_t*, int32_t, int32_t) {}
}  // namespace game
PHC_PLAIN_FUNCTION(MusStartSong)
PHC_PLAIN_FUNCTION(MusStartEffect2)
PHC_PLAIN_FUNCTION(MusStop)
PHC_PLAIN_FUNCTION(MusAsk)
PHC_PLAIN_FUNCTION(MusHandleStop)
PHC_PLAIN_FUNCTION(MusHandleAsk)
PHC_PLAIN_FUNCTION(MusHandleSetVolume)
PHC_PLAIN_FUNCTION(MusHandleSetFreqOffset)
PHC_PLAIN_FUNCTION(MusSetMasterVolume)
