// The character select's rules every phase and widget shares: the stored
// positions and roster indices as the tables may index them, the position to
// roster index lookup and the skip over taken positions.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"

namespace game {

using phc::guest::load_s8;
using phc::guest::load_u8;

// Turns the stored bytes into values the rest of the screen can index with, and settles which
// position a cursor may stand on. Positions and roster indices share the range 0..5, so both go
// through the clamp below when they are read: -3 becomes 0 and 9 becomes 5. The functions only
// read guest memory; their callers store the results.
int32_t clampCharacterSelectPosition(int32_t value) {
    if (value < 0) {
        return 0;
    }
    return value > kCharacterSelectHighestPosition ? kCharacterSelectHighestPosition : value;
}

int32_t characterSelectCursor(const uint8_t* rdram, uint32_t player) {
    return clampCharacterSelectPosition(
        load(rdram, characterSelectState + character_select::cursorPositions.at(player)));
}

uint8_t characterSelectRosterIndex(const uint8_t* rdram, uint32_t player) {
    return static_cast<uint8_t>(clampCharacterSelectPosition(load(rdram, racePlayerRecord(player) + kRosterIndex)));
}

// Limited to the number of player records, because callers use it to bound loops over four-element
// fields.
uint32_t characterSelectPlayers(const uint8_t* rdram) {
    const uint8_t count = load(rdram, raceSession + race_session::playerCount);
    return count > kRacePlayerCount ? kRacePlayerCount : count;
}

uint8_t characterSelectRosterAt(const uint8_t* rdram, int32_t position) {
    const int32_t p = clampCharacterSelectPosition(position);
    if (const uint32_t table = screenDataAddress(ScreenData::characterSelectRosterOrder); table != 0) {
        return static_cast<uint8_t>(load(rdram, TableCell<uint16_t>{table}.at(static_cast<uint32_t>(p))));
    }
    // Used without a table: position 0 is the extra character and position 3 gives roster index 2.
    return p == 0 ? kExtraCharacterRosterIndex : static_cast<uint8_t>(p - 1);
}

int32_t skipTakenCharacterPositions(const std::array<int32_t, 4>& positions, uint32_t player, uint32_t players,
                                    int32_t oldPosition, int32_t newPosition, CharacterSelectStep direction,
                                    bool extraUnlocked) {
    const int32_t lowest = extraUnlocked ? 0 : 1;
    int32_t position = newPosition;
    // Each try moves one place on in the step's direction. Running past an end returns to the old
    // position: from 4, a step right onto a taken 5 goes to 6 and back to 4. If the old position
    // is taken as well, this could circle, so the tries are limited.
    for (int tries = 0; tries < 7; ++tries) {
        int32_t taken = 0;
        for (uint32_t k = 0; k < players && k < positions.size(); ++k) {
            if (k != player && positions[k] == position) {
                ++taken;
            }
        }
        if (position == 0 && !extraUnlocked) {
            ++taken;
        }
        if (taken == 0) {
            break;
        }
        position += direction == kStepLeft ? -1 : 1;
        if (position < lowest || position > kCharacterSelectHighestPosition) {
            position = oldPosition;
        }
    }
    return position;
}

}  // namespace game
