// The racers' frame loop on the race harness with test handlers in the mode
// and post-update tables: who is updated for each racer count (also one
// changed by a racer's update, and a corrupted one), frozen frames, ghosts, the
// looping sounds and draw callbacks as guest memory holds them, the two
// post-updates of modes 3 and 30, both step functions resumed from a copy of
// their frame at every transfer, and four racers run for 1,000 frames on a
// walled, sloped course.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/course/CourseGeometry.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/SyntheticRaceBodies.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace {

using namespace game::race_player;
namespace cont = phc::continuation;
namespace flag = game::race_player_flag;

constexpr uint32_t kTestMode = 3;  // its post-update entry is the nudge's

// One entry of a render queue as guest memory holds it. The defaulted comparison lets a whole
// queue be checked against an expected list in one step, order included.
struct Node {
    uint32_t draw, data;
    bool operator==(const Node&) const = default;
};

// The handlers put in the guest tables are lambdas that capture nothing, so they can only report
// through the static members. Those outlive one test, which is why the constructor empties them
// and both ends of the fixture's life reset onHandler. A test sets up records and cells in the
// world, runs one or both halves of a frame, then reads the call lists and the guest queues.
class FrameLoop : public ::testing::Test {
protected:
    FrameLoop() {
        for (uint32_t i = 0; i < 4; ++i) {
            // Racers stand 0x400000 apart, 64.0 in 16.16 fixed point: x is -96.0, -32.0, 32.0 and
            // 96.0. A test that wants two bodies to touch has to move one itself.
            world.place(i, 0x400000 * static_cast<int32_t>(i) - 0x600000, 0x40000, 0);
            world.set16(i, mode, kTestMode);
        }
        world.setRacerCount(4);
        handlerCalls.clear();
        postCalls.clear();
        // A fixture is built anew for each test, so the counter gives the two functions a fresh
        // name every time.
        static int serial = 0;
        const std::string tag = std::to_string(++serial);
        const uint32_t handler =
            drawing_test::defineGameFunction("loopHandler" + tag, [](uint8_t*, relux_context* ctx) {
                // The argument is the racer's record address. It is logged before onHandler runs,
                // so a callback that changes the racer count doesn't hide the call that made the
                // change.
                handlerCalls.push_back(drawing_test::argument(ctx, 0));
                if (onHandler) {
                    onHandler(drawing_test::argument(ctx, 0));
                }
            });
        const uint32_t post = drawing_test::defineGameFunction("loopPost" + tag, [](uint8_t*, relux_context* ctx) {
            postCalls.push_back(drawing_test::argument(ctx, 0));
        });
        // Table entries are 4-byte function addresses indexed by mode, so mode 3 sits at byte 12
        // of both tables.
        world.memory().set_u32(game::racePlayerModeTable + 4 * kTestMode, handler);
        world.memory().set_u32(game::racePlayerPostUpdateTable + 4 * kTestMode, post);
        onHandler = nullptr;
    }
    // Callbacks set by the tests capture the fixture; clearing the static here keeps one from
    // outliving the object it points to.
    ~FrameLoop() override { onHandler = nullptr; }

    void updatePlayers() { world.race.run(game::fn::updateRacePlayers); }
    void postUpdate() { world.race.run(game::fn::updateRacePlayersPostUpdate); }
    std::vector<Node> queue(uint32_t head) {
        std::vector<Node> nodes;
        // Follows the links from the head cell until a zero link. The limit of 16 ends the walk if
        // the list is damaged or loops, and is well above the four nodes the tests expect.
        for (uint32_t node = world.memory().u32(head); node != 0 && nodes.size() < 16;
             node = world.memory().u32(node + game::render_callback_node::next)) {
            nodes.push_back({world.memory().u32(node + game::render_callback_node::drawFunction),
                             world.memory().u32(node + game::render_callback_node::data)});
        }
        return nodes;
    }
    // The pitch is kept as its raw 32-bit word, so a comparison shows any changed bit.
    struct Sound {
        int16_t effect, volume, priority, kind;
        uint32_t pitchBits;
        int32_t x;
    };
    // The frame's positional requests, in the order they were queued.
    std::vector<Sound> sounds() {
        namespace req = game::audio::positional_sound_request;
        std::vector<Sound> out;
        for (uint32_t r = world.memory().u32(game::pendingPositionalSoundRequests); r != 0 && out.size() < 16;
             r = world.memory().u32(r + req::next)) {
            // Requests are linked newest first, so inserting at the front turns them back into
            // queueing order and index i is then racer i's sound.
            out.insert(out.begin(),
                       Sound{world.memory().s16(r + req::effect), world.memory().s16(r + req::volume),
                             world.memory().s16(r + req::priority), world.memory().s16(r + req::kind),
                             world.memory().u32(r + req::frequencyOffset), world.memory().s32(r + req::position)});
        }
        return out;
    }
    // Turns racer numbers into record addresses, the form in which the handlers log their
    // argument.
    std::vector<uint32_t> records(std::initializer_list<uint32_t> indexes) {
        std::vector<uint32_t> out;
        for (uint32_t i : indexes) {
            out.push_back(world.racer(i));
        }
        return out;
    }

    static inline std::vector<uint32_t> handlerCalls;
    static inline std::vector<uint32_t> postCalls;
    static inline std::function<void(uint32_t)> onHandler;
    racer_test::RacerWorld world;
};

TEST_F(FrameLoop, ARacerCountOfZeroStillReadsInputPushesAndRanks) {
    world.setRacerCount(0);
    for (uint32_t port = 0; port < 4; ++port) {
        // Ports get 0x100, 0x200, 0x400 and 0x800, so input delivered to the wrong record would
        // show.
        world.memory().set_u32(game::inputHeld + 4 * port, 0x100u << port);
    }
    world.place(1, -0x600000 + 0xA0000, 0x40000, 0);  // 10.0 from racer 0
    world.memory().set_words(game::raceRankOrder, {0x09090909});
    updatePlayers();
    postUpdate();
    EXPECT_TRUE(handlerCalls.empty());
    EXPECT_TRUE(postCalls.empty());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(world.u32(i, heldButtons), 0x100u << i) << "input for every record";
    }
    // Racer 0 ends 3.0 further along negative x, away from racer 1, though no handler ran: the
    // collisions don't depend on the racer count.
    EXPECT_EQ(world.s32(0, positionX), -0x600000 - 0x30000) << "the body collisions ran";
    EXPECT_TRUE(queue(game::raceModelRenderQueue).empty());
    EXPECT_TRUE(sounds().empty());
}

TEST_F(FrameLoop, TheCountIsReadAgainAfterEveryRacer) {
    world.setRacerCount(1);
    // The count goes from 1 to 3 while racer 0 is being updated, and racers 1 and 2 still get
    // their turn in the same frame. A count read once before the loop would stop after racer 0.
    onHandler = [this](uint32_t racer) {
        if (racer == world.racer(0)) {
            world.setRacerCount(3);
        }
    };
    updatePlayers();
    EXPECT_EQ(handlerCalls, records({0, 1, 2}));
    handlerCalls.clear();
    world.setRacerCount(4);
    // The opposite case: the count drops from 4 to 1 during racer 0's update, so index 1 is
    // already past the end and nobody else runs.
    onHandler = [this](uint32_t) { world.setRacerCount(1); };
    updatePlayers();
    EXPECT_EQ(handlerCalls, records({0}));
    // A corrupted count above four stops at record 3.
    handlerCalls.clear();
    onHandler = nullptr;
    world.setRacerCount(6);
    updatePlayers();
    postUpdate();
    EXPECT_EQ(handlerCalls, records({0, 1, 2, 3}));
    EXPECT_EQ(postCalls, records({0, 1, 2, 3}));
    EXPECT_EQ(sounds().size(), 4u);
    // The count is compared as a signed number; read as unsigned, -1 would run all four records.
    world.setRacerCount(-1);
    handlerCalls.clear();
    updatePlayers();
    EXPECT_TRUE(handlerCalls.empty()) << "a negative count runs nobody";
}

TEST_F(FrameLoop, AFrozenFrameSilencesTheBoardsButStillDrawsThem) {
    world.memory().set_u8(game::raceSession + game::race_session::freezeFlag, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        // Volumes start at 90, so the zeros found in the queued sounds must come from the frozen
        // frame.
        world.set16(i, loopingSoundVolume, 90);
        world.set32(i, heldButtons, 0x1234);
    }
    // Port 0 holds something other than the 0x1234 in the record, so a copied input would be
    // noticed.
    world.memory().set_u32(game::inputHeld, 0x8000);
    updatePlayers();
    postUpdate();
    EXPECT_TRUE(handlerCalls.empty());
    EXPECT_TRUE(postCalls.empty());
    EXPECT_EQ(world.u32(0, heldButtons), 0x1234u) << "no input in a frozen frame";
    const std::vector<Sound> queued = sounds();
    // The requests are still queued, one for each racer, only with volume 0.
    ASSERT_EQ(queued.size(), 4u);
    for (const Sound& s : queued) {
        EXPECT_EQ(s.volume, 0);
    }
    EXPECT_EQ(queue(game::raceModelRenderQueue).size(), 4u);
    EXPECT_EQ(queue(game::raceShadowRenderQueue).size(), 4u);
}

TEST_F(FrameLoop, SoundsModelOriginsAndDrawCallbacksAsGuestMemoryHoldsThem) {
    world.set8(1, isGhost, 1);
    updatePlayers();
    EXPECT_EQ(handlerCalls, records({0, 1, 2, 3}));
    for (uint32_t i = 0; i < 4; ++i) {
        // The sound fields are filled between the two halves because updatePlayers clears the
        // volumes; set any earlier, they would be gone before postUpdate queues them.
        world.set16(i, loopingSoundId, static_cast<int32_t>(10 + i));
        world.set16(i, loopingSoundVolume, static_cast<int32_t>(100 + i));
        world.memory().set_u32(world.racer(i) + loopingSoundParam, 0x3FC00001u + i);  // the word passes unchanged
        world.set32(i, groundLift, 0x1000 * static_cast<int32_t>(i));
        world.set32(i, groundClearance, 0x20000);
    }
    postUpdate();
    EXPECT_EQ(postCalls, records({0, 1, 2, 3}));
    const std::vector<Sound> queued = sounds();
    ASSERT_EQ(queued.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queued[i].effect, static_cast<int16_t>(10 + i));
        EXPECT_EQ(queued[i].volume, i == 1 ? 0 : static_cast<int16_t>(100 + i)) << "a ghost's loop is silent";
        EXPECT_EQ(queued[i].priority, 70);
        EXPECT_EQ(queued[i].kind, static_cast<int16_t>(i));
        EXPECT_EQ(queued[i].pitchBits, 0x3FC00001u + i);
        EXPECT_EQ(queued[i].x, world.s32(i, positionX));
        const uint32_t draw = world.racer(i) + drawPosition;
        EXPECT_EQ(world.memory().s32(draw), world.s32(i, positionX));
        // The drawn height is the position plus the lift, less the clearance, plus 0xA000. For
        // racer 2 at y 0x40000 that is 0x40000 + 0x2000 - 0x20000 + 0xA000 = 0x2C000.
        EXPECT_EQ(world.memory().s32(draw + 4),
                  world.s32(i, positionY) + 0x1000 * static_cast<int32_t>(i) - 0x20000 + 0xA000);
        EXPECT_EQ(world.memory().s32(draw + 8), world.s32(i, positionZ));
    }
    // Pushed nodes run newest first.
    EXPECT_EQ(queue(game::raceModelRenderQueue),
              (std::vector<Node>{{game::addr::drawRacePlayerModel, world.racer(3)},
                                 {game::addr::drawRacePlayerModel, world.racer(2)},
                                 {game::addr::drawRacePlayerModel, world.racer(0)}}));
    // The ghost's model is drawn from the shadow queue, in the place where its shadow would be, so
    // this queue has four nodes and the model queue three.
    EXPECT_EQ(queue(game::raceShadowRenderQueue),
              (std::vector<Node>{{game::addr::drawRacePlayerGroundShadow, world.racer(3)},
                                 {game::addr::drawRacePlayerGroundShadow, world.racer(2)},
                                 {game::addr::drawRaceGhostPlayerModel, world.racer(1)},
                                 {game::addr::drawRacePlayerGroundShadow, world.racer(0)}}));
    // The expected queues above use these same constants, so a wrong constant would match itself
    // there; the literal addresses pin them.
    EXPECT_EQ(game::addr::drawRacePlayerModel, 0x8007C5E8u);
    EXPECT_EQ(game::addr::drawRacePlayerGroundShadow, 0x8007BE80u);
    EXPECT_EQ(game::addr::drawRaceGhostPlayerModel, 0x8007CBC0u);
    // The next frame starts with the volumes cleared.
    updatePlayers();
    // Racer 2's volume was 102 in the frame before.
    EXPECT_EQ(world.s16(2, loopingSoundVolume), 0);
}

TEST_F(FrameLoop, InitRacePlayersNumbersAllFourAndSetsUpThoseTakingPart) {
    for (uint32_t i = 0; i < 4; ++i) {
        // A stale number in all four records shows that the index is written even for racer 2,
        // which isn't racing.
        world.set16(i, racerIndex, 0x55);
        world.set8(i, isRacing, i != 2 ? 1 : 0);
        // Zero beforehand, so a radius of 0x80000 can only come from the racer's own setup, and
        // racer 2's zero shows that its setup was skipped.
        world.set32(i, collisionRadius, 0);
        world.set8(i, characterId, 0);
    }
    world.race.run(game::fn::initRacePlayers);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(world.s16(i, racerIndex), static_cast<int16_t>(i));
        EXPECT_EQ(world.s32(i, collisionRadius), i != 2 ? 0x80000 : 0) << "initRacePlayer ran";
    }
}

// The post-updates of modes 3 and 30, reached through the table with the
// racer as their one argument: the contact, then their own step.
TEST_F(FrameLoop, TheNudgeAndAttackPostUpdatesRunTheContact) {
    world.memory().set_u32(game::racePlayerPostUpdateTable + 4 * kTestMode,
                           game::addr::updateRacePlayerPostUpdateNudge);
    world.setRacerCount(1);
    // The limit itself counts as in flight: a clearance of 0x60000 sets the flag, and 0x50000
    // below clears it again. The flags aren't reset between the two runs, so the second one has to
    // clear the bit itself.
    world.set32(0, positionY, 0x60000);  // exactly at the limit
    world.set32(0, lowerPositionY, -0x1000000);
    world.set32(0, gravity, 0x40000);
    world.set32(0, stateFlags, 0);
    postUpdate();
    EXPECT_EQ(world.u32(0, stateFlags) & flag::inFlight, flag::inFlight);
    EXPECT_EQ(world.s32(0, groundClearance), 0x60000);
    world.set32(0, positionY, 0x50000);
    postUpdate();
    EXPECT_EQ(world.u32(0, stateFlags) & flag::inFlight, 0u);
    EXPECT_EQ(world.s32(0, groundClearance), 0x50000);

    world.memory().set_u32(game::racePlayerPostUpdateTable + 4 * kTestMode,
                           game::addr::updateRacePlayerPostUpdateAttack);
    world.set32(0, positionY, 0x10000);
    // Submode 2 isn't posed by the attack, which leaves the contact's result to look at. The
    // contact brings the clearance to 0x40000, a value neither earlier run left behind, from a
    // position of only 0x10000.
    world.set16(0, subMode, 2);
    postUpdate();
    EXPECT_EQ(world.s32(0, groundClearance), 0x40000) << "the contact ran";
}

// The attack's pose by the clearance the contact leaves: weight (0x60000 -
// clearance) / 1536 of the way from keyframe 0 to keyframe 1 of motion 0, out
// of 256: 0x60000 / 1536 = 256 on the ground, 0x30000 / 1536 = 128 at 3.0.
// Part 0's translation x is A + ((B - A) x weight) / 256 with A and B the
// keyframes' stored values shifted left by 14.
TEST_F(FrameLoop, TheAttacksPostUpdatePosesTheLowerBodyByTheClearance) {
    world.memory().set_u32(game::racePlayerPostUpdateTable + 4 * kTestMode,
                           game::addr::updateRacePlayerPostUpdateAttack);
    world.setRacerCount(1);
    // Racer 0's motions in a block of their own: the world's render scratch
    // holds heap record 40, where the harness keeps them.
    phc::test::install_racer_motion_block(
        world.memory(), 0, phc::test::synthetic_motion_block(phc::test::kHarnessMotionCounts), 0x80500000, 50);
    const int32_t a =
        static_cast<int32_t>(static_cast<uint32_t>(phc::test::synthetic_motion_translation(0, 0, 0, 0)) << 14);
    const int32_t b =
        static_cast<int32_t>(static_cast<uint32_t>(phc::test::synthetic_motion_translation(0, 1, 0, 0)) << 14);
    // With equal keyframes every weight would give the same translation and the cases would prove
    // nothing.
    ASSERT_NE(a, b);
    struct Case {
        int16_t subMode;
        int32_t clearance;
        int32_t weight;  // -1: not posed
    };
    // Submodes 0 and 1 are posed alike; at 0x30000 the weight of 128 lands halfway between the
    // keyframes. Submode 2 must leave the part untouched.
    const Case cases[] = {{0, 0, 256}, {0, 0x30000, 128}, {1, 0x30000, 128}, {2, 0x30000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subMode " << c.subMode << " clearance " << c.clearance);
        const uint32_t partX = world.racer(0) + modelParts + 8;
        world.set32(0, lowerPositionY, -0x1000000);
        // The ground is at height 0, so the position is also the clearance. The assertion after
        // the update confirms this before the weight is relied on.
        world.set32(0, positionY, c.clearance);
        world.set32(0, rideHeight, 0);  // no rise toward a ride height
        world.set32(0, stateFlags, 0);
        world.set16(0, subMode, c.subMode);
        // The marker is written again for every case, so a pose left by the previous case can't
        // pass for a new one, and it must survive where no pose is expected.
        world.memory().set_u32(partX, 0x12345678);
        postUpdate();
        ASSERT_EQ(world.s32(0, groundClearance), c.clearance);
        // The product is formed in 64 bits because a weight of up to 256 adds eight bits to the
        // difference.
        EXPECT_EQ(world.memory().s32(partX),
                  c.weight < 0 ? 0x12345678 : static_cast<int32_t>(a + int64_t{b - a} * c.weight / 256));
    }
}

// Each transfer of the two step functions: the callee run to its end, then the
// caller stepped on from a copy of its frame, as a savestate resumes it; the
// guest memory ends as in a straight run.
void setUpWorld(racer_test::RacerWorld& w) {
    for (uint32_t i = 0; i < 4; ++i) {
        w.place(i, 0x100000 * static_cast<int32_t>(i), 0x30000 + 0x1000 * static_cast<int32_t>(i), 0);
        w.set16(i, mode, 0);
        // Different sounds, buttons and heights, with racer 3 a ghost, keep the records
        // distinguishable, so a resume that mixed up two racers would change the memory compared
        // at the end.
        w.set16(i, loopingSoundId, static_cast<int32_t>(i + 1));
        w.memory().set_u32(game::inputHeld + 4 * i, 0x10u << i);
    }
    w.set8(3, isGhost, 1);
    w.setRacerCount(4);
    // The racers are in mode 0, whose entry is the first in the table, hence no offset.
    w.memory().set_u32(game::racePlayerPostUpdateTable, game::addr::updateRacePlayerPostUpdateNudge);
}

// Drives one step function by hand until it returns. The transfer count comes back through a
// reference because the fatal assertions used here need a function returning void.
void runResumingFromCopies(racer_test::RacerWorld& w, cont::FunctionId id, int& transfers) {
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(phc::test::RaceHarness::kStackPointer);
    cont::Frame frame = cont::make_frame(id);
    // One run needs far fewer than 64 steps; the limit turns a step function that never returns
    // into a failure instead of a hang.
    for (int guard = 0; guard < 64; ++guard) {
        const cont::Action action = cont::step(w.rdram(), &ctx, frame);
        if (action.kind == cont::ActionKind::Return) {
            return;
        }
        ASSERT_EQ(action.kind, cont::ActionKind::Call);
        ++transfers;
        // The callee starts from the caller's registers, and the registers it leaves are what the
        // caller's next step sees.
        ctx = phc::test::run_function(w.rdram(), action.target, ctx).context;
        // The frame is rebuilt from its id and then overwritten by the copy, so the next step can
        // only rely on what copying a frame carries over.
        const cont::Frame copy = frame;
        frame = cont::make_frame(id);
        frame = copy;
    }
    FAIL() << "no return";
}

TEST(FrameLoopResume, BothHalvesResumeFromACopyOfTheirFrameAtEveryTransfer) {
    racer_test::RacerWorld w;
    setUpWorld(w);
    // What a frame may read or write: the race and kernel cells, the render
    // scratch and the stack the contact works below.
    struct Span {
        uint32_t at, size;
    };
    // Whatever a frame changes and later reads must lie in one of these spans, since only they are
    // put back before the second run.
    const Span spans[] = {{0x80100000, 0x60000},
                          {racer_test::kRenderScratchBlock, game::kRenderScratchSize},
                          {racer_test::kWorkStack - 0x1000, 0x1000}};
    const auto snapshot = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (const Span& s : spans) {
            out.push_back(w.memory().bytes(s.at, s.size));
        }
        return out;
    };
    // Relies on the saved blocks being in the order of spans, as snapshot makes them.
    const auto restore = [&](const std::vector<std::vector<uint8_t>>& saved) {
        for (size_t k = 0; k < saved.size(); ++k) {
            w.memory().set_bytes(spans[k].at, saved[k]);
        }
    };
    const auto before = snapshot();
    // Three frames in a row let the results of one feed the next, so a difference in an early
    // frame can carry on to the final memory.
    for (int frame = 0; frame < 3; ++frame) {
        w.race.run(game::fn::updateRacePlayers);
        w.race.run(game::fn::updateRacePlayersPostUpdate);
    }
    const auto straight = snapshot();
    restore(before);
    int transfers = 0;
    for (int frame = 0; frame < 3; ++frame) {
        runResumingFromCopies(w, game::fn::updateRacePlayers, transfers);
        runResumingFromCopies(w, game::fn::updateRacePlayersPostUpdate, transfers);
    }
    // That is 13 transfers a frame and 39 in all. The exact count shows that the resumed run went
    // through each expected call.
    EXPECT_EQ(transfers, 3 * (1 + 4 + 4 + 4)) << "rank display, four updates, four post-updates, four fans";
    const auto resumed = snapshot();
    // Only the first two spans are compared; the stack span is there to give both runs the same
    // start.
    EXPECT_TRUE(resumed[0] == straight[0]) << "the race and kernel cells";
    EXPECT_TRUE(resumed[1] == straight[1]) << "the render scratch";
    // If the frames changed nothing, the two comparisons above would hold without testing
    // anything.
    EXPECT_NE(straight[0], before[0]) << "the frames did something";
}

}  // namespace
