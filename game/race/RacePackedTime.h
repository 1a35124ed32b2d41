#pragma once
// The race time as the game keeps it in guest memory, `RacePackedTime`: the
// race's clocks and the HUD write it, the save image keeps its records in it
// and the front end's new-game defaults fill them, so it stands on a floor all
// of them reach.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// RacePackedTime: four bytes in the console's byte order, at any address (the
// save image keeps them at offsets of 2 mod 4): s8 minutes 0..99, s8 seconds
// 0..59, s16 fraction 0..25600 (25600 a second; its high byte the hundredths).
// Whole copies move it as one 32-bit word.
struct RacePackedTime {
    int8_t minutes = 0;
    int8_t seconds = 0;
    int16_t fraction = 0;

    bool operator==(const RacePackedTime&) const = default;
    constexpr uint32_t word() const {
        return (uint32_t{static_cast<uint8_t>(minutes)} << 24) | (uint32_t{static_cast<uint8_t>(seconds)} << 16) |
               static_cast<uint16_t>(fraction);
    }
    static constexpr RacePackedTime fromWord(uint32_t word) {
        return {static_cast<int8_t>(word >> 24), static_cast<int8_t>(word >> 16), static_cast<int16_t>(word)};
    }
    // The hundredths as the game reads them: the fraction's high byte, signed.
    constexpr int32_t hundredths() const { return fraction >> 8; }
};
static_assert(sizeof(RacePackedTime) == 4);

namespace race_packed_time {
inline constexpr Field<int8_t> minutes{0};    // s8
inline constexpr Field<int8_t> seconds{1};    // s8
inline constexpr Field<int16_t> fraction{2};  // s16, its high byte the hundredths
// The fraction's high byte alone, as the record screens read the hundredths.
inline constexpr Field<int8_t> hundredths{2};  // s8, one with fraction
inline constexpr uint32_t size = 4;
// One race frame, one second and the count-up's pin.
inline constexpr int32_t kFrameUnits = 856;
inline constexpr int32_t kSecondUnits = 25600;
inline constexpr RacePackedTime kLongest = {99, 59, 0x6300};
}  // namespace race_packed_time

}  // namespace game
