// Headings in the horizontal XZ plane from the ROM arctangent table, and the
// integer square root the game uses for distances.

#include "game/kernel/FixedMath.h"

#include "execution/guest/O32Args.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

// The table entry for the ratio n / d, 0 <= n <= d, d > 0 (index 0..640).
int32_t arctangent(const uint8_t* rdram, int64_t n, int64_t d) {
    const int64_t index = (n * 640) / d;
    return phc::guest::load(rdram, kArctangentTableAddress.at(static_cast<uint32_t>(index)));
}

}  // namespace

int16_t calculateFixedAngleFromDeltaXZ(const uint8_t* rdram, int32_t dx, int32_t dz) {
    if (dx == 0 && dz == 0) {
        return 0;
    }
    // The game negates dz and the negative components on 32 bits; for -2^31 that
    // wraps and has no meaningful angle. Working on 64 bits gives the same result
    // for every other value and keeps each ratio within the table for -2^31 too.
    const int64_t x = dx;
    const int64_t y = -static_cast<int64_t>(dz);
    int32_t phi;
    if (x >= 0 && y >= 0) {
        phi = x < y ? arctangent(rdram, x, y) : 1024 - arctangent(rdram, y, x);
    } else if (x >= 0) {
        const int64_t ay = -y;
        phi = ay < x ? 1024 + arctangent(rdram, ay, x) : 2048 - arctangent(rdram, x, ay);
    } else if (y < 0) {
        const int64_t ax = -x;
        const int64_t ay = -y;
        phi = ax < ay ? 2048 + arctangent(rdram, ax, ay) : 3072 - arctangent(rdram, ay, ax);
    } else {
        const int64_t ax = -x;
        phi = y < ax ? 3072 + arctangent(rdram, y, ax) : 4096 - arctangent(rdram, ax, y);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(-phi));
}

int16_t calculateFixedAngleBetweenXZPoints(const uint8_t* rdram, int32_t x1, int32_t z1, int32_t x2, int32_t z2) {
    return calculateFixedAngleFromDeltaXZ(rdram, arith::wrapAdd(x2, arith::wrapNegate(x1)),
                                          arith::wrapAdd(z2, arith::wrapNegate(z1)));
}

uint32_t integerSquareRoot64(uint64_t value) {
    // Digit by digit: one root bit per pair of operand bits, from bits 63..62 down.
    uint64_t remainder = 0;
    uint64_t root = 0;
    for (int step = 0; step < 32; ++step) {
        remainder = (remainder << 2) | (value >> 62);
        value <<= 2;
        root <<= 1;
        const uint64_t trial = (root << 1) | 1;
        if (remainder >= trial) {
            remainder -= trial;
            root |= 1;
        }
    }
    return static_cast<uint32_t>(root);
}

PHC_PLAIN_FUNCTION(calculateFixedAngleFromDeltaXZ)
PHC_PLAIN_FUNCTION(calculateFixedAngleBetweenXZPoints)
PHC_PLAIN_FUNCTION(integerSquareRoot64)

}  // namespace game
