// The sound manager against a recording music player and the real kernel heap:
// the effect ring and its bound, one start per frame, priorities and handle
// reuse, music requests and bank loads from a scripted cartridge (and the bank
// data that must be refused), positional volumes at hand-computed distances,
// the set-up and the order of one frame's work.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "execution/guest/O32Args.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"

// The module's audio microcode: with it the set-up brings the music player up.
extern "C" int aspMain(uint8_t*, uint32_t) { return 0; }

namespace {

namespace o32 = phc::guest::o32;
using namespace game;
using namespace game::audio;
using phc::continuation::Action;
using phc::continuation::Descriptor;
using phc::continuation::Frame;
using phc::continuation::FunctionId;

// Stack pointer given to each function that `run` starts. The stack grows down from here and o32
// places arguments past the fourth just above it, while `kPoint` lies 0x1000 bytes higher, out of
// their way.
constexpr uint32_t kStack = 0x80300000;

// One logged call with its argument words in calling order. Float arguments are kept as raw bit
// patterns, so tests compare them through `std::bit_cast`.
struct Call {
    std::string name;
    std::vector<uint32_t> args;
};

// The music player's calls, swapped for recorders while an instance lives: starts
// hand out handles from 1 (or 0 when refused), a handle plays until end() and
// the asks answer from that; osStopThread and osStartThread are recorded in the
// same log so the pauses can be checked around the calls.
class RecordingMusicPlayer {
public:
    // The recorders are static functions that reach the instance through `active_`, so it is set
    // before the first one is installed. There is one such pointer, so two instances must not be
    // alive together.
    RecordingMusicPlayer() {
        active_ = this;
        for (size_t i = 0; i < kRecorded.size(); ++i)
            swap(i, true);
        // The thread routines are bound by name instead of being registered under a `FunctionId`,
        // so they bypass `swap` and its saved descriptors.
        phc::continuation::bind_hle_routine("osStopThread_relux", &stop_thread);
        phc::continuation::bind_hle_routine("osStartThread_relux", &start_thread);
    }
    // Puts the saved descriptors back and unbinds the thread routines before `active_` goes null,
    // so no installed recorder is left pointing at a dead instance.
    ~RecordingMusicPlayer() {
        for (size_t i = 0; i < kRecorded.size(); ++i)
            swap(i, false);
        phc::continuation::bind_hle_routine("osStopThread_relux", nullptr);
        phc::continuation::bind_hle_routine("osStartThread_relux", nullptr);
        active_ = nullptr;
    }

    // Log of calls in the order they arrive, thread pauses included. Tests clear it to look at one
    // phase alone; clearing it leaves `live` and `next_handle` as they were.
    std::vector<Call> calls;
    // Handles that count as playing. A recorded MusHandleStop or MusStop leaves this set alone, so
    // a sound told to stop goes on playing until the test calls `end`, which is how the fade and
    // wait paths are exercised.
    std::set<uint32_t> live;
    // Shared by songs and effects. A refused start does not use up a number, so the first start
    // after a refusal still gets 1.
    uint32_t next_handle = 1;
    bool refuse_effects = false;
    bool refuse_songs = false;
    std::vector<uint32_t> config;  // MusInitialize's record, word by word

    void end(uint32_t handle) { live.erase(handle); }
    // Returns copies in call order, so a result stays valid after `calls` is cleared.
    std::vector<Call> of(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == name)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(c.name);
        return out;
    }

private:
    // `args` is how many o32 argument words the recorder reads for this function; too small a
    // number would cut the logged call short.
    struct Recorded {
        FunctionId id;
        const char* name;
        int args;
    };
    // The position in this table also indexes `real_` and `kSteps` and is the template argument of
    // `step`. A new entry therefore needs the size of all three arrays raised and another
    // `step<N>` added.
    static constexpr std::array<Recorded, 10> kRecorded = {{
        {fn::MusInitialize, "MusInitialize", 1},
        {fn::MusStartSong, "MusStartSong", 1},
        {fn::MusStartEffect2, "MusStartEffect2", 5},
        {fn::MusStop, "MusStop", 2},
        {fn::MusAsk, "MusAsk", 1},
        {fn::MusHandleStop, "MusHandleStop", 2},
        {fn::MusHandleAsk, "MusHandleAsk", 1},
        {fn::MusHandleSetVolume, "MusHandleSetVolume", 2},
        {fn::MusHandleSetFreqOffset, "MusHandleSetFreqOffset", 2},
        {fn::MusSetMasterVolume, "MusSetMasterVolume", 2},
    }};

    static inline RecordingMusicPlayer* active_ = nullptr;
    // Descriptors as they were before the recorders went in, kept so that the destructor can
    // register them again.
    std::array<Descriptor, 10> real_{};

    // Exchanges one function's descriptor in either direction. The old registration is withdrawn
    // before the new one is made under the same id, and the recorder starts from a copy of the
    // real descriptor so that its other fields carry over.
    void swap(size_t index, bool in) {
        const FunctionId id = kRecorded[index].id;
        if (in)
            real_[index] = phc::continuation::descriptor(id);
        withdraw(id);
        Descriptor d = real_[index];
        if (in) {
            // The recorder finishes in its first step and never suspends, so it needs neither
            // resume states nor scratch slots.
            d.step = kSteps[index];
            d.resume_states = 0;
            d.scratch_slots = 0;
        }
        phc::continuation::register_function(d);
    }
    // Withdraws whatever the predicate matches, here the descriptor with this one id. The pointer
    // passed along refers to the by-value parameter, which lives until the call returns.
    static void withdraw(FunctionId id) {
        phc::continuation::withdraw_functions(
            [](const Descriptor& d, void* user) { return d.id == *static_cast<FunctionId*>(user); }, &id);
    }

    // Gives the result the guest code sees. Starts change the handle state and the two asks read
    // it; the other functions return 0 and have no effect beyond the log, apart from
    // MusInitialize, whose record is copied.
    static uint32_t answer(size_t index, uint8_t* rdram, const std::vector<uint32_t>& a) {
        RecordingMusicPlayer& p = *active_;
        const std::string name = kRecorded[index].name;
        if (name == "MusInitialize") {
            // The record is copied out of guest memory during the call, so a test can still
            // inspect it after the caller has reused that memory. A second initialise replaces the
            // first copy.
            p.config.clear();
            for (uint32_t off = 0; off < music_config::size; off += 4)
                p.config.push_back(phc::guest::load_u32(rdram, a[0] + off));
            return 0;
        }
        if (name == "MusStartEffect2" || name == "MusStartSong") {
            // A refusal returns handle 0 and leaves `live` untouched, but the attempt is already
            // in the log, so tests can count retries.
            if (name == "MusStartEffect2" ? p.refuse_effects : p.refuse_songs)
                return 0;
            p.live.insert(p.next_handle);
            return p.next_handle++;
        }
        if (name == "MusHandleAsk")
            return p.live.count(a[0]) != 0 ? 1 : 0;
        // The flags argument is ignored: songs and effects are counted together. Tests that care
        // which kind was asked about must check the logged argument.
        if (name == "MusAsk")
            return static_cast<uint32_t>(p.live.size());
        return 0;
    }

    // The index is a template parameter because a step function gets no user data; each
    // instantiation knows its own table row.
    template <size_t I>
    static Action step(uint8_t* rdram, relux_context* ctx, Frame&) {
        std::vector<uint32_t> a;
        for (int n = 0; n < kRecorded[I].args; ++n)
            a.push_back(o32::arg(rdram, ctx, static_cast<unsigned>(n)));
        // Logged before the answer is worked out, so the log shows refused starts as well.
        active_->calls.push_back({kRecorded[I].name, a});
        o32::set_result(ctx, answer(I, rdram, a));
        return Action::ret();
    }
    static constexpr std::array<phc::continuation::StepFunction, 10> kSteps = {
        &step<0>, &step<1>, &step<2>, &step<3>, &step<4>, &step<5>, &step<6>, &step<7>, &step<8>, &step<9>};

    // Needs just the first argument, the thread, which is in a register, so guest memory is not
    // consulted. It is logged under the plain name without the binding suffix.
    static void stop_thread(uint8_t*, relux_context* ctx) {
        active_->calls.push_back({"osStopThread", {o32::arg(ctx, 0)}});
    }
    static void start_thread(uint8_t*, relux_context* ctx) {
        active_->calls.push_back({"osStartThread", {o32::arg(ctx, 0)}});
    }
};

// Fixture with a guest memory image, the recording player and an idle sound manager. Tests call
// the host functions directly or go through `run`, then inspect guest memory and the player's log.
// `frame` stands for one game frame, and no request reaches the player before it unless a test
// runs another entry point itself.
class SoundManager : public ::testing::Test {
protected:
    void SetUp() override {
        initRelocatableHeap(rdram());
        initMenuAssetHandles(rdram());
        allocRenderCallbackScratchBuffer(rdram());
        // Builds the sine table the positional volumes read: 4096 signed halfwords for a full
        // turn, so entry 1024 is the peak, 32767, and entry 512 is 23170. The expected volumes
        // below depend on this rounding.
        for (uint32_t i = 0; i < 4096; ++i) {
            const double value = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
            ram.set_u16(kSineTableAddress + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(value)));
        }
        // The set-up's heap blocks and the request tables, without the bank
        // load (the tests of the set-up itself run it whole).
        setAssetHandle(rdram(), kAudioHeapSlot, allocRelocatableHeapBlock(rdram(), kAudioHeapSize));
        setAssetHandle(rdram(), kSongBufferSlot, allocRelocatableHeapBlock(rdram(), kSongBufferSize));
        // Address of the first word past the song buffer. It is filled with a pattern so that a
        // bank load running even one byte over the end shows up.
        sentinel = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kSongBufferSlot)) + kSongBufferSize;
        ram.set_u32(sentinel, 0xA5A5A5A5u);
        initTablesOnly();
    }

    uint8_t* rdram() { return ram.rdram(); }
    // Runs a registered function to completion on a fresh register context and returns its o32
    // result word. Guest memory carries over between calls; registers do not.
    uint32_t run(FunctionId id, std::vector<uint32_t> args = {}) {
        relux_context ctx{};
        // Set before the arguments, since those past the fourth are stored relative to the stack
        // pointer. The address is sign-extended as a 64-bit MIPS register holds it.
        ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
        for (size_t i = 0; i < args.size(); ++i)
            o32::set_arg(rdram(), &ctx, static_cast<unsigned>(i), args[i]);
        const phc::continuation::Execution done = phc::test::run_function(rdram(), id, ctx);
        return o32::result(&done.context);
    }
    // The request-table half of the set-up (steps 1 to 4), the music player untouched.
    void initTablesOnly() {
        const uint32_t heap = getAssetHandle(rdram(), kAudioHeapSlot);
        (void)heap;
        ram.set_u32(musicRequestKind, 0);
        ram.set_u32(musicRequestValue, 0);
        ram.set_u32(currentMusicHandle, 0);
        // Nothing plays yet, so the stop counts as already issued. Starting a song resets this to
        // 0.
        ram.set_u32(musicStopIssued, 1);
        // Reads as -1, which equals no bank number, so the first request for a bank, number 0
        // included, is not mistaken for a repeat of the current one.
        ram.set_u32(currentMusicBank, 0xFFFFFFFFu);
        // Slot i holds node i, and nodes are taken from the top, so with 13 nodes the first one
        // handed out is node 12.
        for (uint32_t i = 0; i < kSoundEffectHandleNodeCount; ++i)
            ram.set_u32(freeSoundEffectHandleStack + 4 * i, soundEffectHandleNode(i));
        ram.set_u32(freeSoundEffectHandleCount, kSoundEffectHandleNodeCount);
        ram.set_u8(currentSoundEffectRequest, 0);
        // Equal read and write indices mean an empty ring.
        ram.set_u32(soundEffectQueueWriteIndex, 0);
        ram.set_u32(soundEffectQueueReadIndex, 0);
        ram.set_u32(activeSoundEffectHandleHead, 0);
        ram.set_u32(activeSoundEffectHandleTail, 0);
    }
    void frame() { run(fn::updateSoundManager); }
    // Effect numbers of the starts attempted so far, in order, including those the player refused.
    std::vector<uint32_t> started_effects() const {
        std::vector<uint32_t> out;
        for (const Call& c : player.of("MusStartEffect2"))
            out.push_back(c.args[0]);
        return out;
    }
    // The active list from head to tail, as (handle, priority).
    std::vector<std::pair<uint32_t, uint32_t>> active_list() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // The list can hold at most 13 nodes, so the limit of 20 matters only if a broken link
        // makes it circular; the test then fails instead of hanging.
        for (uint32_t n = ram.u32(activeSoundEffectHandleHead); n != 0 && out.size() < 20;
             n = ram.u32(n + sound_effect_handle_node::next))
            out.emplace_back(ram.u32(n + sound_effect_handle_node::handle),
                             ram.u16(n + sound_effect_handle_node::priority));
        return out;
    }
    // Coordinates are 16.16 fixed point, so callers multiply by `kUnit`. `in_use` is written as a
    // raw byte because the volume code accepts exactly 1, and tests also try 0 and 2.
    void camera(uint32_t index, int32_t x, int32_t y, int32_t z, uint8_t in_use = 1) {
        const uint32_t record = raceCameras + kRaceCameraSize * index;
        ram.set_u32(record + race_camera::focusPoint, static_cast<uint32_t>(x));
        ram.set_u32(record + race_camera::focusPoint + 4, static_cast<uint32_t>(y));
        ram.set_u32(record + race_camera::focusPoint + 8, static_cast<uint32_t>(z));
        ram.set_u8(record + race_camera::viewState, in_use);
    }
    // Reuses a single address, so each call moves the point that earlier calls returned.
    uint32_t point(int32_t x, int32_t y, int32_t z) {
        ram.set_u32(kPoint, static_cast<uint32_t>(x));
        ram.set_u32(kPoint + 4, static_cast<uint32_t>(y));
        ram.set_u32(kPoint + 8, static_cast<uint32_t>(z));
        return kPoint;
    }
    // Places a racer through its record. Racer sounds started without a point, such as the looping
    // update, take their distance from this position.
    void racer_at(int32_t racer, int32_t x, int32_t y, int32_t z) {
        const uint32_t p = racePlayers + kRacePlayerSize * static_cast<uint32_t>(racer) + race_player::positionX;
        ram.set_u32(p, static_cast<uint32_t>(x));
        ram.set_u32(p + 4, static_cast<uint32_t>(y));
        ram.set_u32(p + 8, static_cast<uint32_t>(z));
    }
    int32_t volume_at(uint32_t position, int32_t volume) {
        return calculatePositionalSoundVolume(rdram(), position, volume);
    }

    static constexpr uint32_t kPoint = 0x80301000;
    // One world unit in 16.16 fixed point.
    static constexpr int32_t kUnit = 65536;
    phc::test::GuestRdram ram;
    RecordingMusicPlayer player;
    uint32_t sentinel = 0;
};

// ---- effect requests ----

TEST_F(SoundManager, TheRingHoldsSixtyThreeRequestsAndTakesMoreOnceOneIsStaged) {
    // `enqueueSoundEffect` returns 0 when the request is taken and 1 when the ring is full.
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(enqueueSoundEffect(rdram(), i, 5), 0) << i;
    EXPECT_EQ(enqueueSoundEffect(rdram(), 99, 5), 1);
    // The refused request left the write index alone, so it did not overwrite a waiting entry.
    EXPECT_EQ(ram.u32(soundEffectQueueWriteIndex), 63u);
    const uint32_t e = soundEffectQueueEntry(2);
    // Entry 2 byte by byte: active 1, effect 2, volume 255, pan 128, priority 5, and a last byte
    // of 0. The plain request fills in full volume and centre pan itself.
    EXPECT_EQ(ram.bytes(e, 6), (std::vector<uint8_t>{1, 2, 255, 128, 5, 0}));
    frame();  // stages and starts the oldest
    EXPECT_EQ(started_effects(), (std::vector<uint32_t>{0}));
    // Staging one request freed one slot, so 99 now fits and 100 is refused again.
    EXPECT_EQ(enqueueSoundEffect(rdram(), 99, 5), 0);
    EXPECT_EQ(enqueueSoundEffect(rdram(), 100, 5), 1);
}

TEST_F(SoundManager, ABurstStartsOneEffectPerFrameOldestFirst) {
    for (int i = 1; i <= 10; ++i)
        enqueueSoundEffect(rdram(), i, 5);
    for (int f = 1; f <= 10; ++f) {
        frame();
        ASSERT_EQ(started_effects().size(), static_cast<size_t>(f));
    }
    EXPECT_EQ(started_effects(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The ring is empty by now, so an extra frame must not repeat the last effect.
    frame();
    EXPECT_EQ(started_effects().size(), 10u);
    // Each start: effect, volume 255, pan 128, no restart, the priority.
    EXPECT_EQ(player.of("MusStartEffect2")[0].args, (std::vector<uint32_t>{1, 255, 128, 0, 5}));
}

TEST_F(SoundManager, EffectNumbersFrom112PlayEffectZero) {
    // 111 is the last number passed through. 112 and 255 are still queued and started, but as
    // effect 0.
    enqueueSoundEffect(rdram(), 111, 1);
    enqueueSoundEffect(rdram(), 112, 1);
    enqueueSoundEffect(rdram(), 255, 1);
    frame();
    frame();
    frame();
    EXPECT_EQ(started_effects(), (std::vector<uint32_t>{111, 0, 0}));
}

TEST_F(SoundManager, VolumeRequestsBelowOneQueueNothingAndLoudOnesAreCapped) {
    // The result is 0 here as well, so it does not prove that something was queued; the write
    // index has to be checked.
    EXPECT_EQ(enqueueSoundEffectWithVolume(rdram(), 3, 0, 1), 0);
    EXPECT_EQ(enqueueSoundEffectWithVolume(rdram(), 3, -40, 1), 0);
    EXPECT_EQ(ram.u32(soundEffectQueueWriteIndex), 0u);
    // 300 would not fit the volume byte and is stored as 255, while 77 is kept. They land in
    // entries 0 and 1, which shows that the two silent requests took no slot.
    EXPECT_EQ(enqueueSoundEffectWithVolume(rdram(), 3, 300, 1), 0);
    EXPECT_EQ(enqueueSoundEffectWithVolume(rdram(), 3, 77, 1), 0);
    EXPECT_EQ(ram.u8(soundEffectQueueEntry(0) + sound_effect_request::volume), 255);
    EXPECT_EQ(ram.u8(soundEffectQueueEntry(1) + sound_effect_request::volume), 77);
}

TEST_F(SoundManager, HandleNodesComeFromTheTopAndTheListKeepsPriorityOrder) {
    EXPECT_EQ(acquireSoundEffectHandleNode(rdram()), soundEffectHandleNode(12));
    // Gives the node back by raising the count again: taking node 12 left its entry in the stack,
    // so it is on top once more for the first start below.
    ram.set_u32(freeSoundEffectHandleCount, kSoundEffectHandleNodeCount);
    for (int prio : {5, 9, 5, 7})
        enqueueSoundEffect(rdram(), 1, prio);
    for (int f = 0; f < 4; ++f)
        frame();
    // Handles 1..4 in start order; equal priorities put the newer first.
    EXPECT_EQ(active_list(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 9}, {4, 7}, {3, 5}, {1, 5}}));
    // Handle 1 was started first and took node 12; it has the lowest priority and is the older of
    // the two fives, so it ends up at the tail.
    EXPECT_EQ(ram.u32(activeSoundEffectHandleTail), soundEffectHandleNode(12));
    // An effect that ended gives its node back on the next frame, and the next
    // start takes that node again.
    player.end(4);
    frame();
    EXPECT_EQ(active_list(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 9}, {3, 5}, {1, 5}}));
    // Four of 13 nodes were taken and one came back: 13 - 4 + 1 = 10. The top of the stack is
    // therefore slot 9.
    EXPECT_EQ(ram.u32(freeSoundEffectHandleCount), 10u);
    const uint32_t freed = ram.u32(freeSoundEffectHandleStack + 4 * 9);
    // Handles 1 to 4 took nodes 12, 11, 10 and 9, so the node freed by handle 4 is node 9.
    EXPECT_EQ(freed, soundEffectHandleNode(9));
    enqueueSoundEffect(rdram(), 2, 6);
    frame();
    EXPECT_EQ(ram.u32(freed + sound_effect_handle_node::handle), 5u);
}

TEST_F(SoundManager, AFullPoolDropsLowerPrioritiesAndStopsTheOldestOfTheLowestForEqualOnes) {
    // Uses up all 13 nodes. Effects 1 and 2 get priority 3 and the rest 8, so handle 1 is the
    // oldest of the lowest priority.
    for (int i = 0; i < 13; ++i)
        enqueueSoundEffect(rdram(), i + 1, i < 2 ? 3 : 8);
    for (int f = 0; f < 13; ++f)
        frame();
    ASSERT_EQ(ram.u32(freeSoundEffectHandleCount), 0u);
    // Below every started effect: dropped without a call.
    enqueueSoundEffect(rdram(), 50, 2);
    player.calls.clear();
    frame();
    EXPECT_TRUE(player.of("MusStartEffect2").empty());
    EXPECT_TRUE(player.of("MusHandleStop").empty());
    // A dropped request also clears the staging place; otherwise it would block the effects queued
    // behind it.
    EXPECT_EQ(ram.u8(currentSoundEffectRequest), 0);
    // Equal to the lowest: the oldest of those (handle 1) is told to stop once,
    // and the request waits staged.
    enqueueSoundEffect(rdram(), 51, 3);
    // Two frames pass while handle 1 still counts as playing. The second must not send another
    // stop, hence the single MusHandleStop expected below.
    frame();
    frame();
    ASSERT_EQ(player.of("MusHandleStop").size(), 1u);
    EXPECT_EQ(player.of("MusHandleStop")[0].args, (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(player.of("MusStartEffect2").empty());
    // 1 means the request is still staged and will be tried again on the next frame.
    EXPECT_EQ(ram.u8(currentSoundEffectRequest), 1);
    // The sweep of the frame in which it ended frees the node before the retry.
    player.end(1);
    frame();
    ASSERT_EQ(player.of("MusStartEffect2").size(), 1u);
    EXPECT_EQ(player.of("MusStartEffect2")[0].args[0], 51u);
}

TEST_F(SoundManager, AFailedStartCountsAsStartedAndItsNodeComesBack) {
    // The player answers with handle 0. The request is used up and not retried, yet it has taken a
    // node, which leaves 12 free until the next sweep.
    player.refuse_effects = true;
    enqueueSoundEffect(rdram(), 4, 1);
    frame();
    EXPECT_EQ(ram.u8(currentSoundEffectRequest), 0);
    EXPECT_EQ(ram.u32(freeSoundEffectHandleCount), 12u);
    frame();  // handle 0: released without asking the player
    EXPECT_EQ(ram.u32(freeSoundEffectHandleCount), 13u);
    EXPECT_TRUE(player.of("MusHandleAsk").empty());
}

TEST_F(SoundManager, AStagedRequestWithAnOddActiveByteIsNeitherStartedNorReplaced) {
    // 0 means nothing is staged and 1 means a request is ready. With 2 neither path applies, so
    // the queued effect stays in the ring and the read index does not move.
    ram.set_u8(currentSoundEffectRequest, 2);
    enqueueSoundEffect(rdram(), 4, 1);
    frame();
    EXPECT_TRUE(player.of("MusStartEffect2").empty());
    EXPECT_EQ(ram.u32(soundEffectQueueReadIndex), 0u);
}

TEST_F(SoundManager, StoppingEffectsEmptiesTheRingAndLaterRequestsStillStart) {
    enqueueSoundEffect(rdram(), 4, 1);
    enqueueSoundEffect(rdram(), 5, 1);
    // Starts effect 4 and leaves effect 5 waiting, so the stop has both a playing sound and a
    // queued request to deal with.
    frame();
    player.calls.clear();
    run(fn::stopSoundEffects);
    // The audio thread is stopped before the player is called and started again afterwards.
    EXPECT_EQ(player.names(), (std::vector<std::string>{"osStopThread", "MusStop", "osStartThread"}));
    // The first argument selects what to stop: 1 for effects, 2 for songs, 3 for both. The second
    // is the fade length, here none.
    EXPECT_EQ(player.of("MusStop")[0].args, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(player.calls[0].args[0], audioThread);
    EXPECT_EQ(ram.u32(soundEffectQueueReadIndex), 0u);
    EXPECT_EQ(ram.u32(soundEffectQueueWriteIndex), 0u);
    enqueueSoundEffect(rdram(), 6, 1);
    frame();
    // Only 6 starts: effect 5 was thrown away when both indices went back to 0.
    EXPECT_EQ(started_effects(), (std::vector<uint32_t>{6}));
}

// ---- music requests and bank loads ----

class MusicBanks : public SoundManager {
protected:
    // Places three banks at separate cartridge addresses, each filled with its own number so that
    // the song buffer shows which one was loaded.
    void SetUp() override {
        SoundManager::SetUp();
        bank(2, 0x300000, song(0x100, 2));
        bank(10, 0x310000, song(0x40, 10));
        bank(3, 0x320000, song(kSongBufferSize, 3));  // exactly the buffer
    }
    // `size` must be at least 1, since the first byte is overwritten with a fixed marker.
    std::vector<uint8_t> song(uint32_t size, uint8_t fill) {
        std::vector<uint8_t> s(size, fill);
        s[0] = 0xC0;
        return s;
    }
    void bank(int32_t number, uint32_t start, const std::vector<uint8_t>& data) {
        cartridge.place(start, data);
        set_range(number, start, start + static_cast<uint32_t>(data.size()));
    }
    // Writes a table entry of two words, the start address and the end just past the last byte.
    // The number must lie inside the table, as it is not checked here.
    void set_range(int32_t number, uint32_t start, uint32_t end) {
        ram.set_u32(musicBankRomTable + 8 * number, start);
        ram.set_u32(musicBankRomTable + 8 * number + 4, end);
    }
    // Looks the address up through the handle on each call, because heap blocks can move and one
    // test sets the heap up anew.
    uint32_t buffer() { return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kSongBufferSlot)); }
    phc::test::ScriptedCartridge cartridge;
};

TEST_F(MusicBanks, APlayRequestReadsTheBankAndStartsItAtItsSongVolume) {
    requestMusicSequenceBank(rdram(), 2);
    // The request just records the kind and the bank; reading the cartridge and starting the song
    // wait for the next frame.
    EXPECT_EQ(ram.s32(musicRequestKind), 1);
    EXPECT_EQ(ram.s32(currentMusicBank), 2);
    frame();
    EXPECT_EQ(ram.bytes(buffer(), 4), (std::vector<uint8_t>{0xC0, 2, 2, 2}));
    ASSERT_EQ(player.of("MusStartSong").size(), 1u);
    EXPECT_EQ(player.of("MusStartSong")[0].args[0], buffer());
    // Flag 2 sets the volume of songs. Bank 2 gets 0x60FF, whereas bank 10 further down gets the
    // full 0x7FFF.
    EXPECT_EQ(player.of("MusSetMasterVolume")[0].args, (std::vector<uint32_t>{2, 0x60FF}));
    EXPECT_EQ(ram.u32(currentMusicHandle), 1u);
    EXPECT_EQ(ram.s32(musicStopIssued), 0);
    EXPECT_EQ(ram.s32(musicRequestKind), 0);
    // Asking for the current bank again does nothing.
    requestMusicSequenceBank(rdram(), 2);
    EXPECT_EQ(ram.s32(musicRequestKind), 0);
    // Bank 10 plays at full song volume.
    player.end(1);
    requestMusicSequenceBank(rdram(), 10);
    frame();
    EXPECT_EQ(player.of("MusSetMasterVolume").back().args, (std::vector<uint32_t>{2, 0x7FFF}));
}

TEST_F(MusicBanks, ANewBankFadesTheOldSongAndStartsOnTheFrameItEnded) {
    requestMusicSequenceBank(rdram(), 2);
    frame();
    requestMusicSequenceBank(rdram(), 10);
    // The first song still plays through both frames. The first frame sends the stop with a fade
    // of 4 and the second just waits, so a single stop is logged.
    frame();
    frame();
    EXPECT_EQ(player.of("MusHandleStop").size(), 1u);
    EXPECT_EQ(player.of("MusHandleStop")[0].args, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(player.of("MusStartSong").size(), 1u);
    player.end(1);
    frame();
    // Both banks load into the same buffer, so the new data must not be read in until the player
    // has finished with the old song.
    ASSERT_EQ(player.of("MusStartSong").size(), 2u);
    EXPECT_EQ(ram.bytes(buffer(), 2), (std::vector<uint8_t>{0xC0, 10}));
    EXPECT_EQ(ram.s32(currentMusicBank), 10);
}

TEST_F(MusicBanks, AStopThenAPlayInOneFrameServesOnlyThePlay) {
    requestMusicSequenceBank(rdram(), 2);
    frame();
    // There is one request slot, so the play request replaces the stop. That is why the fade is
    // the bank change's 4 and not 30.
    requestMusicSequenceStop(rdram(), 30);
    requestMusicSequenceBank(rdram(), 2);  // the stop made the bank -1: taken again
    frame();
    EXPECT_EQ(player.of("MusHandleStop")[0].args, (std::vector<uint32_t>{1, 4}));
    // The old song has not ended yet, so the play request is still pending.
    EXPECT_EQ(ram.s32(musicRequestKind), 1);
    // A plain stop request fades with its own length, once.
    player.end(1);
    // The pending bank starts here as handle 2, the song the plain stop below applies to.
    frame();
    requestMusicSequenceStop(rdram(), 30);
    frame();
    requestMusicSequenceStop(rdram(), 30);
    frame();
    // One stop for handle 1 and one for handle 2. The repeated request adds none, because a stop
    // had already been issued for that song.
    ASSERT_EQ(player.of("MusHandleStop").size(), 2u);
    EXPECT_EQ(player.of("MusHandleStop")[1].args, (std::vector<uint32_t>{2, 30}));
}

TEST_F(MusicBanks, ASongThePlayerRefusesStaysRequested) {
    player.refuse_songs = true;
    requestMusicSequenceBank(rdram(), 2);
    frame();
    frame();
    // The start is tried once per frame for as long as the player returns 0.
    EXPECT_EQ(player.of("MusStartSong").size(), 2u);
    EXPECT_EQ(ram.s32(musicRequestKind), 1);
    player.refuse_songs = false;
    frame();
    EXPECT_EQ(ram.s32(musicRequestKind), 0);
    EXPECT_EQ(ram.u32(currentMusicHandle), 1u);
}

TEST_F(MusicBanks, BankDataThatDoesNotFitTheSongBufferIsRefusedNotCopied) {
    // A full buffer is fine.
    requestMusicSequenceBank(rdram(), 3);
    // The bank is exactly 65536 bytes long, the largest size accepted, and the word after the
    // buffer keeps its pattern.
    frame();
    EXPECT_EQ(player.of("MusStartSong").size(), 1u);
    EXPECT_EQ(ram.u32(sentinel), 0xA5A5A5A5u);
    // Ends the song so that the refusals below are not held up waiting for a fade.
    player.end(1);
    frame();
    struct Case {
        int32_t bank;
        uint32_t start, end;
    };
    // Unsigned subtraction makes bank 5 look 0xFFFFFF00 bytes long. The last two numbers have no
    // table entry, so their addresses are never written. -2 is used because the refusals leave the
    // current bank at -1, and asking for that would count as a repeat.
    const Case cases[] = {
        {4, 0x300000, 0x300000 + kSongBufferSize + 1},  // one byte too long
        {5, 0x300100, 0x300000},                        // ends before it starts
        {6, 0x00000000, 0xFFFFFFFF},                    // the whole address space
        {kMusicBankCount, 0x300000, 0x300100},          // past the table
        {-2, 0x300000, 0x300100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        // Writing a range for a number outside the table would overwrite other guest memory.
        if (c.bank >= 0 && c.bank < kMusicBankCount)
            set_range(c.bank, c.start, c.end);
        // Emptied per case, so that the later check proves this bank was refused before any
        // cartridge read.
        cartridge.clear_calls();
        const size_t songs = player.of("MusStartSong").size();
        testing::internal::CaptureStderr();
        requestMusicSequenceBank(rdram(), c.bank);
        frame();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("does not fit the 65536-byte song buffer"), std::string::npos) << err;
        EXPECT_TRUE(cartridge.calls().empty());
        EXPECT_EQ(player.of("MusStartSong").size(), songs);
        // Unlike a song the player refuses, bad bank data drops the request, so it is not tried
        // again on each frame.
        EXPECT_EQ(ram.s32(musicRequestKind), 0);
        EXPECT_EQ(ram.s32(currentMusicBank), -1);
        EXPECT_EQ(ram.u32(sentinel), 0xA5A5A5A5u);
    }
}

TEST_F(MusicBanks, CourseMusicComesFromTheCourseTable) {
    ram.set_u16(raceSession + race_session::courseId, 3);
    // Table entries are halfwords, so course 3 is found 6 bytes in.
    ram.set_u16(courseMusicBankTable + 2 * 3, 10);
    requestCourseMusicSequence(rdram());
    EXPECT_EQ(ram.s32(musicRequestValue), 10);
    EXPECT_EQ(ram.s32(musicRequestKind), 1);
}

TEST_F(SoundManager, TheResetNoticeFadesEverythingOverTwentyFrames) {
    run(fn::fadeOutAllMusicSequences);
    EXPECT_EQ(player.names(), (std::vector<std::string>{"osStopThread", "MusStop", "osStartThread"}));
    EXPECT_EQ(player.of("MusStop")[0].args, (std::vector<uint32_t>{3, 20}));
    // Set directly, without any start. The recorder counts both kinds together, so the two
    // functions return the same 2 and are told apart by the flags they pass.
    player.live = {1, 2};
    EXPECT_EQ(run(fn::countActiveMusicSequences), 2u);
    EXPECT_EQ(player.of("MusAsk").back().args[0], 2u);
    EXPECT_EQ(run(fn::countActiveSoundPlayers), 2u);
    EXPECT_EQ(player.of("MusAsk").back().args[0], 3u);
}

// ---- positional sounds ----

// Volumes from the distance to the nearest camera in use: v = volume ×
// (4096 − sin(units)) / 4096, the table sine being round(32767 sin) >> 3.
TEST_F(SoundManager, PositionalVolumeFollowsTheNearestCameraInUse) {
    camera(0, 0, 0, 0);
    struct Case {
        int32_t x, y, z, volume, expected;
    };
    // At 1024 units the sine is 32767 >> 3 = 4095, leaving a factor of 1/4096, which rounds a
    // volume of 127 down to 0. On the camera the sine is 0, so the requested volume passes through
    // up to the limit of 127.
    const Case cases[] = {
        {0, 0, 0, 100, 100},  // on the camera
        {0, 0, 0, 200, 127},  // clamped
        {0, 0, 0, 0, 0},      // silent
        {0, 0, 0, -3, 0},
        {512 * kUnit, 0, 0, 127, 37},   // sin 512 = 23170 >> 3 = 2896: 127 × 1200 / 4096
        {0, -256 * kUnit, 0, 127, 78},  // sin 256 = 12539 >> 3 = 1567: 127 × 2529 / 4096
        {1024 * kUnit, 0, 0, 127, 0},   // the edge of hearing
        {1025 * kUnit, 0, 0, 127, 0},   // outside the box
        // Off the axes a point can lie past 1,024 units inside the box; such a
        // distance never replaces the starting nearest of 1,024, so it is silent.
        {1000 * kUnit, 1000 * kUnit, 0, 127, 0},
        {3 * kUnit, 4 * kUnit, 0, 127, 126},  // 5 units: sin 5 = 251 >> 3 = 31: 127 × 4065 / 4096
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x / kUnit << "," << c.y / kUnit << "," << c.volume);
        EXPECT_EQ(volume_at(point(c.x, c.y, c.z), c.volume), c.expected);
    }
    // Only cameras whose in-use byte is exactly 1 count; the nearest one wins.
    camera(0, 0, 0, 0, 2);
    // With its byte at 2, camera 0 no longer counts; no camera is left and even a sound right on
    // top of it is silent.
    EXPECT_EQ(volume_at(point(0, 0, 0), 100), 0);
    camera(1, 900 * kUnit, 0, 0);   // 388 units: sin 388 = 18371 >> 3 = 2296: 127 × 1800 / 4096
    camera(2, 1024 * kUnit, 0, 0);  // 512 units
    // The division truncates: 127 × 1800 = 228600, and 228600 / 4096 = 55.8 gives 55.
    EXPECT_EQ(volume_at(point(512 * kUnit, 0, 0), 127), 55);
    camera(3, 600 * kUnit, 0, 0);  // 88 units: sin 88 = 4410 >> 3 = 551: 127 × 3545 / 4096
    EXPECT_EQ(volume_at(point(512 * kUnit, 0, 0), 127), 109);
}

TEST_F(SoundManager, ThePendingListPlaysNewestFirstEachKindItsOwnWay) {
    // The camera, the point and racer 1 all sit at the origin, so distance takes nothing off and
    // the volumes below show each kind's own rules.
    camera(0, 0, 0, 0);
    // Both are reset before anything is queued, so the pending list holds just the five requests
    // made below.
    resetRenderScratchAllocator(rdram());
    clearPendingPositionalSoundRequests(rdram());
    racer_at(1, 0, 0, 0);
    const uint32_t here = point(0, 0, 0);
    enqueuePositionalSoundEffect(rdram(), 7, here, 60, 4);                             // point one-shot
    enqueuePlayerPositionalSoundEffect(rdram(), 8, here, 50, 0, 1, 0);                 // racer 1 one-shot
    enqueuePlayerLoopingPositionalSoundRequest(rdram(), 9, here, 100, 70, 7.5f, 1);    // racer 1 loop
    enqueuePlayerLoopingPositionalSoundRequest(rdram(), 14, here, 127, 50, 0.0f, 10);  // single loop
    enqueuePositionalSoundRequest(rdram(), 15, here, 99, 1, 0.0f, 8, 0);               // kind 8: skipped
    run(fn::playPendingPositionalSoundRequests);
    // Effects 14, 9 and 8 start directly, the reverse of the order they were queued in. Effect 7
    // is absent because point one-shots go through the ring, and the thread pause spans the whole
    // list.
    EXPECT_EQ(player.names(), (std::vector<std::string>{"osStopThread", "MusStartEffect2", "MusStartEffect2",
                                                        "MusHandleSetFreqOffset", "MusStartEffect2", "osStartThread"}));
    const auto starts = player.of("MusStartEffect2");
    EXPECT_EQ(starts[0].args, (std::vector<uint32_t>{14, 127, 128, 0, 50}));  // single loop
    // Racer loop: one camera in use takes 9 per cent off: 100 − 100 × 9 / 100.
    EXPECT_EQ(starts[1].args, (std::vector<uint32_t>{9, 91, 128, 0, 70}));
    // The requested 7.5 is limited to 6.0, the upper bound of the frequency offset.
    EXPECT_EQ(player.of("MusHandleSetFreqOffset")[0].args[1], std::bit_cast<uint32_t>(6.0f));
    // The racer one-shot is started with priority 90, which the request did not supply.
    EXPECT_EQ(starts[2].args, (std::vector<uint32_t>{8, 50, 128, 0, 90}));  // racer one-shot
    // Handles were given out in start order: 1 to the single loop, 2 to the racer loop, 3 to the
    // one-shot. The arrays have an entry per racer, so racer 1 is at offset 4 for handles and 2
    // for effect numbers.
    EXPECT_EQ(ram.u32(singleLoopingEffectHandle), 1u);
    EXPECT_EQ(ram.u32(racerLoopingEffectHandles + 4), 2u);
    EXPECT_EQ(ram.s16(racerLoopingEffectNumbers + 2), 9);
    EXPECT_EQ(ram.u32(racerPositionalEffectHandles + 4), 3u);
    // The point one-shot went to the ring at its distance volume.
    EXPECT_EQ(ram.bytes(soundEffectQueueEntry(0), 6), (std::vector<uint8_t>{1, 7, 60, 128, 4, 0}));
    // The next frame's update starts it.
    frame();
    EXPECT_EQ(started_effects().back(), 7u);
}

TEST_F(SoundManager, RacerLoopsFollowTheirRequests) {
    // Both cameras sit on the racer, so distance takes nothing off and the number of cameras alone
    // lowers the volume.
    camera(0, 0, 0, 0);
    camera(1, 0, 0, 0);
    racer_at(0, 0, 0, 0);
    // Two cameras: 19 per cent off.
    run(fn::updatePlayerLoopingPositionalSound, {9, 0, 100, std::bit_cast<uint32_t>(-9.0f)});
    EXPECT_EQ(player.of("MusStartEffect2")[0].args[1], 81u);
    // -9 is limited to -6, the lower bound of the frequency offset.
    EXPECT_EQ(player.of("MusHandleSetFreqOffset")[0].args, (std::vector<uint32_t>{1, std::bit_cast<uint32_t>(-6.0f)}));
    // The same effect again: volume and pitch refreshed on the running handle.
    run(fn::updatePlayerLoopingPositionalSound, {9, 0, 50, std::bit_cast<uint32_t>(1.5f)});
    // Integer arithmetic: 50 × 19 / 100 = 9, so the new volume is 41. No second start is made for
    // the same effect number.
    EXPECT_EQ(player.of("MusHandleSetVolume")[0].args, (std::vector<uint32_t>{1, 50 - 50 * 19 / 100}));
    EXPECT_EQ(player.of("MusHandleSetFreqOffset")[1].args[1], std::bit_cast<uint32_t>(1.5f));
    // Another effect number: the old loop stops, the new one starts.
    run(fn::updatePlayerLoopingPositionalSound, {10, 0, 50, 0});
    EXPECT_EQ(player.of("MusHandleStop")[0].args, (std::vector<uint32_t>{1, 0}));
    // The new loop's handle replaces the stopped one in the racer's entry.
    EXPECT_EQ(ram.u32(racerLoopingEffectHandles), 2u);
    // The demo race counts four views: 39 per cent off.
    ram.set_u8(raceSession + race_session::titleDemoFlag, 1);
    run(fn::updatePlayerLoopingPositionalSound, {10, 0, 100, 0});
    // The flag overrides the two cameras actually in use: 100 - 39 = 61.
    EXPECT_EQ(player.of("MusHandleSetVolume").back().args[1], 61u);
    // No camera in range: the loop stops.
    ram.set_u8(raceSession + race_session::titleDemoFlag, 0);
    camera(0, 0, 0, 0, 0);
    camera(1, 0, 0, 0, 0);
    run(fn::updatePlayerLoopingPositionalSound, {10, 0, 100, 0});
    EXPECT_EQ(player.of("MusHandleStop").back().args, (std::vector<uint32_t>{2, 0}));
    // The handle is cleared in the same call that stops the loop, without waiting for the sweep to
    // find it ended.
    EXPECT_EQ(ram.u32(racerLoopingEffectHandles), 0u);
}

TEST_F(SoundManager, ARacerOneShotPlaysAtItsMinimumAndCutsTheLastOne) {
    racer_at(2, 0, 0, 0);
    run(fn::playPlayerPositionalSound, {5, 2, 100, 30});  // no camera in use
    // The arguments are effect, racer, volume and minimum. With no camera in use the distance
    // volume is 0, so the minimum of 30 is played.
    EXPECT_EQ(player.of("MusStartEffect2")[0].args, (std::vector<uint32_t>{5, 30, 128, 0, 90}));
    run(fn::playPlayerPositionalSound, {6, 2, 100, 30});
    // A racer has one handle for one-shots, so the earlier sound is stopped even though it is a
    // different effect.
    EXPECT_EQ(player.of("MusHandleStop")[0].args, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(ram.u32(racerPositionalEffectHandles + 8), 2u);
    run(fn::playPlayerPositionalSound, {6, 2, 100, 0});  // silent: nothing happens
    // With a minimum of 0 the volume stays 0, and the call returns without starting anything or
    // cutting the sound that is playing.
    EXPECT_EQ(player.of("MusStartEffect2").size(), 2u);
}

TEST_F(SoundManager, TheSweepClearsPositionalHandlesWhoseSoundsEnded) {
    // Racer 1's loop has handle 7, racer 3's one-shot handle 8 and the single loop handle 9. Only
    // 8 is marked as playing below.
    ram.set_u32(racerLoopingEffectHandles + 4, 7);
    ram.set_u32(racerPositionalEffectHandles + 12, 8);
    ram.set_u32(singleLoopingEffectHandle, 9);
    ram.set_u16(racerLoopingEffectNumbers + 2, 33);
    player.live = {8};
    frame();
    EXPECT_EQ(ram.u32(racerLoopingEffectHandles + 4), 0u);
    EXPECT_EQ(ram.u32(racerPositionalEffectHandles + 12), 8u);
    EXPECT_EQ(ram.u32(singleLoopingEffectHandle), 0u);
    // The sweep clears the handle but keeps the effect number, so a number alone does not mean
    // that a loop is running.
    EXPECT_EQ(ram.u16(racerLoopingEffectNumbers + 2), 33);
    std::vector<uint32_t> asked;
    for (const Call& c : player.of("MusHandleAsk"))
        asked.push_back(c.args[0]);
    // Entries holding 0 are skipped, so the player is asked just about the three handles in use.
    EXPECT_EQ(asked, (std::vector<uint32_t>{7, 8, 9}));
    // The sweep's questions to the player also fall between the pause and the restart of the audio
    // thread.
    EXPECT_EQ(player.calls.front().name, "osStopThread");
    EXPECT_EQ(player.calls.back().name, "osStartThread");
}

// ---- set-up ----

TEST_F(MusicBanks, TheSetUpReservesSoundMemoryLoadsTheBankAndStartsThePlayer) {
    // Starts the heap over, so that the set-up has to reserve its own blocks instead of relying on
    // those the fixture made.
    initRelocatableHeap(rdram());
    initMenuAssetHandles(rdram());
    std::vector<uint8_t> pointer_bank(0x40);
    // The values run from 0 to 189 without wrapping, so no two bytes are alike and misplaced data
    // would be noticed.
    for (size_t i = 0; i < pointer_bank.size(); ++i)
        pointer_bank[i] = static_cast<uint8_t>(i * 3);
    cartridge.place(kSoundBankRomStart, phc::test::encode_compressed_asset(pointer_bank, 0));
    cartridge.place(kSoundBankRomEnd - 1, {0});
    // These three values differ from what the set-up must leave behind, so the checks below cannot
    // pass on state left over from the fixture.
    ram.set_u32(freeSoundEffectHandleCount, 0);
    ram.set_u32(musicStopIssued, 0);
    ram.set_u32(singleLoopingEffectHandle, 5);
    run(fn::initSoundManager);

    EXPECT_EQ(ram.u32(freeSoundEffectHandleCount), 13u);
    EXPECT_EQ(ram.u32(freeSoundEffectHandleStack + 4 * 12), soundEffectHandleNode(12));
    EXPECT_EQ(ram.s32(musicStopIssued), 1);
    EXPECT_EQ(ram.s32(currentMusicBank), -1);
    EXPECT_EQ(ram.u32(singleLoopingEffectHandle), 0u);
    const uint32_t heap = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kAudioHeapSlot));
    const uint32_t bank_base = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kSoundBankSlot));
    EXPECT_NE(getAssetHandle(rdram(), kSongBufferSlot), kNoRelocatableHeapBlock);
    // The cartridge holds the bank compressed; the heap block must hold the unpacked bytes.
    EXPECT_EQ(ram.bytes(bank_base, 0x40), pointer_bank);
    // The record is 17 words long. The size is asserted first, so that a missing MusInitialize
    // call stops the test here.
    ASSERT_EQ(player.config.size(), 17u);
    EXPECT_EQ(player.config,
              (std::vector<uint32_t>{24, 0x801240A8u, 110, heap, 0x80000, bank_base, 0x27E290, 0x800DABB0u, 0x800DACACu,
                                     0x800DB8FCu, 0x800DBAACu, 256, 22050, 8192, 1, 32, 4096}));
    // There is no pause of the audio thread around these two calls, unlike the frame update.
    EXPECT_EQ(player.names(), (std::vector<std::string>{"MusInitialize", "MusSetMasterVolume"}));
    EXPECT_EQ(player.of("MusSetMasterVolume")[0].args, (std::vector<uint32_t>{1, 0x7FFF}));
}

TEST_F(MusicBanks, WithoutRoomForTheSoundMemoryThePlayerStaysOff) {
    initRelocatableHeap(rdram());
    initMenuAssetHandles(rdram());
    // Fill the heap so the 512 KiB block finds no room.
    while (allocRelocatableHeapBlock(rdram(), 0x100000) != kNoRelocatableHeapBlock) {
    }
    // The first loop can leave almost 1 MiB free, still enough for the 512 KiB block. Filling up
    // in 64 KiB steps closes gaps of that size.
    while (allocRelocatableHeapBlock(rdram(), 0x10000) != kNoRelocatableHeapBlock) {
    }
    testing::internal::CaptureStderr();
    run(fn::initSoundManager);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the music player stays off"), std::string::npos) << err;
    EXPECT_TRUE(player.of("MusInitialize").empty());
    // The request tables are set up even without the player, so the free node stack is complete.
    EXPECT_EQ(ram.u32(freeSoundEffectHandleCount), 13u);
}

}  // namespace
