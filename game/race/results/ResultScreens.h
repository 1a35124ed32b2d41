#pragma once
// The phase chain the challenge result screens share: each screen is a table of
// phases (what a frame does, when the phase ends, what it does then, which
// phase follows and which draws it queues) over the screen's own fields, and
// every phase function runs its row. A phase that ends still queues its own
// draws in that frame; the next phase runs from the next frame on. Game thread
// only, from the kernel's callback pass.

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/frame/GuestCells.h"

namespace game {

enum class ResultPhaseKind : uint8_t {
    FadeIn,         // fade alpha + 16; above 255 it ends at 255
    Timed,          // the reveal step written (if any), the timer - 1; ends at 0
    Count,          // the tick and the prize rows paid into racer 0's money; ends when every row is 0
    ConfirmPayout,  // A on port 0: sound 24; with a record row on to its page, else bit 0x10 set
    ConfirmLast,    // A on port 0: sound 24, bit 0x10 set
    Idle,           // only the draws
};

inline constexpr int32_t kResultNoSound = -1;
inline constexpr int16_t kResultKeepTimer = -1;
inline constexpr int16_t kResultKeepStep = -1;

struct ResultPhase {
    uint32_t phase;  // N64 address of the phase function, for the reader
    ResultPhaseKind kind;
    int16_t revealStep;  // written every frame of a Timed phase; kResultKeepStep none
    int32_t exitSound;   // at the end; kResultNoSound none
    int16_t exitTimer;   // the timer at the end; kResultKeepTimer leaves it
    uint32_t next;       // N64 address of the next phase
    // The next phase where the branch holds: in a reveal the perfect flag set, in
    // the payout's confirm a record row 0..4 (== next where there is no branch).
    uint32_t nextBranch;
    uint8_t draws;  // index into the screen's draw sets
};

// The draws a phase queues, in this order, 0 ending a list early.
struct ResultDrawSet {
    uint32_t sprites[3];  // on overlaySpriteQueue
    uint32_t texts[3];    // on overlayTextQueue
};

// Made through its constructor: as an aggregate, brace elision would take a
// field of another type (or a plain offset) for a field's offset.
struct ResultScreen {
    Field<int16_t> fadeAlpha;  // the screen's fields in the task
    Field<int16_t> timer;
    Field<int16_t> revealStep;
    Field<int16_t> perfectFlag;
    Field<uint16_t> recordRow;
    std::span<const Field<int16_t>> prizes;  // the prize rows in the order they are paid
    int16_t countEndTimer;                   // the timer when the count ends; kResultKeepTimer leaves it
    std::span<const ResultPhase> phases;
    std::span<const ResultDrawSet> drawSets;

    constexpr ResultScreen(Field<int16_t> fadeAlphaField, Field<int16_t> timerField, Field<int16_t> revealStepField,
                           Field<int16_t> perfectFlagField, Field<uint16_t> recordRowField,
                           std::span<const Field<int16_t>> prizeFields, int16_t countEnd,
                           std::span<const ResultPhase> phaseList, std::span<const ResultDrawSet> drawSetList)
        : fadeAlpha(fadeAlphaField),
          timer(timerField),
          revealStep(revealStepField),
          perfectFlag(perfectFlagField),
          recordRow(recordRowField),
          prizes(prizeFields),
          countEndTimer(countEnd),
          phases(phaseList),
          drawSets(drawSetList) {}
};

// A halfword field of a result screen's task: read signed, stored from the
// value's low 16 bits.
inline int16_t resultField(const uint8_t* rdram, uint32_t task, Field<int16_t> field) {
    return load(rdram, task + field);
}
inline void setResultField(uint8_t* rdram, uint32_t task, Field<int16_t> field, int32_t value) {
    store(rdram, task + field, static_cast<int16_t>(value));
}

// One frame of phase `index` of the screen.
void runResultPhase(uint8_t* rdram, uint32_t task, const ResultScreen& screen, size_t index);

}  // namespace game
