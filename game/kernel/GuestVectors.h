#pragma once
// A vector of three s32 components in guest memory (a position, a step, a
// work vector of the transforms), set at once in the order x, y, z.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

inline void storeVector(uint8_t* rdram, VectorCell<int32_t> at, int32_t x, int32_t y, int32_t z) {
    store(rdram, at.x, x);
    store(rdram, at.y, y);
    store(rdram, at.z, z);
}

}  // namespace game
