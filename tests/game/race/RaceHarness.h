#pragma once
// The race on the kernel harness: the kernel's, the race's and the racers'
// functions findable at their N64 addresses, the racers' game data written as
// the player's ROM would bring it (the mode table holding each mode handler's
// address, the rank bonus table, distinct tuning slots per character and board,
// the preview start table, a course record), a flat course at height 0 whose
// surface walk keeps any hint (surface type 0 and heading 2048 unless a test
// lays other ground), every racer's motion block and
// 14-part skeletons (tests/game/race/SyntheticRaceBodies.h), calls of race functions with the
// o32 stack checks, and a one-frame driver that updates the active racers in
// slot order as the race frame does.

#include <cstdint>
#include <initializer_list>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {

// The synthetic racer game data: what the tables hold.
struct SyntheticRaceData {
    int16_t finishSection = 100;  // slot 0 of every course record
    // Rank bonus targets by place.
    int32_t rankBonus[4] = {-0x100, 0, 0x100, 0x200};
};

// Tuning slot k of character c and of board b as the synthetic tables hold
// them (normal and demo tables differ): distinct for every slot.
int16_t synthetic_character_slot(bool demo, uint32_t character, uint32_t slot);
int16_t synthetic_board_slot(bool demo, uint32_t board, uint32_t slot);

void write_synthetic_race_data(uint8_t* rdram, const SyntheticRaceData& data = {});

class RaceHarness : public KernelHarness {
public:
    explicit RaceHarness(const SyntheticRaceData& data = {});

    // Calls game function `id` with a0..a3 and returns the registers it left;
    // fails the test when the stack pointer comes back moved.
    relux_context run(continuation::FunctionId id, std::initializer_list<uint32_t> args = {});

    // One race frame's racer step: updateRacePlayer for racers 0 up to the race
    // control block's racer count − 1.
    void frame();

    // Lays the flat course again with every surface of the given ground type
    // and heading (its origin stays at stored (-4000, 0, -8000)).
    void set_course_ground(int8_t type, int16_t heading);

    static constexpr uint32_t kStackPointer = 0x80300000;

private:
    int16_t finish_section_;
};

}  // namespace phc::test
