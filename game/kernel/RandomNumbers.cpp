// The three random cursors over randomTable.

#include "game/kernel/RandomNumbers.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

namespace {
// Each draw steps a cursor held in guest memory, wraps it to 0-255 and returns the table byte it
// lands on, so a sequence is fully repeatable from the cursors and, for the main one,
// gameFrameCounter.
uint8_t tableEntry(const uint8_t* rdram, uint32_t cursor) { return phc::guest::load(rdram, randomTable.at(cursor)); }
}  // namespace

uint8_t randomNextMain(uint8_t* rdram) {
    uint32_t cursor = phc::guest::load(rdram, mainRandomCursor) + 1u;
    if (phc::guest::load(rdram, gameFrameCounter) == 0) {
        cursor += 1;
    }
    // Wrapping after both steps keeps the index inside the table: from 254 with the frame counter
    // at 0, 256 becomes 0 and entry 255 is skipped.
    cursor &= 0xFF;
    phc::guest::store(rdram, mainRandomCursor, static_cast<uint16_t>(cursor));
    return tableEntry(rdram, cursor);
}

uint8_t randomNextSecondary(uint8_t* rdram) {
    const uint32_t cursor = (phc::guest::load(rdram, secondaryRandomCursor) + 1u) & 0xFF;
    phc::guest::store(rdram, secondaryRandomCursor, static_cast<uint16_t>(cursor));
    return tableEntry(rdram, cursor);
}

uint8_t randomNextObject(uint8_t* rdram, uint32_t record) {
    const uint32_t address = record + kRecordRandomCursorOffset;
    // The narrowing to eight bits wraps 255 to 0, so no mask is needed.
    const uint8_t cursor = static_cast<uint8_t>(phc::guest::load_u8(rdram, address) + 1);
    phc::guest::store_u8(rdram, address, cursor);
    return tableEntry(rdram, cursor);
}

// Clears the frame counter too, since randomNextMain depends on it: while it stays 0, the first
// main draw returns entry 2, the first secondary draw entry 1. Cursors inside records keep their
// positions.
void resetGameplayRng(uint8_t* rdram) {
    phc::guest::store(rdram, gameFrameCounter, 0);
    phc::guest::store(rdram, mainRandomCursor, 0);
    resetSecondaryRng(rdram);
}

void resetSecondaryRng(uint8_t* rdram) { phc::guest::store(rdram, secondaryRandomCursor, 0); }

PHC_PLAIN_FUNCTION(randomNextMain)
PHC_PLAIN_FUNCTION(randomNextSecondary)
PHC_PLAIN_FUNCTION(randomNextObject)
PHC_PLAIN_FUNCTION(resetGameplayRng)
PHC_PLAIN_FUNCTION(resetSecondaryRng)

}  // namespace game
