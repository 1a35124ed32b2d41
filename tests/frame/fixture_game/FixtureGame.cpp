// A small call graph of game functions for the frame tests, using every
// transfer macro: a tail call, calls by name and through a guest pointer, a
// native routine, safepoints, a plain callee called both ways, a jump-table
// check and values kept across calls in the frame and in guest memory.

#include "game/frame/GameFunctions.h"

namespace game::fixture {

// Guest words the fixture writes its results to.
inline constexpr uint32_t kResults = 0x80100000u;

// The host form of the plain function, called directly by other game code.
int32_t addPair(int32_t a, int32_t b) { return a + b; }

}  // namespace game::fixture

using phc::guest::a0;
using phc::guest::a1;
using phc::guest::sp;
using phc::guest::v0;
using phc::guest::sign_extend32;
using game::fixture::kResults;

PHC_STEP_FUNCTION(relux_entrypoint) {
    PHC_BEGIN;
    ctx->r[sp] = sign_extend32(0x80322480u);
    PHC_TAIL_CALL(fixtureMain);
    PHC_END;
}

PHC_PLAIN_FUNCTION(fixtureAddPair) {
    ctx->r[v0] = sign_extend32(static_cast<uint32_t>(
        game::fixture::addPair(static_cast<int32_t>(ctx->r[a0]), static_cast<int32_t>(ctx->r[a1]))));
}

PHC_STEP_FUNCTION(fixtureCallback) {
    PHC_BEGIN;
    phc::guest::store_u32(rdram, kResults + 4, 0xCAFE);
    PHC_END;
}

// Counts a0 down to zero with a safepoint per round; the counter lives in the
// frame's scratch slot. a1 indexes a four-entry jump table first.
PHC_STEP_FUNCTION(fixtureCountdown) {
    PHC_BEGIN;
    PHC_CHECK_JUMP_TABLE(fixtureCountdown, ctx->r[a1], 4, 0x80001234u, 0x80005678u);
    frame.scratch[0] = ctx->r[a0];
    while (frame.scratch[0] != 0) {
        PHC_SAFEPOINT;
        frame.scratch[0] -= 1;
        phc::guest::store_u32(rdram, kResults + 0xC, phc::guest::load_u32(rdram, kResults + 0xC) + 1);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(static_5_800A28D8) {
    PHC_BEGIN;
    phc::guest::store_u32(rdram, kResults + 0x18, 1);
    PHC_END;
}

PHC_STEP_FUNCTION(fixtureMain) {
    PHC_BEGIN;
    ctx->r[a0] = 7;
    ctx->r[a1] = 5;
    PHC_CALL(fixtureAddPair);
    phc::guest::store_u32(rdram, kResults, static_cast<uint32_t>(ctx->r[v0]));

    frame.saved[0] = 40;
    PHC_CALL_POINTER(game::addr::fixtureCallback);
    phc::guest::store_u32(rdram, kResults + 8, static_cast<uint32_t>(frame.saved[0] + 2));

    ctx->r[a0] = 3;
    ctx->r[a1] = 0;
    PHC_CALL(fixtureCountdown);

    PHC_CALL_NATIVE(osGetThreadId);
    phc::guest::store_u32(rdram, kResults + 0x10, static_cast<uint32_t>(ctx->r[v0]));

    phc::guest::store_u32(rdram, kResults + 0x14,
                          static_cast<uint32_t>(game::fixture::addPair(3, 4)));
    PHC_TAIL_CALL(static_5_800A28D8);
    PHC_END;
}
