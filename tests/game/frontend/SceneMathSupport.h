#pragma once
// The game's sine table written into guest memory for the 3-D menu tests, and
// the test's own reading of it and of the game's rounding: sine and cosine in
// 1.12 as the game defines them (the table entry shifted right by 3, exact
// at a quarter and three quarters of a turn) and the signed division by 4096
// truncating toward zero, written here from those rules alone.

#include <cmath>
#include <cstdint>
#include <numbers>

#include "game/kernel/FixedMath.h"
#include "tests/fixtures/GuestRdram.h"

namespace scene_math {

inline int16_t tableEntry(uint32_t index) {
    return static_cast<int16_t>(std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * index / 4096.0)));
}

inline void writeSineTable(phc::test::GuestRdram& memory) {
    for (uint32_t i = 0; i < 4096; ++i) {
        memory.set_u16(game::kSineTableAddress + 2 * i, static_cast<uint16_t>(tableEntry(i)));
    }
}

inline int32_t sine(int32_t angle) {
    const uint32_t index = static_cast<uint32_t>(angle) & 0xFFF;
    if (index == 1024)
        return 4096;
    if (index == 3072)
        return -4096;
    return tableEntry(index) >> 3;
}
inline int32_t cosine(int32_t angle) { return sine(angle + 1024); }

// Truncating toward zero, as C++ division does.
inline int64_t d(int64_t p) { return p / 4096; }

}  // namespace scene_math
