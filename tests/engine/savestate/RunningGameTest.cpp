// A small guest program on the real OS layer, saved and restored while it runs:
// a producer that arms a one-shot timer each round, waits for its tick and
// sends the round number to a consumer, which sums the rounds; both are step
// functions run by the continuation runtime on guest threads, with the idle
// thread of the test fixture below them. The game is captured at a freeze
// picked at random, runs to its end, is restored to the captured state and runs
// to its end again: the consumer's records after the capture point and the
// digests of the final state must be the same both times.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "engine/savestate/SnapshotService.h"
#include "execution/continuation/Continuation.h"
#include "execution/quiescence/Quiescence.h"
#include "tests/engine/savestate/ValueRenderer.h"
#include "tests/execution/quiescence/BarrierFixture.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"
#include "tests/fixtures/ScriptedGame.h"

namespace phc::savestate {
namespace {

namespace continuation = phc::continuation;
namespace quiescence = phc::quiescence;
using continuation::Action;
using continuation::Frame;
using continuation::FunctionId;

constexpr uint32_t kTickQueue = 0x80020000u;
constexpr uint32_t kTickRing = 0x80020100u;
constexpr uint32_t kWorkQueue = 0x80020400u;
constexpr uint32_t kWorkRing = 0x80020500u;
constexpr uint32_t kNeverQueue = 0x80020800u;
constexpr uint32_t kNeverRing = 0x80020900u;
constexpr uint32_t kTimer = 0x80030000u;
constexpr uint32_t kTimerSize = 0x20;
constexpr uint32_t kTickOut = 0x80031000u;
constexpr uint32_t kWorkOut = 0x80031010u;
constexpr uint32_t kRound = 0x80031020u;
constexpr uint32_t kSum = 0x80031024u;
constexpr uint32_t kRounds = 120;
constexpr uint64_t kExtent = 0x800000;  // the part of RDRAM the program uses

constexpr FunctionId kProducer = 0x7E570001'00000010ull;
constexpr FunctionId kConsumer = 0x7E570001'00000020ull;

const uint64_t kRecv = continuation::hle_routine_id("osRecvMesg_relux");
const uint64_t kSend = continuation::hle_routine_id("osSendMesg_relux");

phc::test::GuestThreads* g_threads = nullptr;

Action message_call(relux_context* ctx, uint64_t routine, uint32_t queue, uint32_t value) {
    ctx->r[guest::a0] = guest::sign_extend32(queue);
    ctx->r[guest::a1] = guest::sign_extend32(value);
    ctx->r[guest::a2] = 1;  // block
    return Action::call_hle(routine);
}

void arm_tick(uint8_t* rdram) {
    corevisor::osSetTimer(rdram, kTimer, corevisor::kCountTicksPerMillisecond, 0, kTickQueue, 0x71);
}

Action producer_step(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    switch (frame.resume_state) {
        case 0:
        case 3:
            arm_tick(rdram);
            frame.resume_state = 1;
            return message_call(ctx, kRecv, kTickQueue, kTickOut);
        case 1: {
            const uint32_t round = guest::load_u32(rdram, kRound) + 1;
            guest::store_u32(rdram, kRound, round);
            frame.resume_state = 2;
            return message_call(ctx, kSend, kWorkQueue, round);
        }
        case 2:
            if (guest::load_u32(rdram, kRound) == kRounds) {
                // The last tick was taken: the timer record holds host times of
                // this run only, so the finished game clears it.
                for (uint32_t at = 0; at < kTimerSize; at += 4)
                    guest::store_u32(rdram, kTimer + at, 0);
                frame.resume_state = 4;
                return message_call(ctx, kRecv, kNeverQueue, 0);
            }
            frame.resume_state = 3;
            return Action::safepoint();
        default:
            return Action::ret();
    }
}

Action consumer_step(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    switch (frame.resume_state) {
        case 0:
        case 2:
            frame.resume_state = 1;
            return message_call(ctx, kRecv, kWorkQueue, kWorkOut);
        case 1: {
            const uint32_t round = guest::load_u32(rdram, kWorkOut);
            const uint32_t sum = guest::load_u32(rdram, kSum) + round;
            guest::store_u32(rdram, kSum, sum);
            g_threads->record((uint64_t{round} << 32) | sum);
            frame.resume_state = 2;
            return Action::safepoint();
        }
        default:
            return Action::ret();
    }
}

void producer_entry(uint8_t*, relux_context*) {}
void consumer_entry(uint8_t*, relux_context*) {}

phc::test::GuestThreads::Body continuation_body(FunctionId root) {
    return [root](uint8_t* rdram) {
        continuation::Execution* execution = continuation::current_execution();
        guest::point_odd_floats(&execution->context);
        continuation::run_execution(rdram, *execution, root);
    };
}

// Freezes the game. A settled freeze is the end state of the program: every
// owner but the idle thread waits in the scheduler (the idle thread polls, so
// it rests either waiting or just woken).
uint64_t freeze(bool settled, uint32_t idle) {
    for (int attempt = 0; attempt < 5000; ++attempt) {
        const uint64_t generation = quiescence::request();
        if (generation == 0 || !quiescence::test::poll_until(quiescence::State::Frozen)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        bool waiting = true;
        for (const quiescence::OwnerStatus& owner : quiescence::owner_status()) {
            waiting = waiting && (owner.guest_address == idle ||
                                  owner.park == static_cast<uint8_t>(quiescence::ParkKind::SchedulerWait));
        }
        if (!settled || waiting)
            return generation;
        quiescence::resume(generation);
        quiescence::test::poll_until(quiescence::State::Idle);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// The end state's threads with the idle thread's resting kind left out.
std::vector<ThreadState> settled_threads(const InMemorySnapshot& s, uint32_t idle) {
    std::vector<ThreadState> threads = s.threads;
    for (ThreadState& t : threads) {
        if (t.thread == idle)
            t.run_state = 0;
    }
    return threads;
}

std::string describe(const InMemorySnapshot& s, phc::test::GuestRdram& ram) {
    std::string text =
        "round " + std::to_string(ram.u32(kRound)) + " tick queue count " + std::to_string(ram.u32(kTickQueue + 8)) +
        " timers " + std::to_string(s.time.timers.size()) + " inbox " + std::to_string(s.inbox.size()) + " elapsed " +
        std::to_string(s.time.elapsed) + " head " + std::to_string(s.running_queue_head) + " work count " +
        std::to_string(ram.u32(kWorkQueue + 8)) + " work waiters " + std::to_string(ram.u32(kWorkQueue)) +
        " tick waiters " + std::to_string(ram.u32(kTickQueue)) + "\n";
    for (const ThreadState& t : s.threads) {
        text += "thread " + std::to_string(t.thread) + " state " +
                std::to_string(corevisor::thread_state(ram.rdram(), t.thread)) + " run " + std::to_string(t.run_state) +
                " op " + std::to_string(t.pending_op) + " started " + std::to_string(t.started) + " hle " +
                std::to_string(t.hle_phase) + " resume " +
                (t.frames.empty() ? std::string("-") : std::to_string(t.frames.back().resume)) + "\n";
    }
    return text;
}

bool thaw(uint64_t generation) {
    return quiescence::resume(generation) && quiescence::test::poll_until(quiescence::State::Idle);
}

TEST(SavestateRunningGame, ARestoredGameRunsOnExactlyAsItDidAfterTheCapture) {
    quiescence::enable();
    phc::test::GuestRdram& ram = phc::test::lasting_rdram();
    uint8_t* rdram = ram.rdram();
    corevisor::set_main_thread();
    corevisor::init_timers(rdram);
    quiescence::test::DeviceThreads devices({.vi_screen_updates = false, .timer = false});
    corevisor::osCreateMesgQueue(rdram, kTickQueue, kTickRing, 8);
    corevisor::osCreateMesgQueue(rdram, kWorkQueue, kWorkRing, 4);
    corevisor::osCreateMesgQueue(rdram, kNeverQueue, kNeverRing, 1);
    ASSERT_TRUE(continuation::register_function({kProducer, 0, 0, producer_step, producer_entry, "producer"}));
    ASSERT_TRUE(continuation::register_function({kConsumer, 0, 0, consumer_step, consumer_entry, "consumer"}));
    // The game's start-up call returns before the game is admitted.
    relux_context startup{};
    continuation::enter(phc::test::ScriptedGame::define("startup", {}), rdram, &startup);

    // The domains the driver builds, over this program (its overlay table is
    // empty, so there is no overlay domain).
    std::array<uint8_t, kRspDmemSize> dmem{};
    dmem[5] = 0x42;
    phc::test::ValueRenderer renderer;
    renderer.value = 9;
    MemoryDomain memory(rdram, kExtent, thread_context_slots);
    ContinuationDomain continuations(rdram);
    SchedulerDomain scheduler;
    TimeDomain time;
    ViDomain vi;
    AudioDomain audio;
    InputDomain input;
    RspDomain rsp(dmem);
    RendererDomain renderer_domain([&renderer] { return &renderer; });
    SnapshotService service;
    for (Domain* d : std::initializer_list<Domain*>{&memory, &continuations, &scheduler, &time, &vi, &audio, &input,
                                                    &rsp, &renderer_domain}) {
        service.add(d);
    }

    phc::test::GuestThreads threads(rdram);
    g_threads = &threads;
    const uint32_t producer = threads.create(1, 20, continuation_body(kProducer));
    const uint32_t consumer = threads.create(2, 10, continuation_body(kConsumer));
    threads.run({producer, consumer});
    quiescence::ready();

    // The capture at a freeze picked at random while the game runs.
    std::mt19937 random(std::random_device{}());
    const uint32_t after = 2 + random() % (kRounds / 2);
    ASSERT_TRUE(threads.wait_for_events(after));
    uint64_t generation = freeze(false, 0);
    ASSERT_NE(generation, 0u);
    const size_t at_capture = threads.events().size();
    InMemorySnapshot saved;
    const Result captured = service.capture(generation, saved);
    ASSERT_TRUE(captured.ok) << captured.error;
    const std::string at_save = describe(saved, ram);  // the RDRAM words are read while frozen
    SCOPED_TRACE("captured after " + std::to_string(at_capture) + " rounds:\n" + at_save);
    ASSERT_TRUE(thaw(generation));
    EXPECT_EQ(saved.threads.size(), 3u) << "producer, consumer and idle thread";

    // Run to the end and capture the final state.
    ASSERT_TRUE(threads.wait_for_events(kRounds));
    generation = freeze(true, threads.idle_thread());
    ASSERT_NE(generation, 0u);
    InMemorySnapshot first_end;
    ASSERT_TRUE(service.capture(generation, first_end).ok);
    const std::vector<uint64_t> first_run = threads.events();

    // Restore the captured state and run to the end again.
    const Result restored = service.restore(generation, saved);
    ASSERT_TRUE(restored.ok) << restored.error;
    EXPECT_EQ(restored.hashes, saved.hashes);
    const size_t at_restore = threads.events().size();  // while still frozen
    ASSERT_TRUE(thaw(generation));
    if (!threads.wait_for_events(at_restore + (kRounds - at_capture))) {
        generation = freeze(false, 0);
        InMemorySnapshot stuck;
        service.capture(generation, stuck);
        ADD_FAILURE() << "stuck after the restore:\n" << describe(stuck, ram);
        thaw(generation);
        threads.stop();
        devices.stop();
        return;
    }
    generation = freeze(true, threads.idle_thread());
    ASSERT_NE(generation, 0u);
    InMemorySnapshot second_end;
    ASSERT_TRUE(service.capture(generation, second_end).ok);
    const std::vector<uint64_t> second_run = threads.events();
    ASSERT_TRUE(thaw(generation));

    EXPECT_EQ(std::vector<uint64_t>(first_run.begin() + at_capture, first_run.end()),
              std::vector<uint64_t>(second_run.begin() + at_restore, second_run.end()));
    EXPECT_EQ(second_run.size(), at_restore + (kRounds - at_capture)) << "no round ran twice";
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        // Guest time went on; the continuations are compared below.
        if (d == static_cast<uint32_t>(DomainId::Time) || d == static_cast<uint32_t>(DomainId::Continuations))
            continue;
        EXPECT_EQ(first_end.hashes.domain[d], second_end.hashes.domain[d]) << domain_name(domain_at(d));
    }
    EXPECT_EQ(first_end.memory, second_end.memory);
    EXPECT_EQ(settled_threads(first_end, threads.idle_thread()), settled_threads(second_end, threads.idle_thread()));
    EXPECT_EQ(first_end.lifetime_counter, second_end.lifetime_counter);
    EXPECT_EQ(ram.u32(kSum), kRounds * (kRounds + 1) / 2);

    EXPECT_TRUE(threads.stop());
    devices.stop();
    g_threads = nullptr;
}

}  // namespace
}  // namespace phc::savestate
