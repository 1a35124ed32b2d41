// A small call graph of game functions for the frame tests, using every
// transfer macro: a tail call, calls by name with arguments and through a guest
// pointer, a native routine, safepoints, a plain callee called both ways, a
// jump-table check and values kept across calls in the function's state (one of
// them large enough to reach a scratch word) and in guest memory.

#include "game/fixture/FunctionIds.h"
#include "game/frame/GameFunctions.h"

namespace game {

// The host form of the plain function, called directly by other game code.
int32_t fixtureAddPair(int32_t a, int32_t b) { return a + b; }

namespace {

// Guest words the fixture writes its results to.
constexpr uint32_t kResults = 0x80100000u;

using phc::guest::sign_extend32;

// What fixtureMain keeps across its calls.
struct FixtureMain {
    uint32_t kept;
};

// What the countdown keeps: its arguments, the rounds done, the results
// address and the rounds left; 40 bytes, so the last word lives in the frame's
// scratch slot.
struct Countdown {
    uint64_t start;
    uint64_t tableIndex;
    uint64_t roundsDone;
    uint64_t results;
    uint64_t left;
};

}  // namespace

PHC_STEP_FUNCTION(relux_entrypoint) {
    ctx->r[sp] = sign_extend32(0x80322480u);
    PHC_TAIL_CALL(fixtureMain);
    PHC_END;
}

PHC_PLAIN_FUNCTION(fixtureAddPair)

PHC_STEP_FUNCTION(fixtureCallback) {
    phc::guest::store_u32(rdram, kResults + 4, 0xCAFE);
    PHC_END;
}

// Counts a0 down to zero with a safepoint per round. a1 indexes a four-entry
// jump table first.
PHC_STEP_FUNCTION(fixtureCountdown, Countdown) {
    PHC_CHECK_JUMP_TABLE(fixtureCountdown, ctx->r[phc::guest::a1], 4, 0x80001234u, 0x80005678u);
    self.start = arg(ctx, 0);
    self.tableIndex = arg(ctx, 1);
    self.results = kResults + 0xC;
    self.left = self.start;
    while (self.left != 0) {
        PHC_SAFEPOINT;
        self.left -= 1;
        self.roundsDone += 1;
        phc::guest::store_u32(rdram, static_cast<uint32_t>(self.results),
                              phc::guest::load_u32(rdram, static_cast<uint32_t>(self.results)) + 1);
    }
    PHC_END;
}

PHC_STEP_FUNCTION(static_5_800A28D8) {
    phc::guest::store_u32(rdram, kResults + 0x18, 1);
    PHC_END;
}

PHC_STEP_FUNCTION(fixtureMain, FixtureMain) {
    PHC_CALL(fixtureAddPair, 7, 5);
    phc::guest::store_u32(rdram, kResults, result(ctx));

    self.kept = 40;
    PHC_CALL_POINTER(game::addr::fixtureCallback);
    phc::guest::store_u32(rdram, kResults + 8, self.kept + 2);

    PHC_CALL(fixtureCountdown, 3, 0);

    PHC_CALL_NATIVE(osGetThreadId);
    phc::guest::store_u32(rdram, kResults + 0x10, result(ctx));

    phc::guest::store_u32(rdram, kResults + 0x14, static_cast<uint32_t>(game::fixtureAddPair(3, 4)));
    PHC_TAIL_CALL(static_5_800A28D8);
    PHC_END;
}

}  // namespace game
