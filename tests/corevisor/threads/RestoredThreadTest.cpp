// Host threads for guest threads restored from a savestate: their owner is
// rebuilt from a saved record, and the thread waits to be resumed, or parks
// until the restored game resumes and then continues its saved execution.
#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/Continuation.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"
#include "tests/fixtures/ScriptedGame.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;
using phc::test::GuestThreads;
using phc::test::ScriptedGame;
namespace continuation = phc::continuation;
namespace op = phc::test::op;
using Events = std::vector<uint64_t>;

// Rebuilds one guest thread from a hand-written thread record and owner record, then checks when
// its host thread begins to execute. SetUp fills guest memory and the common owner fields; each
// test adds an entry or saved frames before it calls restore(), which creates the owner and spawns
// the host thread. With WaitForResume the thread stays idle until it is resumed or retired, while
// with ParkUntilResume it goes on by itself here. TearDown requires that the threads can be
// stopped.
constexpr uint32_t kThread = 0x80300000u;

class RestoredThread : public ::testing::Test {
protected:
    void SetUp() override {
        savestate::set_running_queue_head(0);
        // The record the memory domain brought back: runnable, with its stack.
        ram_.set_u32(kThread + thread_field::priority, 10);
        ram_.set_u32(kThread + thread_field::id, 4);
        ram_.set_u32(kThread + thread_field::initial_sp, 0x80500000u);
        set_thread_state(ram_.rdram(), kThread, ThreadState::Runnable);
        // The counter outlives a test. Only a zero is replaced, so the counter covers lifetime 1,
        // which saved_ claims below, and a value already advanced is not set back.
        if (continuation::logical_lifetime_counter() == 0) {
            continuation::set_logical_lifetime_counter(1);
        }
        saved_.address = kThread;
        saved_.logical_lifetime = 1;
    }
    void TearDown() override { EXPECT_TRUE(threads_.stop()); }

    // The test must have filled saved_ first. The owner has to exist before the spawn, which takes
    // its context; the context is returned for the test that spawns it a second time.
    UltraThreadContext* restore(continuation::RestoreStart start) {
        UltraThreadContext* context =
            continuation::create_restored_owner(saved_, thread_record(ram_.rdram(), kThread), start);
        savestate::spawn_restored_thread(ram_.rdram(), kThread, context);
        return context;
    }

    GuestRdram ram_;
    // Built from ram_, so it must stay declared after it.
    GuestThreads threads_{ram_.rdram()};
    continuation::OwnerRecord saved_;
};

TEST_F(RestoredThread, AWaitingThreadStartsFromItsEntryWhenResumed) {
    saved_.entry = threads_.add_body([this](uint8_t* rdram) {
        threads_.record(this_thread());
        threads_.record(thread_initial_sp(rdram, this_thread()));
        GuestThreads::leave_without_handover(rdram);
    });
    restore(continuation::RestoreStart::WaitForResume);
    EXPECT_TRUE(threads_.events().empty());
    resume_thread(ram_.rdram(), kThread);
    ASSERT_TRUE(threads_.wait_for_events(2));
    EXPECT_EQ(threads_.events(), (Events{kThread, 0x80500000u}));
}

TEST_F(RestoredThread, AParkedThreadContinuesItsSavedExecution) {
    const auto resumed = ScriptedGame::define(
        "restoredStep", {op::run([this](uint8_t*, relux_context*, continuation::Frame&) { threads_.record(2); }),
                         op::run([](uint8_t* rdram, relux_context*, continuation::Frame&) {
                             GuestThreads::leave_without_handover(rdram);
                         })});
    // No entry is set in this test, so the recorded 2 can only come from the first step of the
    // saved frame.
    saved_.frames = {continuation::make_frame(resumed)};
    saved_.started = 1;
    // With no cycle under way the park ends at once.
    restore(continuation::RestoreStart::ParkUntilResume);
    ASSERT_TRUE(threads_.wait_for_events(1));
    EXPECT_EQ(threads_.events(), (Events{2}));
}

TEST_F(RestoredThread, ARetiredRestoredThreadEndsWithoutRunning) {
    saved_.entry = threads_.add_body([this](uint8_t*) { threads_.record(99); });
    restore(continuation::RestoreStart::WaitForResume);
    EXPECT_GE(continuation::retire_all_owners(), 1u);
    // Stopped before the events are read, so that a late 99 cannot slip in after the check.
    // TearDown calls stop() again, so a repeated call must succeed too.
    EXPECT_TRUE(threads_.stop());
    EXPECT_TRUE(threads_.events().empty());
}

TEST_F(RestoredThread, AContextThatAlreadyHasAHostThreadEndsTheProcess) {
    saved_.entry = threads_.add_body([](uint8_t* rdram) { GuestThreads::leave_without_handover(rdram); });
    UltraThreadContext* context = restore(continuation::RestoreStart::WaitForResume);
    // EXPECT_DEATH runs the second spawn in a child process and matches its error output. In this
    // process the first host thread is still waiting, and the resume below lets it run its body
    // and leave.
    EXPECT_DEATH(savestate::spawn_restored_thread(ram_.rdram(), kThread, context), "created twice");
    resume_thread(ram_.rdram(), kThread);
}

}  // namespace
