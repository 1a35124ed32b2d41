// The whole cast inside the booted credits screen: under several tables of
// animation lengths the phase runs from 0x01 to 0x43, each value written in a
// frame in which a state the phase protocol names for it ran, with no wait
// entered late (the check itself runs on a scripted trace); the five end in
// their final poses and the credits end 300 frames after 0x43. And the
// writer list as data: every phase value a row writes by itself is written by
// the row the list names.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/screens/credits/EndingCastCalls.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/game/screens/credits/EndingCreditsHarness.h"

namespace phc::test {
namespace ending_credits_flow_test {

// The phase protocol's writers of 0x01..0x43 (0x26 and 0x27 have two).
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
        {0x14, {addr::updateEndingOrielSlideLeftSetPhase14}},
        {0x15, {addr::updateEndingTarrowSlideRightBurst}},
        {0x16, {addr::waitEndingPippoPhase17}},
        {0x17, {addr::updateEndingOrielSlideLeftUntilPhase17}},
        {0x18, {addr::updateEndingOrielWaitThenSetPhase18}},
        {0x19, {addr::waitEndingOrielPhase19}},
        {0x1A, {addr::updateEndingOrielSlideRightSetPhase1A}},
        {0x1B, {addr::updateEndingOrielWaitBeforePhase1B}},
        {0x1C, {addr::updateEndingOrielSlideLeftSetPhase1C}},
        {0x1D, {addr::updateEndingPippoExitLeftSetPhase1D}},
        {0x1E, {addr::updateEndingOrielRepeatAnimUntilPhase20}},
        {0x1F, {addr::updateEndingTarrowAfterVanishWait}},
        {0x20, {addr::updateEndingPippoAfterVanishWait}},
        {0x21, {addr::updateEndingOrielSlideRightSetPhase21}},
        {0x22, {addr::updateEndingPippoDiagonalSlideSetPhase22}},
        {0x23, {addr::updateEndingTarrowSlideRightSetPhase23}},
        {0x24, {addr::updateEndingTarrowDiagonalSlideSetPhase24}},
        {0x25, {addr::updateEndingPippoSlideLeftSetPhase25}},
        {0x26, {addr::updateEndingTarrowSlideLeftSetPhase26, addr::startEndingPippoPhase26Slide}},
        {0x27, {addr::startEndingTarrowPhase27Slide, addr::updateEndingPippoWaitThenSetPhase27}},
        {0x28, {addr::updateEndingOrielSlideRightSetPhase28}},
        {0x29, {addr::updateEndingPippoSlideRightToPose}},
        {0x2A, {addr::updateEndingWrennaRunRightThenPhase2A}},
        {0x2B, {addr::updateEndingTarrowRunLeftThenPhase2B}},
        {0x2C, {addr::updateEndingPippoWaitThenSetPhase2C}},
        {0x2D, {addr::updateEndingOrielRunLeftSetPhase2D}},
        {0x2E, {addr::updateEndingOrielSlideLeftSetPhase2E}},
        {0x2F, {addr::updateEndingWrennaDashRightSetPhase2F}},
        {0x30, {addr::updateEndingTarrowVanishRetreat}},
        {0x31, {addr::updateEndingPippoDashOffLeftSetPhase31}},
        {0x32, {addr::updateEndingOrielSlideLeftFromFarRight}},
        {0x33, {addr::updateEndingWrennaSlideLeftSetPhase33}},
        {0x34, {addr::updateEndingPippoSlideLeftFromFarRight}},
        {0x35, {addr::updateEndingTarrowSlideLeftFromFarRight}},
        {0x36, {addr::updateEndingOrielSlideLeftSetPhase36}},
        {0x37, {addr::updateEndingWrennaSlideLeftSetPhase37}},
        {0x38, {addr::waitEndingTarrowPhase37}},
        {0x39, {addr::updateEndingTarrowSlowRotationWipe}},
        {0x3A, {addr::updateEndingBorinEnterForPhase3A}},
        {0x3B, {addr::updateEndingPippoSlideLeftSetPhase3B}},
        {0x3C, {addr::updateEndingTarrowTumbleToPhase3C}},
        {0x3D, {addr::updateEndingPippoSetPhase3D}},
        {0x3E, {addr::updateEndingBorinWaitThenFinalPhase}},
        {0x3F, {addr::updateEndingPippoWaitBeforePhase40}},
        {0x40, {addr::updateEndingOrielPhase40Prep}},
        {0x41, {addr::updateEndingTarrowStartFinalPose}},
        {0x42, {addr::updateEndingTarrowFinalPose}},
        {0x43, {addr::updateEndingCreditsTransitionLogoWipeClose}},
    };
    return writers;
}

std::vector<std::span<const game::EndingCastRow>> castTables() {
    return {game::endingTarrowRows(), game::endingWrennaRows(), game::endingBorinRows(), game::kPippoStates,
            game::kOrielStates};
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
            if (action.op == game::CastOp::Call && action.call == game::setPhasePast)
                values.push_back(static_cast<uint16_t>(action.c));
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

// ---- The credits with the whole cast ----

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

// The values as the whole cast writes them: 0x01 to 0x43 in order, with the
// extra writes the rows make by themselves. Tarrow's slide from -56.0 to
// -144.0 writes 0x26 and then 0x27 36 frames after his 0x24, before Pippo,
// counting 18 frames of 0x24 and sliding 45 frames to -171.0, writes 0x25,
// 0x26 and 0x27 (nothing waits for those three). And the phase-advance
// sparkles Pippo and Oriel spawn at the finale write 0x03 over 0x3E and 0x3F
// when they end, after every wait for those values has seen them.
std::vector<uint16_t> wholeCastValues() {
    std::vector<uint16_t> values;
    for (uint16_t v = 0x01; v <= 0x24; ++v)
        values.push_back(v);
    for (uint16_t v : {0x26, 0x27, 0x25, 0x26, 0x27})
        values.push_back(v);
    for (uint16_t v = 0x28; v <= 0x3E; ++v)
        values.push_back(v);
    for (uint16_t v : {0x03, 0x3F, 0x03})
        values.push_back(v);
    for (uint16_t v = 0x40; v <= 0x43; ++v)
        values.push_back(v);
    return values;
}

TEST_P(CastRuns, ThePhaseRunsFrom1To0x43ByItsWritersAndTheCreditsEnd300FramesLater) {
    open(GetParam().lengths);
    ASSERT_LE(traceUntil([&] { return creditsPhase() == 0x43; }, 12000), 12000)
        << "stopped at 0x" << std::hex << creditsPhase();
    EXPECT_EQ(trace.values(), wholeCastValues());
    std::set<uint16_t> seen;
    for (const EndingCastTrace::Write& write : trace.writes) {
        seen.insert(write.value);
        bool named = false;
        for (uint32_t writer : phaseWriters().at(write.value))
            named = named || write.ran.count(writer) != 0;
        EXPECT_TRUE(named) << "0x" << std::hex << write.value << " at frame " << std::dec << write.frame;
    }
    EXPECT_EQ(seen.size(), 0x43u) << "every value from 0x01 to 0x43";
    EXPECT_TRUE(trace.missedWaits.empty()) << "first missed: 0x" << std::hex << trace.missedWaits.front();
    // All five stand in their final poses.
    std::set<uint32_t> actors;
    for (const EndingCastTrace::Change& change : trace.changes)
        actors.insert(change.task);
    EXPECT_EQ(actors.size(), 5u);
    int posed = 0;
    for (uint32_t task : actors) {
        const game::EndingCastRow* row = trace.rowOf(trace.stateOf(task));
        posed += row != nullptr && row->kind == game::CastKind::FinalPose ? 1 : 0;
    }
    EXPECT_EQ(posed, 5);
    // 300 frames after 0x43 the credits end and the flow goes on.
    EXPECT_EQ(passUntil([&] { return screenPhase() == addr::fadeOutEndingCreditsFlow; }, 400), 300);
    ASSERT_LE(passUntil([&] { return screenTask() == 0; }, 100), 100);
    EXPECT_EQ(flowPhase(), addr::openRaceSplitscreenSelectFlow);
    // Pinned for the all-10 table: the page text's 0x01, Borin's 185-frame
    // walk, the sparkles' 20 and 40 updates, and so on.
    if (std::string(GetParam().name) == "AllTen") {
        std::vector<int> frames;
        for (const EndingCastTrace::Write& write : trace.writes)
            frames.push_back(write.frame);
        EXPECT_EQ(frames, (std::vector<int>{258,  443,  569,  594,  605,  625,  685,  696,  702,  796,  806,  875,
                                            986,  1127, 1199, 1509, 1534, 1792, 1948, 2109, 2160, 2291, 2395, 2414,
                                            2429, 2861, 2911, 3013, 3057, 3060, 3090, 3172, 3309, 3432, 3536, 3622,
                                            3658, 3659, 3684, 3685, 3776, 3886, 3990, 4008, 4070, 4137, 4247, 4373,
                                            4412, 4415, 4429, 4507, 4586, 4627, 4714, 4736, 4769, 4799, 4955, 5115,
                                            5128, 5131, 5233, 5273, 5313, 5354, 5439, 5448, 5523, 5673, 5834}));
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
