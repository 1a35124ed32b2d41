// Stress of the hand-over and the inbox together, bounded in count: a token
// passed round a ring of guest threads while host threads post device events
// that a guest thread of its own consumes. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;
using phc::test::GuestThreads;
namespace guest = phc::guest;

// A ring of guest threads adds one to a token at each hop while host threads flood a four-slot
// queue that a single higher-priority guest thread drains. Both loads overlap, so guest threads
// are switched while messages keep arriving from outside. The loops have fixed counts, which makes
// the two final values predictable. The guest threads are started first, then the producers run
// and are joined, and only then are the two recorded results awaited.
constexpr int kRing = 6;
constexpr uint32_t kRounds = 150;
constexpr int kProducers = 4;
constexpr uint32_t kEventsEach = 300;

uint32_t ring_queue(int i) { return 0x80020000u + static_cast<uint32_t>(i) * 0x40u; }
constexpr uint32_t kDeviceQueue = 0x80021000u;

TEST(HandOverStress, ATokenGoesRoundWhileDeviceEventsArriveInOrder) {
    // The running-queue head and the inbox belong to no object of this test, so what an earlier
    // test left there is cleared before any thread exists.
    savestate::set_running_queue_head(0);
    savestate::import_external_inbox({});
    GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    for (int i = 0; i < kRing; ++i) {
        osCreateMesgQueue(rdram, ring_queue(i), 0x80030000u + static_cast<uint32_t>(i) * 0x40u, 2);
    }
    osCreateMesgQueue(rdram, kDeviceQueue, 0x80031000u, 4);  // small: posts must be retried

    GuestThreads threads(rdram);
    std::vector<uint32_t> started;
    for (int i = 0; i < kRing; ++i) {
        // Mixed priorities: equal ones and a few higher ones.
        const int32_t priority = 10 + (i % 3 == 0 ? 2 : 0);
        started.push_back(threads.create(i + 1, priority, [&threads, i](uint8_t* rdram) {
            const uint32_t out = 0x80040000u + static_cast<uint32_t>(i) * 4u;
            if (i == 0) {
                // Thread 0 injects the only token before its first receive; without it the whole
                // ring would block for good.
                osSendMesg(rdram, ring_queue(1), 1, 1);
            }
            for (uint32_t round = 0; round < kRounds; ++round) {
                osRecvMesg(rdram, ring_queue(i), out, 1);
                const uint32_t token = guest::load_u32(rdram, out);
                // Thread 0 gets 6 in round 0, 12 in round 1 and 900 in round 149. It keeps that
                // last token, since thread 1 has by then done all its 150 receives.
                if (i == 0 && round + 1 == kRounds) {
                    threads.record(token);
                    return;
                }
                osSendMesg(rdram, ring_queue((i + 1) % kRing), token + 1, 1);
            }
        }));
    }
    std::atomic<bool> order_kept{true};
    started.push_back(threads.create(100, 20, [&threads, &order_kept](uint8_t* rdram) {
        uint32_t next[kProducers] = {};
        for (uint32_t n = 0; n < kProducers * kEventsEach; ++n) {
            osRecvMesg(rdram, kDeviceQueue, 0x80041000u, 1);
            const uint32_t event = guest::load_u32(rdram, 0x80041000u);
            // The upper half names the producer and the lower half its sequence number: 0x00020005
            // is event 5 of producer 2. Order is checked per producer, because the producers
            // interleave freely. kEventsEach must fit in 16 bits.
            const uint32_t producer = event >> 16;
            if (producer >= kProducers || (event & 0xFFFF) != next[producer]) {
                order_kept = false;
            } else {
                ++next[producer];
            }
        }
        threads.record(kProducers * kEventsEach);
    }));

    threads.run(started);
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([p] {
            for (uint32_t seq = 0; seq < kEventsEach; ++seq) {
                enqueue_external_message(kDeviceQueue, (p << 16) | seq, false, true);
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(threads.wait_for_events(2, std::chrono::seconds(120)));
    EXPECT_TRUE(order_kept);
    const std::vector<uint64_t> events = threads.events();
    // The two results, 900 and 1200, can arrive in either order, so each is searched for; they
    // must stay different to be told apart.
    EXPECT_NE(std::find(events.begin(), events.end(), uint64_t{kRing} * kRounds), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), uint64_t{kProducers} * kEventsEach), events.end());
    EXPECT_TRUE(threads.stop());
    savestate::set_running_queue_head(0);
}

}  // namespace
