// Score, jump scoring and the landing: the caps of both totals, a jump's points
// from the three game data tables by count and kind with the score sound's
// steps, trick attack's points, combo, mask and one-time bonus, and the
// landing's fall, rumble and sound, read back from the sound queues.

#include <gtest/gtest.h>

#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/racer/RacerScore.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_score_test {

using namespace game::race_player;

// Racer 1 scores from three tables filled with made-up points. Their bases of 100, 20 and 50
// differ, so a total shows which tables were read: count 2 with kind 3 gives 102 + 53 = 155.
class RacerScore : public ::testing::Test {
protected:
    RacerScore() {
        world.place(1, 0x10000, 0x20000, 0x30000);
        world.set16(1, racerIndex, 1);
        // Points by count c: 100 + c; by kind alone k: 20 + k; by kind with a
        // count: 50 + k.
        for (int32_t k = -40; k < 16; ++k) {  // the kind table follows at 16
            // Negative counts index in front of the table, so those entries are filled too. The
            // unsigned product wraps, and adding it moves the address back: for -30 it lands 60
            // bytes before the table and stores 70.
            world.memory().set_u16(game::raceJumpCountScoreTable + 2 * static_cast<uint32_t>(k),
                                   static_cast<uint16_t>(100 + k));
        }
        for (uint32_t k = 0; k < 10; ++k) {
            world.memory().set_u16(game::raceJumpKindScoreTable + 2 * k, static_cast<uint16_t>(20 + k));
            world.memory().set_u16(game::raceJumpKindWithCountScoreTable + 2 * k, static_cast<uint16_t>(50 + k));
        }
        clearSounds();
    }
    // Resetting the write index makes the next effect land in entry 0, which effects() relies on.
    // The positional requests are a separate list and are emptied by clearing its head.
    void clearSounds() {
        world.memory().set_u32(game::soundEffectQueueWriteIndex, 0);
        world.memory().set_u32(game::soundEffectQueueReadIndex, 0);
        world.memory().set_u32(game::pendingPositionalSoundRequests, 0);
    }
    // The effects queued since the last clear, as (effect, priority).
    std::vector<std::pair<int, int>> effects() {
        // Reads from entry 0 up to the write index and ignores the read index, so it is right only
        // after clearSounds() and while the queue has not wrapped.
        std::vector<std::pair<int, int>> out;
        for (uint32_t k = 0; k < world.memory().u32(game::soundEffectQueueWriteIndex); ++k) {
            const uint32_t at = game::audio::soundEffectQueueEntry(k);
            out.push_back({world.memory().u8(at + game::audio::sound_effect_request::effect),
                           world.memory().u8(at + game::audio::sound_effect_request::priority)});
        }
        return out;
    }
    // The count goes into trickKind, the kind into grabTrickId and the bonus into grabHoldFrames.
    // The scoring itself is done by updateRacePlayerVoiceSounds, along with the sound.
    void jump(int16_t count, int16_t kind, int16_t bonus = 0) {
        world.set16(1, trickKind, count);
        world.set16(1, grabTrickId, kind);
        world.set16(1, grabHoldFrames, bonus);
        game::updateRacePlayerVoiceSounds(world.rdram(), world.racer(1));
    }
    // Both bytes are needed: front-end mode 1 together with race type 2.
    void trickAttack() {
        world.memory().set_u8(game::frontEndSession + game::front_end_session::gameMode, 1);
        world.memory().set_u8(game::raceSession + game::race_session::raceType, 2);
    }

    racer_test::RacerWorld world;
};

TEST_F(RacerScore, BothTotalsAreCappedAboveAndNotBelow) {
    const auto add = [&](int32_t points) { game::addRacePlayerScore(world.rdram(), world.racer(1), points); };
    // 99990 + 20 would be 100010 and is held at 99999, while the other total simply goes from 5 to
    // 25.
    world.set32(1, secondScore, 99990);
    world.set32(1, score, 5);
    add(20);
    EXPECT_EQ(world.s32(1, secondScore), 99999);
    EXPECT_EQ(world.s32(1, score), 25);
    // There is no floor at zero: 99999 - 100000 leaves -1 and 25 - 100000 leaves -99975.
    add(-100000);
    EXPECT_EQ(world.s32(1, secondScore), -1);
    EXPECT_EQ(world.s32(1, score), -99975);
    world.set8(1, isRacing, 0);
    add(1000);
    EXPECT_EQ(world.s32(1, score), -99975) << "a racer not taking part";
}

// Count, kind and bonus are the input. `mask` is the expected landedTrickBits and `landed` the
// expected landingCheer.
struct JumpCase {
    const char* name;
    int16_t count, kind, bonus;
    int32_t points;
    int sound;  // 0: none
    uint16_t mask;
    bool landed;
};

TEST_F(RacerScore, AJumpScoresFromTheTablesWithItsSound) {
    // The sound follows the total: below 100 it is 0x4D, from 100 0x4E, from 120 0x4F, from 200
    // 0x51 and from 300 0x50, so the last two ids are not in rising order. The final rows sit on
    // both sides of each step. Counts above 9 share bit 9, and -30 & 31 gives bit 2.
    const std::vector<JumpCase> cases = {
        {"nothing", 0, 0, 0, 0, 0, 0, false},
        {"count 1", 1, 0, 0, 101, 0x4E, 1u << 1, false},
        {"count 12: its own entry, bit 9", 12, 0, 0, 112, 0x4E, 1u << 9, true},
        {"count 9", 9, 0, 0, 109, 0x4E, 1u << 9, true},
        {"count and odd kind", 2, 3, 0, 102 + 53, 0x4F, 1u << 2, true},
        {"kind alone with a bonus", 0, 4, 6, 24 + 6, 0x4D, 0, false},
        {"a bonus without a kind counts nothing", 0, 0, 50, 0, 0, 0, false},
        {"a negative count: bit (count & 31)", -30, 0, 0, 70, 0x4D, 1u << 2, false},
        {"count -1: bit 31 is past the mask", -1, 0, 0, 99, 0x4D, 0, false},
        {"100", 0, 9, 71, 100, 0x4E, 0, false},
        {"119", 0, 9, 90, 119, 0x4E, 0, false},
        {"120", 0, 9, 91, 120, 0x4F, 0, false},
        {"199", 10, 9, 30, 199, 0x4F, 1u << 9, true},
        {"200", 10, 9, 31, 110 + 59 + 31, 0x51, 1u << 9, true},
        {"299", 10, 9, 130, 110 + 59 + 130, 0x51, 1u << 9, true},
        {"300", 10, 9, 131, 300, 0x50, 1u << 9, true},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        world.set32(1, secondScore, 0);
        world.set32(1, score, 0);
        // The mask and the cheer byte are cleared for each case, since a leftover bit from an
        // earlier jump would show up in the exact comparison below.
        world.set16(1, landedTrickBits, 0);
        world.set8(1, landingCheer, 0);
        clearSounds();
        jump(c.count, c.kind, c.bonus);
        EXPECT_EQ(world.s32(1, score), c.points);
        EXPECT_EQ(world.s32(1, secondScore), c.points);
        EXPECT_EQ(world.memory().u16(world.racer(1) + landedTrickBits), c.mask);
        EXPECT_EQ(world.memory().u8(world.racer(1) + landingCheer), c.landed ? 1 : 0);
        const auto queued = effects();
        if (c.sound == 0) {
            EXPECT_TRUE(queued.empty());
        } else {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_EQ(queued[0], std::make_pair(c.sound, 90));
        }
    }
}

TEST_F(RacerScore, TheScorePopupShowsInTheScoringRacersOwnView) {
    // Each racer's popup follows its own camera's view byte, whatever the
    // other cameras say.
    const auto viewShown = [&](uint32_t camera, bool shown) {
        world.memory().set_u8(game::raceCameras + game::kRaceCameraSize * camera + game::race_camera::viewState,
                              shown ? 1 : 0);
    };
    for (uint32_t r = 0; r < 4; ++r) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(testing::Message() << "racer " << r << (own ? " shown" : " not shown"));
            game::initCallbackTaskScheduler(world.rdram(), 1);
            for (uint32_t camera = 0; camera < 4; ++camera) {
                // The other three cameras get the opposite setting, so reading the wrong camera's
                // byte would turn the expected result around.
                viewShown(camera, camera == r ? own : !own);
            }
            world.place(r, 0, 0, 0);
            world.set16(r, racerIndex, static_cast<int32_t>(r));
            world.set16(r, trickKind, 1);
            world.set16(r, grabTrickId, 0);
            game::updateRacePlayerVoiceSounds(world.rdram(), world.racer(r));
            std::vector<uint32_t> popups;
            // Scans all 216 task records directly instead of following the list. The inUse check
            // keeps a free record with an old callback value from being counted.
            for (uint32_t t = 0; t < 216; ++t) {
                const uint32_t task = game::callbackTaskRecord(t);
                if (world.memory().s16(task + game::callback_task::inUse) != 0 &&
                    world.memory().u32(task + game::callback_task::callback) == game::addr::initRaceUiScorePopup) {
                    popups.push_back(task);
                }
            }
            ASSERT_EQ(popups.size(), own ? 1u : 0u);
            if (own) {
                // 101 is the table entry for count 1, so the popup shows the points of this jump.
                EXPECT_EQ(world.memory().s32(popups[0] + game::popup_task::points), 101);
                EXPECT_EQ(world.memory().u8(popups[0] + game::popup_task::indexOrFlag), r);
            }
        }
    }
}

TEST_F(RacerScore, NoScoreOutsideTheNormalModeButTheSoundWithoutParticipation) {
    // The title demo flag stops the points and the sound alike, unlike the isRacing case below,
    // where only the points are withheld.
    world.memory().set_u8(game::raceSession + game::race_session::titleDemoFlag, 1);
    jump(1, 0);
    EXPECT_EQ(world.s32(1, score), 0);
    EXPECT_TRUE(effects().empty());
    world.memory().set_u8(game::raceSession + game::race_session::titleDemoFlag, 0);
    world.set8(1, isRacing, 0);
    jump(1, 0);
    EXPECT_EQ(world.s32(1, score), 0) << "no points";
    EXPECT_EQ(effects().size(), 1u) << "the sound still plays";
}

TEST_F(RacerScore, TrickAttackKeepsPointsComboAndTheBonusOnce) {
    trickAttack();
    // Bits 2 to 9 are set and only count 1 is missing. The next jump adds bit 1, which completes
    // the set, pays 300 and sets bit 0, giving 0x3FF.
    world.set16(1, landedTrickBits, 0x3FC);  // counts 2 to 9
    world.set8(1, trickResult, 4);
    world.set8(1, bestTrickCombo, 4);
    jump(1, 2);  // 10 + 10: completes the counts
    EXPECT_EQ(world.s16(1, trickScoreCounter), 20 + 300);
    EXPECT_EQ(world.memory().u16(world.racer(1) + landedTrickBits), 0x3FF);
    EXPECT_EQ(world.s8(1, trickResult), 5);
    // The best combo rises with the current one because the two were level at 4.
    EXPECT_EQ(world.s8(1, bestTrickCombo), 5);
    EXPECT_EQ(effects(), (std::vector<std::pair<int, int>>{{0x51, 90}})) << "the bonus sound; no score in mode 1";
    clearSounds();
    jump(1, 2);
    // The set is still complete, but only 20 is added, 320 to 340, since bit 0 records that the
    // bonus has been paid.
    EXPECT_EQ(world.s16(1, trickScoreCounter), 340) << "the bonus once";
    EXPECT_EQ(effects(), (std::vector<std::pair<int, int>>{{0x51, 90}})) << "20 is in 20..39";

    struct Step {
        int16_t count, kind;
        int sound;
    };
    // The sounds go up with the points in this mode's own steps, and the last row scores nothing
    // and must stay silent.
    for (const Step& s : std::vector<Step>{{0, 3, 0x4D}, {1, 0, 0x4E}, {1, 1, 0x4F}, {9, 0, 0x50}, {0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << s.count << "/" << s.kind);
        clearSounds();
        jump(s.count, s.kind);
        if (s.sound == 0) {
            EXPECT_TRUE(effects().empty()) << "nothing to score, nothing changes";
        } else {
            EXPECT_EQ(effects(), (std::vector<std::pair<int, int>>{{s.sound, 90}}));
        }
    }
    // The caps: 99 in a row, 9999 points.
    world.set8(1, trickResult, 99);
    world.set8(1, bestTrickCombo, 99);
    world.set16(1, trickScoreCounter, 9990);
    // The jump would take the combo to 100 and the points past 9999, so both have to stop at their
    // limits.
    jump(9, 0);
    EXPECT_EQ(world.s8(1, trickResult), 99);
    EXPECT_EQ(world.s16(1, trickScoreCounter), 9999);
}

TEST_F(RacerScore, TheLandingRumblesAndSoundsByTheFall) {
    struct Case {
        int32_t velocityY;
        int volume;
        int rumble;
    };
    // The volume is the downward speed shifted right by 13 and held within 70 to 127: 80 << 13
    // gives 80, 500 << 13 gives 127. Rumble becomes 2 above 80. Moving upward counts as no fall.
    // INT32_MIN expects the minimum as well, because its negation wraps to itself and stays
    // negative.
    const std::vector<Case> cases = {
        {0, 70, 1},           {-(70 << 13), 70, 1},   {-(80 << 13), 80, 1},
        {-(81 << 13), 81, 2}, {-(127 << 13), 127, 2}, {-(500 << 13), 127, 2},
        {0x7FFFFFFF, 70, 1},  {INT32_MIN, 70, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocityY);
        clearSounds();
        world.set32(1, velocityY, c.velocityY);
        // Starts from 5 so that the 0 expected below must have been written by the landing.
        world.set8(1, rumblePattern, 5);
        game::updateRacePlayerLoopingSound(world.rdram(), world.racer(1));
        EXPECT_EQ(world.s16(1, rumbleFrames), c.rumble);
        EXPECT_EQ(world.s8(1, rumblePattern), 0);
        // The list head is the address of the newest state of the list after one landing; zero
        // would mean that nothing was queued.
        const uint32_t request = world.memory().u32(game::pendingPositionalSoundRequests);
        ASSERT_NE(request, 0u);
        namespace req = game::audio::positional_sound_request;
        EXPECT_EQ(world.memory().s16(request + req::effect), 0x21);
        EXPECT_EQ(world.memory().s16(request + req::volume), c.volume);
        EXPECT_EQ(world.memory().s16(request + req::priority), 50);
        // 0x10000 is the x the constructor gave racer 1, so the sound is placed at the racer.
        EXPECT_EQ(world.memory().s32(request + req::position), 0x10000);
    }
    clearSounds();
    world.set8(1, isGhost, 1);
    // A speed of 90 is above the rumble step, so the ghost's landing still sets 2 rumble frames
    // although no sound is requested.
    world.set32(1, velocityY, -(90 << 13));
    game::updateRacePlayerLoopingSound(world.rdram(), world.racer(1));
    EXPECT_EQ(world.memory().u32(game::pendingPositionalSoundRequests), 0u) << "a ghost lands silently";
    EXPECT_EQ(world.s16(1, rumbleFrames), 2);
}

}  // namespace racer_score_test
