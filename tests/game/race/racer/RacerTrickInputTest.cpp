// Trick input, voices and rumble over synthetic game tables: the stick's
// direction codes as a table, a two-step sequence that holds its code while the
// last direction is held, a wrong direction that restarts, the last completing
// sequence of a character winning, the computer racer's masked random byte;
// the voice kinds with their tables, the two recordings and kind 3's minimum
// volume, ghosts and kinds outside 0..7 silent; the rumble patterns step by
// step on the controller port, pattern 2 cut to six steps, computers and ghosts
// still.

#include <gtest/gtest.h>

#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using namespace game::race_player;

// These are the held-button bits; a sequence entry's mask holds the same bits shifted down by 16,
// so right (0x40000) is mask 4 and left (0x80000) is mask 8.
constexpr uint32_t kStickUp = 0x10000, kStickDown = 0x20000, kStickRight = 0x40000, kStickLeft = 0x80000;
constexpr int16_t kNever = 0x7FFF;  // a direction mask no stick gives

class RacerTrickInput : public RacerServicesTest {
protected:
    // The sequences are neutralised before each test so that only those a test writes itself can
    // complete. Held bits 16..19 give a mask of 15 at most, which cannot equal 0x7FFF.
    RacerTrickInput() {
        // Every sequence of every character waits for a direction that never comes.
        for (const auto& character : game::kRaceCharacterSequences) {
            for (uint32_t k = 0; k < character.count; ++k) {
                sequence(character.sequences[k].table, {{kNever, 0}});
            }
        }
    }
    // A result of 0 means the sequence goes on to the next entry; a nonzero result ends it and is
    // the code returned.
    struct Entry {
        int16_t mask, result;
    };
    // Entries are 4 bytes, the mask first and the result at +2. No terminator is written, so the
    // last entry needs a nonzero result or a mask that is not matched; otherwise the sequence
    // would run on into whatever follows in the table.
    void sequence(uint32_t table, std::vector<Entry> entries) {
        for (size_t k = 0; k < entries.size(); ++k) {
            memory_.set_u16(table + 4 * static_cast<uint32_t>(k), static_cast<uint16_t>(entries[k].mask));
            memory_.set_u16(table + 4 * static_cast<uint32_t>(k) + 2, static_cast<uint16_t>(entries[k].result));
        }
    }
    int32_t frame(uint32_t held) {
        memory_.set_u32(racer(0) + heldButtons, held | 0x8000);  // A held too: only bits 16..19 count
        return game::updateRacePlayerSurfaceCue(rdram(), racer(0));
    }
};

TEST_F(RacerTrickInput, TheStickGivesDirectionCodesTheDiagonalsWinning) {
    struct StickCase {
        int8_t x, y;
        int32_t code;
    };
    // The pairs sit on both sides of two thresholds: a straight direction needs 30 on its axis (29
    // gives 0), a diagonal needs 26 on both (25, 25 gives 0). So 29, 40 is already the diagonal 5,
    // while 30, -25 is still plain right, 3.
    const std::vector<StickCase> cases = {
        {0, 0, 0},    {30, 30, 5},  {29, 40, 5}, {10, 40, 1},   {26, -26, 7},    {25, 25, 0},
        {0, 30, 1},   {0, -30, 2},  {30, 0, 3},  {-30, 0, 4},   {-26, 26, 6},    {-26, -26, 8},
        {-29, 29, 6}, {30, -25, 3}, {29, 0, 0},  {127, 127, 5}, {-128, -128, 8},
    };
    setU8(0, characterId, 6);  // no sequences: the stick alone
    for (const StickCase& c : cases) {
        // The stick bytes are stored unsigned but must be read back signed: -30 is stored as 0xE2
        // and has to give left, 4.
        setU8(0, stickX, static_cast<uint8_t>(c.x));
        setU8(0, stickY, static_cast<uint8_t>(c.y));
        EXPECT_EQ(frame(0), c.code) << int{c.x} << ", " << int{c.y};
    }
}

TEST_F(RacerTrickInput, ASequenceCompletesAndHoldsItsCodeWhileItsLastDirectionIsHeld) {
    sequence(0x800DE590, {{4, 0}, {1, 12}});  // character 0, slot 0: right, then up
    struct Step {
        uint32_t held;
        int32_t code;
        int16_t step;
    };
    // Right matches entry 0 and centring keeps the step at 0. The change to up only moves to step
    // 1; up is compared one frame later and gives 12 for as long as it is held. Down then drops
    // back to step 0, where up alone does nothing until right has matched again.
    const std::vector<Step> steps = {
        {kStickRight, 0, 0}, {0, 0, 0},        {kStickUp, 0, 1},    {kStickUp, 12, 1}, {kStickUp, 12, 1},
        {kStickDown, 0, 0},  {kStickUp, 0, 0}, {kStickRight, 0, 0}, {kStickUp, 0, 1},  {kStickUp, 12, 1},
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(frame(steps[k].held), steps[k].code);
        EXPECT_EQ(s16(0, trickInputStep), steps[k].step);
    }
    // The sequence is complete at this point with up still held, so without the reset the next
    // frame of up would return 12 again. State and step are 16-bit values, one pair for each of
    // the six slots.
    game::resetRacePlayerSurfaceCueState(rdram(), racer(0));
    for (uint32_t slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(s16(0, trickInputState + 2 * slot), 0);
        EXPECT_EQ(s16(0, trickInputStep + 2 * slot), 0);
    }
    EXPECT_EQ(frame(kStickUp), 0) << "after the reset the sequence starts over";
}

TEST_F(RacerTrickInput, AWrongDirectionSendsTheSequenceBackToItsFirstEntry) {
    sequence(0x800DE590, {{4, 0}, {1, 0}, {2, 9}});  // right, up, down
    EXPECT_EQ(frame(kStickRight), 0);
    EXPECT_EQ(frame(kStickLeft), 0) << "a change after a match moves on to the next entry";
    EXPECT_EQ(s16(0, trickInputStep), 1);
    EXPECT_EQ(frame(kStickLeft), 0) << "left is not up: back to the first entry";
    EXPECT_EQ(s16(0, trickInputStep), 0);
    // Centring is allowed once a direction matched; the next one is compared
    // on the frame after the change.
    for (const uint32_t held : {kStickRight, kStickUp, kStickUp, 0u, kStickDown}) {
        EXPECT_EQ(frame(held), 0);
    }
    // The loop's last frame, the change to down, only moved to step 2; this second frame of down
    // is the one compared with mask 2, and it returns 9.
    EXPECT_EQ(frame(kStickDown), 9);
}

TEST_F(RacerTrickInput, TheLastCompletingSequenceOfTheCharacterWins) {
    setU8(0, characterId, 1);  // tested in slot order 3, 0, 1, 2, 4, 5
    // Up completes both the 20 and the 30 sequence in the same frame, and the one tested later
    // overwrites the earlier result. A first entry is compared at once, so one frame is enough
    // here, unlike for later entries.
    sequence(0x800DE5EC, {{1, 20}});
    sequence(0x800DE5C0, {{1, 30}});
    sequence(0x800DE5FC, {{2, 40}});
    EXPECT_EQ(frame(kStickUp), 30);
    EXPECT_EQ(frame(kStickDown), 40);
    setU8(0, stickY, 40);
    EXPECT_EQ(frame(0), 1) << "no sequence complete: the stick's code";
}

TEST_F(RacerTrickInput, AComputerRacerDrawsItsCodeAtRandom) {
    // The twin starts from the same synthetic data and so the same random state. The two stay in
    // step only while the computer racer takes exactly one draw a frame.
    GuestRdram twin;
    write_synthetic_game_data(twin.rdram());
    setU8(0, cpuControlled, 1);
    setU8(0, cpuTrickMask, 0x0B);
    // A player holding up would get 12 from this sequence. The mask 0x0B has bit 2 clear, so a
    // masked draw can never be 12, and a computer racer that followed the sequence would fail the
    // comparison.
    sequence(0x800DE590, {{1, 12}});
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(frame(kStickUp), game::randomNextMain(twin.rdram()) & 0x0B);
    }
}

class RacerVoices : public RacerServicesTest {
protected:
    static constexpr uint32_t kScratch = 0x80400000;
    static constexpr int16_t kScratchHandle = 3;
    RacerVoices() {
        // The frame's render scratch, where the positional requests go.
        memory_.set_u16(game::assetHandles, static_cast<uint16_t>(kScratchHandle));
        // The handle's record and the cursor must both point at the scratch block, since the
        // requests are allocated from there.
        const uint32_t record = game::relocatableHeapRecordAddress(kScratchHandle);
        memory_.set_u32(record + game::relocatable_heap_block::base, kScratch);
        memory_.set_u32(game::renderScratchCursor, kScratch);
        // Voice tables: the id of an entry tells its address.
        for (const auto& voice : game::kRaceVoiceTables) {
            // 24 bytes hold two 16-bit recordings for each of six characters. An id depends only
            // on its entry's address, so tables whose ranges overlap would still write the same
            // values.
            for (uint32_t k = 0; k < 24; k += 2) {
                memory_.set_u16(voice.table + k, static_cast<uint16_t>(voice.table - 0x800DE800 + k));
            }
        }
        // The copy is taken after the tables are written and before any draw, so the twin's next
        // random number is the one the first voice will use.
        twin_.set_bytes(0x80000000, memory_.bytes(0x80000000, guest::kConsoleMemorySize));
        setVector(racer(2) + positionX, 1, 2, 3);
        setU8(2, characterId, 3);
    }
    struct Request {
        int16_t effect, volume, priority, kind, minimumVolume;
        int32_t x, y, z;
    };
    // Follows the pending list from its head through the next links; address 0 ends it.
    std::vector<Request> requests() const {
        namespace req = game::audio::positional_sound_request;
        std::vector<Request> out;
        for (uint32_t r = memory_.u32(game::pendingPositionalSoundRequests); r != 0; r = memory_.u32(r + req::next)) {
            out.push_back({memory_.s16(r + req::effect), memory_.s16(r + req::volume), memory_.s16(r + req::priority),
                           memory_.s16(r + req::kind), memory_.s16(r + req::minimumVolume),
                           memory_.s32(r + req::position), memory_.s32(r + req::position + 4),
                           memory_.s32(r + req::position + 8)});
        }
        return out;
    }
    GuestRdram twin_;  // the same random sequence
};

TEST_F(RacerVoices, EachKindPlaysItsCharactersRecordingAtTheRacer) {
    for (int16_t kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(kind);
        // Emptying the list head leaves only this kind's request to be found, which the size check
        // below relies on.
        memory_.set_u32(game::pendingPositionalSoundRequests, 0);
        game::enqueueRacePlayerVoiceSound(rdram(), racer(2), kind);
        const auto& voice = game::kRaceVoiceTables[static_cast<size_t>(kind)];
        // Kinds 0..3 have two recordings per character, picked by the low random bit: character 3
        // reads offset 12 or 14. Kinds 4..7 have one, at offset 6, and draw nothing, so the twin
        // must draw only in the first branch. For kind 3 the effect is 0x7C + 12 or 14, that is
        // 136 or 138.
        const uint32_t offset = kind < 4 ? 4 * 3 + 2 * (game::randomNextMain(twin_.rdram()) & 1u) : 2 * 3;
        const uint32_t table = kind == 3 ? 0x800DE87C : voice.table;
        EXPECT_EQ(voice.table, table) << "kind 3 uses kind 2's recordings";
        const std::vector<Request> r = requests();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].effect, static_cast<int16_t>(table - 0x800DE800 + offset));
        EXPECT_EQ(r[0].volume, 127);
        EXPECT_EQ(r[0].priority, 90);
        EXPECT_EQ(r[0].kind, game::audio::kPositionalRacerOneShotBase + 2) << "racer 2's one-shot";
        EXPECT_EQ(r[0].minimumVolume, kind == 3 ? 96 : 0);
        EXPECT_EQ(r[0].x, 1);
        EXPECT_EQ(r[0].y, 2);
        EXPECT_EQ(r[0].z, 3);
    }
}

TEST_F(RacerVoices, GhostsAndKindsOutsideTheEightAreSilent) {
    for (const int16_t kind : {int16_t{8}, int16_t{-1}, int16_t{0x7FFF}}) {
        game::enqueueRacePlayerVoiceSound(rdram(), racer(2), kind);
    }
    setU8(2, isGhost, 1);
    game::enqueueRacePlayerVoiceSound(rdram(), racer(2), 0);
    EXPECT_TRUE(requests().empty());
    // No random draw was taken: the next one is the twin's first.
    setU8(2, isGhost, 0);
    // Kind 1 chooses between two recordings, ids 112 and 114 for character 3, so its choice
    // depends on the random state the silent calls left behind.
    game::enqueueRacePlayerVoiceSound(rdram(), racer(2), 1);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].effect,
              static_cast<int16_t>(0x64 + 4 * 3 + 2 * (game::randomNextMain(twin_.rdram()) & 1u)));
}

class RacerRumble : public RacerServicesTest {
protected:
    // The gate and all four port bits are set so that the pattern and the racer's own state alone
    // decide whether a motor starts.
    RacerRumble() {
        memory_.set_u8(game::rumbleGate, 1);
        memory_.set_u8(game::rumblePakPortMask, 0xF);
        // Pattern 2: on, off, on, on, off, on, then bytes that would be on.
        const uint8_t pattern2[16] = {1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        // The three tables differ in shape so that the frames show which one was read. The tail of
        // pattern 2 is all on, so running past step 5 would give on, on where the restart gives
        // on, off.
        for (uint32_t k = 0; k < 16; ++k) {
            memory_.set_u8(game::raceRumblePattern2 + k, pattern2[k]);
            memory_.set_u8(game::raceRumblePatternDefault + k, k % 2 == 0 ? 1 : 0);
            memory_.set_u8(game::raceRumblePattern1 + k, k < 3 ? 1 : 0);
        }
    }
    // One frame of racer `index`: whether its port's motor was asked to start.
    bool frame(uint32_t index) {
        // The request is cleared first; one left from an earlier frame would make an off step look
        // like on.
        memory_.set_u16(game::rumbleStartRequests + 2 * index, 0);
        game::updateRacePlayerRumble(rdram(), racer(index));
        return memory_.u16(game::rumbleStartRequests + 2 * index) != 0;
    }
};

TEST_F(RacerRumble, PatternTwoPlaysItsSixStepsOverAndOver) {
    setS16(1, rumbleFrames, 10);
    setU8(1, rumblePattern, 2);
    // Ten frames play steps 0..5 and then 0..3, which leaves the step at 4.
    const std::vector<bool> expected = {true, false, true, true, false, true, true, false, true, true};
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(frame(1), expected[k]) << "frame " << k;
    }
    EXPECT_EQ(s16(1, rumbleFrames), 0);
    EXPECT_EQ(s16(1, rumbleStep), 4);
    EXPECT_FALSE(frame(1));
    EXPECT_EQ(s16(1, rumbleStep), 0) << "back to step 0 once the frames run out";
}

TEST_F(RacerRumble, OtherPatternsPlaySixteenStepsAndTheStepCarriesOver) {
    struct PatternCase {
        int8_t pattern;
        int16_t startStep;
        std::vector<bool> expected;
    };
    // Pattern 7 has no table of its own and plays the default one: from step 14 it goes 14, 15, 0,
    // 1, so on, off, on, off. Pattern 1 from step 15 is off once, then on for steps 0..2.
    const std::vector<PatternCase> cases = {
        {0, 0, {true, false, true, false}},
        {7, 14, {true, false, true, false}},
        {1, 1, {true, true, false, false}},
        {1, 15, {false, true, true, true}},
    };
    for (const PatternCase& c : cases) {
        SCOPED_TRACE(int{c.pattern});
        setU8(0, rumblePattern, static_cast<uint8_t>(c.pattern));
        setS16(0, rumbleStep, c.startStep);
        // The count equals the frames played, so the loop never reaches the idle frame that would
        // set the step back to 0.
        setS16(0, rumbleFrames, static_cast<int16_t>(c.expected.size()));
        for (size_t k = 0; k < c.expected.size(); ++k) {
            EXPECT_EQ(frame(0), c.expected[k]) << "frame " << k;
        }
    }
}

TEST_F(RacerRumble, ComputersAndGhostsNeverRumble) {
    for (const uint32_t field : std::initializer_list<uint32_t>{cpuControlled, isGhost}) {
        // Both flags are cleared before one is set, so each is shown to silence the racer by
        // itself.
        setU8(3, cpuControlled, 0);
        setU8(3, isGhost, 0);
        setU8(3, field, 1);
        // Nonzero frames and step show that the update leaves the state alone: a count of 5 would
        // otherwise drop to 4, and the step would move on from 3.
        setS16(3, rumbleFrames, 5);
        setS16(3, rumbleStep, 3);
        EXPECT_FALSE(frame(3));
        EXPECT_EQ(s16(3, rumbleFrames), 5);
        EXPECT_EQ(s16(3, rumbleStep), 3);
    }
}

}  // namespace
}  // namespace phc::test
