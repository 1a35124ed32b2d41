// Many host threads post into the inbox while the consumer delivers and
// repeatedly seals, exports and unseals it, as savestates do. Bounded in count;
// also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;

constexpr uint32_t kProducers = 8;
constexpr uint32_t kEachProducer = 2000;
constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kOut = 0x80021000u;

TEST(InboxStress, EveryPostIsDeliveredOnceInPostingOrderAcrossSeals) {
    set_main_thread();
    savestate::import_external_inbox({});
    GuestRdram ram;
    uint8_t* rdram = ram.rdram();
    osCreateMesgQueue(rdram, kQueue, 0x80022000u, 8);  // small: retries happen

    std::atomic<uint32_t> running{kProducers};
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, &running] {
            for (uint32_t seq = 0; seq < kEachProducer; ++seq) {
                enqueue_external_message(kQueue, (p << 16) | seq, false, true);
            }
            --running;
        });
    }

    std::vector<uint32_t> next(kProducers, 0);
    uint32_t received = 0;
    bool in_order = true;
    uint64_t passes = 0;
    while (received < kProducers * kEachProducer && passes < 10000000) {
        ++passes;
        if (passes % 64 == 0) {
            // A savestate transaction: the export holds exactly what the
            // semaphore counts, and nothing is lost across the seal.
            savestate::seal_external_inbox();
            const auto exported = savestate::export_external_inbox();
            EXPECT_EQ(exported.size(), external_ready_count() + external_held_count());
            savestate::unseal_external_inbox(true);
        }
        dequeue_external_messages(rdram);
        while (do_recv(rdram, kQueue, kOut, false)) {
            const uint32_t event = ram.u32(kOut);
            const uint32_t producer = event >> 16;
            if (producer >= kProducers || (event & 0xFFFF) != next[producer]) {
                in_order = false;
            } else {
                ++next[producer];
            }
            ++received;
        }
    }
    for (auto& producer : producers) {
        producer.join();
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(received, kProducers * kEachProducer);
    EXPECT_EQ(external_ready_count(), 0u);
    EXPECT_EQ(external_held_count(), 0u);
    EXPECT_EQ(savestate::deferred_external_count(), 0u);
}

}  // namespace
