// The time wrappers on a test clock: the count comes back zero-extended, the
// 64-bit time split into sign-extended halves, and osSetTimer takes its
// interval, queue and message from the caller's stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/WrapperCall.h"

namespace {

using namespace phc::guest;
using phc::test::kBadAddress;
using phc::test::kUntouchedV0;
using phc::test::sx;
using phc::test::wrapper_registers;
using namespace std::chrono_literals;

constexpr uint32_t kTimer = 0x80030000u;
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kRing = 0x80020100u;
constexpr uint32_t kStack = 0x80310000u;

std::atomic<int64_t> clock_ns{0};
corevisor::WallTime test_clock() { return corevisor::start_time() + std::chrono::nanoseconds(clock_ns.load()); }

class UltraTime : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::set_main_thread();
        clock_ns = std::chrono::nanoseconds(10ms).count();
        phc::quiescence::set_wall_clock_source(test_clock);
        corevisor::test_hooks::reset_timers();
        corevisor::osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 4);
    }
    void TearDown() override {
        corevisor::test_hooks::reset_timers();
        phc::quiescence::set_wall_clock_source(nullptr);
        corevisor::savestate::import_external_inbox({});
    }

    uint64_t native_u64(uint32_t address) {
        uint64_t value;
        std::memcpy(&value, ram_.rdram() + (address - kRdramBase), 8);
        return value;
    }

    phc::test::GuestRdram ram_;
};

TEST_F(UltraTime, CountAndTimeComeBackInTheConsolesRegisterForm) {
    // 60 s of logical time: a count above 2^31 stays positive in v0.
    clock_ns = std::chrono::nanoseconds(60s).count();
    relux_context c = wrapper_registers({});
    osGetCount_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], 2812500000ull);
    EXPECT_EQ(c.r[v1], kUntouchedV0);

    // A time of 0x1_8000_0000: v0 = 1, v1 = the low word sign-extended.
    c = wrapper_registers({0x1, 0x80000000u});
    osSetTime_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], kUntouchedV0);
    c = wrapper_registers({});
    osGetTime_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], 1u);
    EXPECT_EQ(c.r[v1], 0xFFFFFFFF80000000ull);

    // Setting the count changes nothing and returns nothing.
    c = wrapper_registers({0});
    osSetCount_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], kUntouchedV0);
    EXPECT_EQ(corevisor::osGetCount(), 2812500000ull);
}

TEST_F(UltraTime, SetTimerTakesItsLaterArgumentsFromTheStack) {
    constexpr uint64_t kCountdown = 0x0000000100000002ull;
    constexpr uint64_t kInterval = 0x0000000300000004ull;
    ram_.set_words(kStack + 16, {0x3, 0x4, kQueue, 0xCAFE});
    // a1 is padding: the countdown is the (a2, a3) pair.
    relux_context c = wrapper_registers({kTimer, 0xFFFFFFFFu, 0x1, 0x2}, kStack);
    const uint64_t now = corevisor::osGetCount();
    osSetTimer_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], 0u);
    EXPECT_EQ(native_u64(kTimer + corevisor::timer_field::interval), kInterval);
    EXPECT_EQ(native_u64(kTimer + corevisor::timer_field::expiry), now + kCountdown);
    EXPECT_EQ(ram_.u32(kTimer + corevisor::timer_field::queue), kQueue);
    EXPECT_EQ(ram_.u32(kTimer + corevisor::timer_field::message), 0xCAFEu);

    c = wrapper_registers({kTimer});
    osStopTimer_relux(ram_.rdram(), &c);
    EXPECT_EQ(c.r[v0], sx(0));
}

TEST_F(UltraTime, ABadStackPointerFaultsBeforeTheTimerIsTouched) {
    ram_.set_u32(kTimer + corevisor::timer_field::queue, 0x12345678u);
    relux_context c = wrapper_registers({kTimer, 0, 0, 1}, kBadAddress);
    EXPECT_THROW(osSetTimer_relux(ram_.rdram(), &c), MemoryFault);
    EXPECT_EQ(c.r[v0], kUntouchedV0);
    EXPECT_EQ(ram_.u32(kTimer + corevisor::timer_field::queue), 0x12345678u);
    EXPECT_EQ(corevisor::test_hooks::active_timer_count(), 0u);

    // A stack frame whose last word runs past the end of RDRAM.
    c = wrapper_registers({kTimer, 0, 0, 1}, kRdramBase + kUsableSize - 24);
    EXPECT_THROW(osSetTimer_relux(ram_.rdram(), &c), MemoryFault);
}

}  // namespace
