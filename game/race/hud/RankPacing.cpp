// The computer racers' rank pacing: each race frame, before the racers move,
// every computer racer gets a pacing class (by the human count and, with one
// player, from the game's class table by the player's place), a tracked racer,
// and a pacing state the racer update turns into more or less speed.

#include <utility>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelArith.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceHudMemoryMap.h"

namespace game {

namespace {
// Sets how each computer racer paces itself, in two passes over the racer records. The first pass
// gives out pacing classes and the racer to track, by a rule that depends on the number of humans;
// the second turns each computer racer's class into the pace mode stored in its record. The order
// matters because the second pass reads the class and rival the first has just written. Places run
// from 0 for the leader to 3 for the last.
constexpr int32_t kFarApart = 0x3800000;
constexpr uint8_t kUnpacedCharacter = 5;
constexpr uint32_t kClassRowSize = 4;
constexpr int8_t kLastPlace = 3;

enum PacingClass : int8_t { kNoPacing = 0, kPaceAgainstRival = 1, kHoldBack = 2 };
enum PacingState : int8_t { kNormal = 0, kRivalFarAhead = 1, kRivalFarBehind = 2, kHeldBack = 3 };

uint32_t record(uint32_t racer) { return racePlayerRecord(racer); }
int8_t place(const uint8_t* rdram, uint32_t racer) { return load(rdram, record(racer) + race_player::rank); }
bool computer(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, record(racer) + race_player::cpuControlled) != 0;
}
void setClass(uint8_t* rdram, uint32_t racer, int8_t value) {
    store(rdram, record(racer) + race_player::pacingClass, static_cast<uint8_t>(value));
}
void setRival(uint8_t* rdram, uint32_t racer, uint32_t rival) {
    store(rdram, record(racer) + race_player::pacingRivalIndex, static_cast<uint8_t>(rival));
}

// Both limits count as far. The test is made on one axis at a time, so the near zone is a square
// around the racer, not a circle.
bool farApart(int32_t delta) { return delta >= kFarApart || delta <= -kFarApart; }
}  // namespace

void updateRacePlayerRankDisplay(uint8_t* rdram) {
    // In any other game mode the function leaves the classes, rivals and pace modes as they were.
    if (load(rdram, frontEndSession + front_end_session::gameMode) != 0) {
        return;
    }
    // Sorts racer indices by place, leader first. With racers 0 to 3 in places 2, 0, 3 and 1, the
    // order becomes 1, 3, 0, 2.
    uint32_t order[kRacePlayerCount] = {0, 1, 2, 3};
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = i + 1; j < kRacePlayerCount; ++j) {
            if (place(rdram, order[i]) > place(rdram, order[j])) {
                std::swap(order[i], order[j]);
            }
        }
    }
    const uint8_t humans = load(rdram, raceSession + race_session::playerCount);
    if (humans == 1) {
        const int8_t playerPlace = place(rdram, 0);
        // Keeps the table row within its four entries. For a place outside 0 to 3, the classes and
        // rivals of the previous frame stay in force.
        if (playerPlace >= 0 && playerPlace <= kLastPlace) {
            const uint32_t row =
                race_hud_data::rankPacingClassTable + kClassRowSize * static_cast<uint32_t>(playerPlace);
            uint32_t next = 0;
            // The column advances for computer racers only, so it is the racer's position among
            // them and not its place. With the player in place 1, the row starts at byte 4 and the
            // leading computer racer takes that byte.
            for (uint32_t racer : order) {
                if (computer(rdram, racer)) {
                    setRival(rdram, racer, 0);
                    setClass(rdram, racer, load_s8(rdram, row + next));
                    ++next;
                }
            }
        }
    } else if (humans == 2) {
        // Tracks the human further back; a tie goes to racer 1. Racers 2 and 3 are taken to be the
        // computer racers without a check.
        const uint32_t tracked = place(rdram, 1) >= place(rdram, 0) ? 1 : 0;
        setRival(rdram, 2, tracked);
        setRival(rdram, 3, tracked);
        const uint32_t ahead = place(rdram, 3) < place(rdram, 2) ? 3 : 2;
        const uint32_t behind = ahead == 3 ? 2 : 3;
        const bool trackedLast = place(rdram, tracked) == kLastPlace;
        // The tracked human's place decides which computer racer is held back. With humans in
        // places 0 and 3 and racers 2 and 3 in places 1 and 2, racer 1 is tracked and last, so
        // racer 2 holds back and racer 3 paces against racer 1.
        setClass(rdram, ahead, trackedLast ? kHoldBack : kPaceAgainstRival);
        setClass(rdram, behind, trackedLast ? kPaceAgainstRival : kHoldBack);
    } else if (humans == 3) {
        uint32_t tracked = 0;
        // Picks the human furthest back; the strict comparisons leave a tie with the lower index.
        if (place(rdram, 1) > place(rdram, tracked)) {
            tracked = 1;
        }
        if (place(rdram, 2) > place(rdram, tracked)) {
            tracked = 2;
        }
        setClass(rdram, 3, kPaceAgainstRival);
        setRival(rdram, 3, tracked);
    }

    for (uint32_t racer = 0; racer < kRacePlayerCount; ++racer) {
        if (!computer(rdram, racer)) {
            continue;
        }
        const uint32_t self = record(racer);
        // The old mode is loaded because a class outside the three known values matches no branch
        // below and keeps it.
        int8_t state = load(rdram, self + race_player::cpuPaceMode);
        const int8_t pacing = load(rdram, self + race_player::pacingClass);
        if (pacing == kNoPacing) {
            state = kNormal;
        } else if (pacing == kPaceAgainstRival) {
            state = kNormal;
            const auto rival =
                static_cast<uint32_t>(static_cast<uint8_t>(load(rdram, self + race_player::pacingRivalIndex)));
            const uint32_t other = record(rival);
            const int32_t dx =
                arith::wrapSub(load(rdram, other + race_player::positionX), load(rdram, self + race_player::positionX));
            const int32_t dz =
                arith::wrapSub(load(rdram, other + race_player::positionZ), load(rdram, self + race_player::positionZ));
            // Distance on either axis is enough, and height is not considered. Within the limit
            // the mode stays normal, whoever leads.
            if (farApart(dx) || farApart(dz)) {
                state = load(rdram, other + race_player::rank) < load(rdram, self + race_player::rank)
                            ? kRivalFarAhead
                            : kRivalFarBehind;
            }
        } else if (pacing == kHoldBack) {
            if (humans > 1) {
                state = kHeldBack;
            } else {
                // With one human, holding back applies only while the computer racer is not behind
                // the player: in place 1 it is held with the player in place 2, but runs normally
                // with the player in place 0.
                state = place(rdram, 0) < load(rdram, self + race_player::rank) ? kNormal : kHeldBack;
            }
        }
        // Comes last so that it overrides whatever the class produced; the class and rival stay
        // stored in the record.
        if (load(rdram, self + race_player::characterId) == kUnpacedCharacter) {
            state = kNormal;
        }
        store(rdram, self + race_player::cpuPaceMode, static_cast<uint8_t>(state));
    }
}

PHC_PLAIN_FUNCTION(updateRacePlayerRankDisplay)

}  // namespace game
