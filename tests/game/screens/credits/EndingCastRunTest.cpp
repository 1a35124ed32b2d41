// Tarrow, Wrenna and Borin inside the booted credits screen, Pippo and Oriel
// still missing: under several tables of animation lengths the phase runs
// from 0x01 to 0x13, each value written in a frame in which the state the
// phase protocol names for it ran, and holds at Tarrow's wait for 0x14 with
// no wait entered late (the check itself runs on a scripted trace). And the
// writer list as data:
// every phase value a row writes by itself is written by the row the list
// names.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/screens/credits/EndingCastCalls.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/game/screens/credits/EndingCreditsHarness.h"

namespace phc::test {
namespace ending_credits_flow_test {

// The phase protocol's writers of 0x01..0x43 (two values have two).
const std::map<uint16_t, std::vector<uint32_t>>& phaseWriters() {
    static const std::map<uint16_t, std::vector<uint32_t>> writers = {
        {0x01, {addr::updateEndingCreditsPageText}},
        {0x02, {addr::updateEndingBorinEnterToCenter}},
        {0x03, {addr::updateEndingCreditsPhaseAdvanceSparkle}},
        {0x04, {addr::updateEndingCreditsDelayedSparkle}},
        {0x05, {addr::updateEndingBorinWaitForPhase06}},
        {0x06, {addr::updateEndingTarrowWaitPhase5To7}},
        {0x07, {addr::updateEndingBorinRepeatAnimThenPhase07}},
        {0x08, {addr::updateEndingTarrowSlideLeftToAura}},
        {0x09, {addr::updateEndingTarrowLongWaitSetShadow}},
        {0x0A, {addr::updateEndingTarrowLongWaitSetShadow}},
        {0x0B, {addr::updateEndingTarrowAfterPhase0DAnim}},
        {0x0C, {addr::updateEndingBorinStartPhase0CAuras}},
        {0x0D, {addr::updateEndingWrennaRepeatAnimThenVanish}},
        {0x0E, {addr::updateEndingTarrowExitRightSetPhase0E}},
        {0x0F, {addr::updateEndingWrennaExitRightSetPhase0F}},
        {0x10, {addr::waitEndingBorinPhase39}},
        {0x11, {addr::updateEndingTarrowSlideRightSetPhase11}},
        {0x12, {addr::updateEndingWrennaSlideFarLeftSetPhase12}},
        {0x13, {addr::waitEndingTarrowRotationPhase14}},
        {0x15, {addr::updateEndingTarrowSlideRightBurst}},
        {0x1F, {addr::updateEndingTarrowAfterVanishWait}},
        {0x23, {addr::updateEndingTarrowSlideRightSetPhase23}},
        {0x24, {addr::updateEndingTarrowDiagonalSlideSetPhase24}},
        {0x26, {addr::updateEndingTarrowSlideLeftSetPhase26}},
        {0x27, {addr::startEndingTarrowPhase27Slide}},
        {0x2A, {addr::updateEndingWrennaRunRightThenPhase2A}},
        {0x2B, {addr::updateEndingTarrowRunLeftThenPhase2B}},
        {0x2F, {addr::updateEndingWrennaDashRightSetPhase2F}},
        {0x30, {addr::updateEndingTarrowVanishRetreat}},
        {0x33, {addr::updateEndingWrennaSlideLeftSetPhase33}},
        {0x35, {addr::updateEndingTarrowSlideLeftFromFarRight}},
        {0x37, {addr::updateEndingWrennaSlideLeftSetPhase37}},
        {0x38, {addr::waitEndingTarrowPhase37}},
        {0x39, {addr::updateEndingTarrowSlowRotationWipe}},
        {0x3A, {addr::updateEndingBorinEnterForPhase3A}},
        {0x3C, {addr::updateEndingTarrowTumbleToPhase3C}},
        {0x3E, {addr::updateEndingBorinWaitThenFinalPhase}},
        {0x41, {addr::updateEndingTarrowStartFinalPose}},
        {0x42, {addr::updateEndingTarrowFinalPose}},
    };
    return writers;
}

std::vector<std::span<const game::EndingCastRow>> castTables() {
    return {game::endingTarrowRows(), game::endingWrennaRows(), game::endingBorinRows()};
}

// The values a row writes through its own actions (its bespoke writes are
// checked by the runs).
std::vector<uint16_t> valuesWrittenBy(const game::EndingCastRow& row) {
    std::vector<uint16_t> values;
    for (const game::CastActions* actions : {&row.eachFrame, &row.onLeaving})
        for (const game::CastAction& action : actions->view()) {
            if (action.op == game::CastOp::SetPhase)
                values.push_back(static_cast<uint16_t>(action.b));
            if (action.op == game::CastOp::Call && action.call == game::cast_calls::phaseAtCount)
                values.push_back(static_cast<uint16_t>(action.b));
        }
    return values;
}

TEST(EndingCastWriters, EveryValueARowWritesIsWrittenByTheRowTheProtocolNames) {
    int writes = 0;
    for (std::span<const game::EndingCastRow> table : castTables()) {
        ASSERT_TRUE(game::endingCastNextsResolve(table));
        for (const game::EndingCastRow& row : table)
            for (uint16_t value : valuesWrittenBy(row)) {
                ++writes;
                ASSERT_TRUE(phaseWriters().count(value)) << std::hex << value;
                const std::vector<uint32_t>& named = phaseWriters().at(value);
                EXPECT_NE(std::find(named.begin(), named.end(), row.state), named.end())
                    << "0x" << std::hex << value << " written by 0x" << row.state;
            }
    }
    EXPECT_GT(writes, 0);
}

// ---- The credits with the three actors ----

struct LengthTable {
    const char* name;
    std::vector<int> lengths;
};

std::vector<int> allOf(int length) { return std::vector<int>(98, length); }
std::vector<int> withLength(std::vector<int> lengths, std::initializer_list<std::pair<int, int>> changes) {
    for (const auto& [animation, length] : changes)
        lengths[static_cast<size_t>(animation)] = length;
    return lengths;
}
std::vector<int> mixed() {
    std::vector<int> lengths(98);
    for (size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = 3 + static_cast<int>((i * 7) % 23);
    return lengths;
}

class CastRun : public BootedCredits {
protected:
    void open(const std::vector<int>& lengths) {
        animationLengths = lengths;
        BootedCredits::SetUp();
        expose_folder_functions<36>();
    }
    void SetUp() override {}
    // Passes until `done` or `limit`, tracing each.
    template <class Done>
    int traceUntil(Done done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            trace.before(kernel.memory);
            pass();
            trace.after(kernel.memory, ++frame);
            if (done())
                return n;
        }
        return limit + 1;
    }
    EndingCastTrace trace{castTables()};
    int frame = 0;
};

class CastRuns : public CastRun, public ::testing::WithParamInterface<LengthTable> {};

TEST_P(CastRuns, ThePhaseRunsFrom1To0x13ByItsWritersAndHoldsAtTarrowsWaitFor0x14) {
    open(GetParam().lengths);
    EndingSkip skip("0");
    ASSERT_LE(traceUntil([&] { return creditsPhase() == 0x13; }, 6000), 6000)
        << "stopped at 0x" << std::hex << creditsPhase();
    EXPECT_EQ(traceUntil([&] { return creditsPhase() != 0x13; }, 600), 601) << "nothing writes 0x14";
    std::vector<uint16_t> expected;
    for (uint16_t v = 1; v <= 0x13; ++v)
        expected.push_back(v);
    EXPECT_EQ(trace.values(), expected);
    for (const EndingCastTrace::Write& write : trace.writes) {
        bool named = false;
        for (uint32_t writer : phaseWriters().at(write.value))
            named = named || write.ran.count(writer) != 0;
        EXPECT_TRUE(named) << "0x" << std::hex << write.value << " at frame " << std::dec << write.frame;
    }
    EXPECT_TRUE(trace.missedWaits.empty()) << "first missed: 0x" << std::hex << trace.missedWaits.front();
    EXPECT_EQ(screenPhase(), addr::updateEndingCreditsFlow);
    bool parked = false;
    for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
        const uint32_t task = game::callbackTaskRecord(i);
        parked = parked ||
                 (kernel.memory.s16(task + game::callback_task::inUse) != 0 &&
                  kernel.memory.u32(task + game::callback_task::callback) == addr::waitEndingTarrowRotationPhase14);
    }
    EXPECT_TRUE(parked) << "Tarrow waits in his row 22";
    // Pinned for the all-10 table: the page text's 0x01, Borin's 185-frame
    // walk, the sparkles' 20 and 40 updates, and so on.
    if (std::string(GetParam().name) == "AllTen") {
        std::vector<int> frames;
        for (const EndingCastTrace::Write& write : trace.writes)
            frames.push_back(write.frame);
        EXPECT_EQ(frames, (std::vector<int>{258, 443, 569, 594, 605, 625, 685, 696, 702, 796, 806, 875, 986, 1127, 1199,
                                            1509, 1534, 1792, 1948}));
    }
}

const LengthTable kLive[] = {
    {"AllTen", allOf(10)},
    {"Mixed", mixed()},
    {"TarrowsAnimation14Long", withLength(allOf(10), {{14, 40}})},
    {"TarrowsAnimation14Short", withLength(allOf(10), {{14, 1}})},
};
INSTANTIATE_TEST_SUITE_P(Live, CastRuns, ::testing::ValuesIn(kLive),
                         [](const auto& info) { return std::string(info.param.name); });

// The liveness check on a scripted trace: Wrenna entering her wait for 0x0E
// after 0x0E was written and the phase has moved on is flagged; entering it
// while 0x0E stands, or before it comes, is not.
TEST(EndingCastTraceCheck, AWaitEnteredAfterItsValueWasWrittenAndLeftIsFlagged) {
    struct Case {
        std::vector<uint16_t> phasesBefore;  // one pass each, before she enters
        bool flagged;
    };
    for (const Case& c : {Case{{0x0D}, false}, Case{{0x0D, 0x0E}, false}, Case{{0x0D, 0x0E, 0x0F}, true}}) {
        GuestRdram memory;
        game::initCallbackTaskScheduler(memory.rdram(), 0);
        const uint32_t wrenna = game::createCallbackTask(memory.rdram(), addr::updateEndingWrennaStartRunDust, 0, 100);
        EndingCastTrace trace{castTables()};
        int frame = 0;
        for (uint16_t phase : c.phasesBefore) {
            trace.before(memory);
            memory.set_u16(game::endingCreditsPhase, phase);
            trace.after(memory, ++frame);
        }
        trace.before(memory);
        memory.set_u32(wrenna + game::callback_task::callback, addr::waitEndingWrennaPhase0E);
        trace.after(memory, ++frame);
        EXPECT_EQ(trace.missedWaits,
                  c.flagged ? std::vector<uint32_t>{addr::waitEndingWrennaPhase0E} : std::vector<uint32_t>{})
            << c.phasesBefore.size();
        EXPECT_EQ(trace.stateOf(wrenna), addr::waitEndingWrennaPhase0E);
    }
}

}  // namespace ending_credits_flow_test
}  // namespace phc::test
