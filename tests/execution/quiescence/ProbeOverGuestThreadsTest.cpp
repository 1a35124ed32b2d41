// The probe over a scripted game on the real OS layer: guest threads that hand
// the CPU over through blocking message operations, a periodic guest timer
// served by the real timer thread, and the idle thread. The probe's cycles must
// complete, find nothing moving while frozen, and the game must run on after.
// The VI, SP task and graphics threads are stand-ins until those devices exist.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "execution/quiescence/ProbeTesting.h"
#include "tests/execution/quiescence/BarrierFixture.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"

namespace phc::quiescence::test {
namespace {

constexpr uint32_t kTickQueue = 0x80020000u;  // timer -> producer
constexpr uint32_t kTickRing = 0x80020100u;
constexpr uint32_t kWorkQueue = 0x80020400u;  // producer -> consumer
constexpr uint32_t kWorkRing = 0x80020500u;
constexpr uint32_t kNeverQueue = 0x80020800u;  // nobody sends here
constexpr uint32_t kNeverRing = 0x80020900u;
constexpr uint32_t kTimer = 0x80030000u;
constexpr uint32_t kProducerOut = 0x80031000u;
constexpr uint32_t kConsumerOut = 0x80031010u;
constexpr uint32_t kProducerCount = 0x80031020u;  // game state the threads keep in RDRAM
constexpr uint32_t kConsumerSum = 0x80031024u;

std::mutex lines_lock;
std::vector<std::string> lines;
void capture(const std::string& text) {
    std::lock_guard<std::mutex> guard(lines_lock);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, stop - start));
        start = stop;
    }
}
size_t count_lines(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lines_lock);
    size_t count = 0;
    for (const std::string& line : lines) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}
std::vector<std::string> lines_starting(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lines_lock);
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

std::atomic<int64_t> steady_ns{0};
detail::SteadyTime fake_steady() { return detail::SteadyTime(std::chrono::nanoseconds(steady_ns.load())); }

TEST(ProbeOverGuestThreads, CyclesCompleteOverAGameOfMessagesAndATimer) {
    setenv("PHC_P2_CYCLES", "4", 1);
    setenv("PHC_P2_START_MS", "20", 1);
    setenv("PHC_P2_INTERVAL_MS", "15", 1);
    setenv("PHC_P2_HOLD_MS", "5", 1);
    detail::set_probe_output(capture);
    detail::set_probe_steady_clock(fake_steady);
    // First thing, as in the engine: the barrier is on before any guest thread
    // or device exists.
    probe_init(nullptr, nullptr);
    ASSERT_TRUE(enabled());

    uint8_t* rdram = phc::test::lasting_rdram().rdram();
    corevisor::set_main_thread();
    corevisor::init_timers(rdram);
    DeviceThreads devices({.vi_screen_updates = true, .timer = false});
    corevisor::osCreateMesgQueue(rdram, kTickQueue, kTickRing, 8);
    corevisor::osCreateMesgQueue(rdram, kWorkQueue, kWorkRing, 4);
    corevisor::osCreateMesgQueue(rdram, kNeverQueue, kNeverRing, 1);

    phc::test::GuestThreads threads(rdram);
    std::atomic<bool> stopping{false};
    const uint32_t producer = threads.create(1, 20, [&](uint8_t* rdram) {
        // A periodic 1 ms timer paces the producer, which hands each tick on.
        corevisor::osSetTimer(rdram, kTimer, corevisor::kCountTicksPerMillisecond, corevisor::kCountTicksPerMillisecond,
                              kTickQueue, 0x71);
        uint32_t n = 0;
        while (!stopping.load()) {
            corevisor::osRecvMesg(rdram, kTickQueue, kProducerOut, 1);
            guest::store_u32(rdram, kProducerCount, ++n);
            corevisor::osSendMesg(rdram, kWorkQueue, n, 1);
        }
        corevisor::osStopTimer(rdram, kTimer);
        threads.record(0);
        corevisor::osRecvMesg(rdram, kNeverQueue, 0, 1);
    });
    const uint32_t consumer = threads.create(2, 10, [&](uint8_t* rdram) {
        for (;;) {
            corevisor::osRecvMesg(rdram, kWorkQueue, kConsumerOut, 1);
            const uint32_t n = guest::load_u32(rdram, kConsumerOut);
            guest::store_u32(rdram, kConsumerSum, guest::load_u32(rdram, kConsumerSum) + n);
            threads.record(n);
        }
    });
    threads.run({producer, consumer});
    ready();  // the start-up execution has returned: the game is admitted
    // The game is entered once its timer ticks; only then may a cycle start.
    ASSERT_TRUE(threads.wait_for_events(1));
    probe_memory(rdram);

    // The main loop: one probe pass per (fake) millisecond, paced lightly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<size_t> events_at_audit;
    while (count_lines("P2 COMPLETE") == 0 && count_lines("P2 FAILED") == 0 && count_lines("P2 TIMEOUT") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        const size_t audits = count_lines("P2 AUDIT");
        steady_ns += 1'000'000;
        probe_poll();
        if (count_lines("P2 AUDIT") != audits) {
            events_at_audit.push_back(threads.events().size());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto audits = lines_starting("P2 AUDIT");
    ASSERT_EQ(audits.size(), 4u) << (lines.empty() ? "" : lines.back());
    for (size_t g = 1; g <= audits.size(); ++g) {
        // Owners: the producer, the consumer and the idle thread.
        EXPECT_EQ(audits[g - 1], "P2 AUDIT gen=" + std::to_string(g) + " unchanged=1 audio_bytes=0 owners=3\n");
    }
    EXPECT_EQ(count_lines("P2 COMPLETE"), 1u);

    // The game ran between the cycles and goes on after the last one.
    ASSERT_EQ(events_at_audit.size(), 4u);
    EXPECT_LT(events_at_audit.front(), events_at_audit.back());
    EXPECT_TRUE(threads.wait_for_events(events_at_audit.back() + 5));

    // Every party took part: owners parked in scheduler waits or at safepoints,
    // the real timer thread acknowledged with its active timer.
    const std::vector<Trace> records = trace();
    long last_ack = -1;
    for (long at = find_record(records, "timer", "canonical-ack"); at >= 0;
         at = find_record(records, "timer", "canonical-ack", at + 1)) {
        last_ack = at;
    }
    ASSERT_GE(last_ack, 0);
    EXPECT_EQ(records[last_ack].detail, 1u) << "the periodic timer is in the exported set";
    EXPECT_GE(find_record(records, "game", "scheduler-wait"), 0);
    EXPECT_GE(find_record(records, "vi", "transaction-closed"), 0);

    stopping = true;
    EXPECT_TRUE(threads.wait_for_events(threads.events().size() + 1));
    EXPECT_TRUE(threads.stop());
    devices.stop();
    detail::set_probe_output(nullptr);
    detail::set_probe_steady_clock(nullptr);
}

}  // namespace
}  // namespace phc::quiescence::test
