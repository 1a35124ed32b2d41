// The trick input reader, the racer's voices and its rumble. The stick of a
// human racer gives a direction code, and every direction sequence of its
// character advances each frame (the last to complete gives the code); a
// computer racer draws its code at random. A voice is one of eight kinds of
// character recording at the racer's position; the rumble plays the racer's
// pattern on its controller port one step a frame.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerServices.h"
#include "game/screens/pak/RumbleService.h"

namespace game {

namespace {

using namespace race_player;

// A lone axis counts from 30, but 26 is enough when both pass it together: (28, 27) reads as a
// diagonal, (28, 0) as no direction.
constexpr int8_t kStickFull = 30;
constexpr int8_t kStickDiagonal = 26;
constexpr uint32_t kSequenceSlots = 6;
constexpr uint32_t kCharacterCount = 6;
constexpr uint32_t kVoiceKinds = 8;
constexpr int16_t kVoiceVolume = 127;
constexpr int16_t kVoicePriority = 90;
constexpr int16_t kSecondVoiceMinimum = 96;  // the last sound argument of kind 3
constexpr uint32_t kRumbleSteps = 16;
constexpr int16_t kPattern2Steps = 6;

// The tests run without else, so a later match replaces an earlier one. The diagonals have to stay
// last: a stick at (30, 30) sets 1, then 3, and ends as 5.
int32_t stickDirection(const uint8_t* rdram, uint32_t racer) {
    const int8_t x = load(rdram, racer + stickX);
    const int8_t y = load(rdram, racer + stickY);
    int32_t c = 0;
    if (y >= kStickFull) {
        c = 1;
    }
    if (y <= -kStickFull) {
        c = 2;
    }
    if (x >= kStickFull) {
        c = 3;
    }
    if (x <= -kStickFull) {
        c = 4;
    }
    if (x >= kStickDiagonal && y >= kStickDiagonal) {
        c = 5;
    }
    if (x <= -kStickDiagonal && y >= kStickDiagonal) {
        c = 6;
    }
    if (x >= kStickDiagonal && y <= -kStickDiagonal) {
        c = 7;
    }
    if (x <= -kStickDiagonal && y <= -kStickDiagonal) {
        c = 8;
    }
    return c;
}

uint32_t rumblePatternTable(int8_t pattern) {
    switch (pattern) {
        case 1:
            return raceRumblePattern1;
        case 2:
            return raceRumblePattern2;
        case 3:
            return raceRumblePattern3;
        default:
            return raceRumblePatternDefault;
    }
}

}  // namespace

// Indexed by character id; the leading number bounds the loop in updateRacePlayerSurfaceCue, and
// each pair is a state slot and its table. The order in a row is a priority: in the second row
// slot 3 yields to every other sequence that completes in the same frame.
const std::array<RaceCharacterSequences, 6> kRaceCharacterSequences = {{
    {4, {{0, 0x800DE590}, {1, 0x800DE5A0}, {2, 0x800DE5AC}, {3, 0x800DE5B4}}},
    {6, {{3, 0x800DE5EC}, {0, 0x800DE5C0}, {1, 0x800DE5D0}, {2, 0x800DE5DC}, {4, 0x800DE5F4}, {5, 0x800DE5FC}}},
    {5, {{2, 0x800DE628}, {0, 0x800DE60C}, {1, 0x800DE61C}, {3, 0x800DE630}, {4, 0x800DE640}}},
    {4, {{0, 0x800DE684}, {1, 0x800DE698}, {2, 0x800DE6A0}, {3, 0x800DE6B0}}},
    {3, {{0, 0x800DE6C8}, {1, 0x800DE6EC}, {2, 0x800DE6F8}}},
    {4, {{0, 0x800DE708}, {1, 0x800DE718}, {2, 0x800DE724}, {3, 0x800DE768}}},
}};

// Indexed by voice kind. Tables with two recordings hold two 16-bit ids for each character, 24
// bytes for six; the others hold one. Kinds 2 and 3 share a table and differ only in the last
// sound argument.
const std::array<RaceVoiceTable, 8> kRaceVoiceTables = {{
    {0x800DE84C, true},
    {0x800DE864, true},
    {0x800DE87C, true},
    {0x800DE87C, true},
    {0x800DE894, false},
    {0x800DE8A0, false},
    {0x800DE8AC, false},
    {0x800DE8B8, false},
}};

// Walks a list of directions with a step index and a state: 0 waits for the direction of the
// current entry, 1 waits for it to change. The return is 0 until a matched entry carries a result.
int32_t advanceRaceSurfaceCueSequence(uint8_t* rdram, uint32_t table, uint32_t racer, int16_t slot) {
    if (slot < 0 || static_cast<uint32_t>(slot) >= kSequenceSlots) {
        return 0;
    }
    const Cell<int16_t> stateCell = racer + trickInputState.at(static_cast<uint32_t>(slot));
    const Cell<int16_t> stepCell = racer + trickInputStep.at(static_cast<uint32_t>(slot));
    const auto direction = static_cast<int32_t>((load(rdram, racer + heldButtons) >> 16) & 0xF);
    int16_t state = load(rdram, stateCell);
    const int16_t step = load(rdram, stepCell);
    const uint32_t entry = table + race_input_sequence_entry::size * static_cast<uint32_t>(static_cast<int32_t>(step));
    const int16_t mask = load(rdram, entry + race_input_sequence_entry::directionMask);
    if (state == 0) {
        // A direction other than the entry's sends the sequence back to its first entry, which is
        // tested only on the next call.
        if (direction != mask) {
            store(rdram, stepCell, 0);
            return 0;
        }
        const int16_t code = load(rdram, entry + race_input_sequence_entry::result);
        // The final entry leaves state and step alone, so its code comes back on each call while
        // the direction is held; the first different direction then resets the step.
        if (code != 0) {
            return code;
        }
        state = 1;
        store(rdram, stateCell, state);
    }
    if (state == 1) {
        // Holding the direction or letting go to neutral keeps the place. Another direction
        // advances the step but is compared with the new entry only on the next call, so it has to
        // last two calls.
        if (direction == mask || direction == 0) {
            return 0;
        }
        store(rdram, stateCell, 0);
        store(rdram, stepCell, static_cast<int16_t>(step + 1));
    }
    return 0;
}

// Clears all six slots, however many the character uses, so no half-entered sequence carries on.
void resetRacePlayerSurfaceCueState(uint8_t* rdram, uint32_t racer) {
    for (uint32_t k = 0; k < kSequenceSlots; ++k) {
        store(rdram, racer + trickInputState.at(k), 0);
        store(rdram, racer + trickInputStep.at(k), 0);
    }
}

int32_t updateRacePlayerSurfaceCue(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, racer + cpuControlled) != 0) {
        return randomNextMain(rdram) & load(rdram, racer + cpuTrickMask);
    }
    int32_t code = stickDirection(rdram, racer);
    const uint8_t character = load(rdram, racer + characterId);
    if (character < kCharacterCount) {
        const RaceCharacterSequences& list = kRaceCharacterSequences[character];
        // There is no early exit after a result: the remaining sequences still have to follow this
        // frame's direction.
        for (uint32_t k = 0; k < list.count; ++k) {
            const int32_t result =
                advanceRaceSurfaceCueSequence(rdram, list.sequences[k].table, racer, list.sequences[k].slot);
            if (result != 0) {
                code = result;
            }
        }
    }
    return code;
}

void enqueueRacePlayerVoiceSound(uint8_t* rdram, uint32_t racer, int16_t kind) {
    // The cast lets one comparison reject both ends, since a negative kind becomes 32768 or more.
    if (load(rdram, racer + isGhost) != 0 || static_cast<uint16_t>(kind) >= kVoiceKinds) {
        return;
    }
    const RaceVoiceTable& voice = kRaceVoiceTables[static_cast<uint32_t>(kind)];
    const uint32_t character = load(rdram, racer + characterId);
    uint32_t entry = voice.table;
    if (voice.twoRecordings) {
        // Character 2 starts 8 bytes in, and the random bit picks the id there or the one at 10.
        entry += 4 * character + 2 * (randomNextMain(rdram) & 1u);
    } else {
        entry += 2 * character;
    }
    enqueuePlayerPositionalSoundEffect(rdram, load_s16(rdram, entry), racer + positionX, kVoiceVolume, kVoicePriority,
                                       static_cast<int16_t>(load(rdram, racer + racerIndex)),
                                       kind == 3 ? kSecondVoiceMinimum : 0);
}

void updateRacePlayerRumble(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, racer + cpuControlled) != 0 || load(rdram, racer + isGhost) != 0) {
        return;
    }
    const int16_t frames = load(rdram, racer + rumbleFrames);
    // With the countdown at 0 the step returns to 0, so the next rumble begins at the head of its
    // pattern.
    if (frames == 0) {
        store(rdram, racer + rumbleStep, 0);
        return;
    }
    store(rdram, racer + rumbleFrames, static_cast<int16_t>(frames - 1));
    const int8_t pattern = load(rdram, racer + rumblePattern);
    int16_t step = load(rdram, racer + rumbleStep);
    // Pattern 2 repeats after six steps, the others after sixteen: the 6 stored after step 5
    // becomes 0 here.
    if (pattern == 2 && step > kPattern2Steps - 1) {
        step = 0;
    }
    const uint32_t index = static_cast<uint32_t>(static_cast<int32_t>(step)) & (kRumbleSteps - 1);
    if (load_u8(rdram, rumblePatternTable(pattern) + index) != 0) {
        requestRumbleMotorStart(rdram, load(rdram, racer + racerIndex));
    }
    store(rdram, racer + rumbleStep, static_cast<int16_t>((step + 1) & 0xF));
}

PHC_PLAIN_FUNCTION(updateRacePlayerSurfaceCue)
PHC_PLAIN_FUNCTION(advanceRaceSurfaceCueSequence)
PHC_PLAIN_FUNCTION(resetRacePlayerSurfaceCueState)
PHC_PLAIN_FUNCTION(enqueueRacePlayerVoiceSound)
PHC_PLAIN_FUNCTION(updateRacePlayerRumble)

}  // namespace game
