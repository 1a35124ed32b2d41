/*
 * Gives tests a racer index and field offset in place of guest addresses: the accessors add the
 * two and go through memory_, the same memory that rdram() hands to the code being tested. The
 * constructor fills it, so the data is in place before a derived fixture's SetUp runs.
 */
#pragma once
// What the racer services' tests share: guest memory with the synthetic game
// data and trig tables, four racer records taking part in the race, and typed
// access to their fields.

#include <gtest/gtest.h>

#include <cstdint>

#include "game/race/RaceMemoryMap.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticGameData.h"

namespace phc::test {

inline constexpr int32_t kUnit = 0x10000;  // 1.0 in 16.16

class RacerServicesTest : public ::testing::Test {
protected:
    RacerServicesTest() {
        write_synthetic_game_data(memory_.rdram());
        write_synthetic_trig_tables(memory_.rdram());
        for (uint32_t k = 0; k < game::kRacePlayerCount; ++k) {
            // Written after the synthetic game data, so that nothing the data places there can
            // replace these marks.
            memory_.set_u8(racer(k) + game::race_player::isRacing, 1);
            memory_.set_u16(racer(k) + game::race_player::racerIndex, static_cast<uint16_t>(k));
        }
    }

    uint8_t* rdram() { return memory_.rdram(); }
    static uint32_t racer(uint32_t index) { return game::racePlayerRecord(index); }

    int32_t s32(uint32_t index, uint32_t field) const { return memory_.s32(racer(index) + field); }
    int16_t s16(uint32_t index, uint32_t field) const { return memory_.s16(racer(index) + field); }
    uint16_t u16(uint32_t index, uint32_t field) const { return memory_.u16(racer(index) + field); }
    void setS32(uint32_t index, uint32_t field, int32_t v) {
        // The cast to unsigned keeps the bit pattern, so s32 reads the same value back, negatives
        // included.
        memory_.set_u32(racer(index) + field, static_cast<uint32_t>(v));
    }
    void setS16(uint32_t index, uint32_t field, int16_t v) {
        memory_.set_u16(racer(index) + field, static_cast<uint16_t>(v));
    }
    void setU8(uint32_t index, uint32_t field, uint8_t v) { memory_.set_u8(racer(index) + field, v); }
    // Replaces the whole flag word; bits not given are cleared, so combine with flags() to keep
    // them.
    void setFlags(uint32_t index, uint32_t flags) {
        memory_.set_u32(racer(index) + game::race_player::stateFlags, flags);
    }
    uint32_t flags(uint32_t index) const { return memory_.u32(racer(index) + game::race_player::stateFlags); }

    // Three s32 at `address`.
    void setVector(uint32_t address, int32_t x, int32_t y, int32_t z) {
        memory_.set_u32(address, static_cast<uint32_t>(x));
        memory_.set_u32(address + 4, static_cast<uint32_t>(y));
        memory_.set_u32(address + 8, static_cast<uint32_t>(z));
    }

    GuestRdram memory_;
};

}  // namespace phc::test
