// The music stop request, minimal until the sound manager's music requests
// replace it (and its line moves to game/audio/Functions.def): no music plays
// yet, so there is nothing to stop.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/screens/FunctionIds.h"

namespace game {
void requestMusicSequenceStop(uint8_t*, int32_t) {}
}  // namespace game

PHC_PLAIN_FUNCTION(requestMusicSequenceStop)
