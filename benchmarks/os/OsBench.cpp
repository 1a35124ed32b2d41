// bench_os: the OS layer's hand-over and inbox. BM_MessagePingPong runs two
// guest threads of equal priority on real host threads that exchange blocking
// messages (two hand-overs per round trip) and reports round trips per second
// and the median hand-over latency; BM_InboxThroughput posts from four host
// threads into the external inbox while a game thread delivers.
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"

namespace {

using namespace corevisor;
namespace guest = phc::guest;
using Clock = std::chrono::steady_clock;

// Two benchmarks run on guest memory from this anonymous mapping, which each one unmaps at its
// end. In the first, the host posts a batch size to a control queue; the ping thread takes it,
// exchanges that many messages with the pong thread, records the times and releases a semaphore
// that lets the host read them. A batch size of zero starts the shutdown. The second creates no
// guest threads: the benchmark's own thread delivers and receives what four host producers post.
uint8_t* reserve_rdram() {
    void* memory =
        mmap(nullptr, guest::kUsableSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::runtime_error("cannot reserve guest memory");
    }
    return static_cast<uint8_t*>(memory);
}

// Guest thread bodies by entry address (the OS layer's thread function).
std::map<uint32_t, std::function<void(uint8_t*)>> bodies;
// Bodies are registered by the creating thread and looked up on the threads that run them, so both
// sides take this lock.
std::mutex bodies_mutex;

// Copies the body under the lock and calls it after the lock is released. The pong body loops
// forever, so calling it with the lock held would block each later lookup and registration. An
// entry that was not registered makes at() throw.
void run_body(uint8_t* rdram, uint64_t entry, uint64_t, uint64_t) {
    std::function<void(uint8_t*)> body;
    {
        std::lock_guard<std::mutex> lock(bodies_mutex);
        body = bodies.at(guest::low32(entry));
    }
    body(rdram);
}

// The entry address serves as a key into bodies: id 1 gives 0x80600004 and id 2 gives 0x80600008.
// Stacks start 0x1000 apart, at 0x806FF000 for id 1. The body is stored before the thread is
// created, so run_body can find it. Reusing an id replaces the earlier body.
void create_thread(uint8_t* rdram, uint32_t address, int32_t id, int32_t priority, std::function<void(uint8_t*)> body) {
    const uint32_t entry = 0x80600000u + static_cast<uint32_t>(id) * 4;
    {
        std::lock_guard<std::mutex> lock(bodies_mutex);
        bodies[entry] = std::move(body);
    }
    osCreateThread(rdram, address, id, entry, 0, 0x80700000u - static_cast<uint32_t>(id) * 0x1000u, priority);
}

// Ends the calling guest thread without handing the CPU over.
void leave(uint8_t* rdram) { phc::continuation::detach_owner(thread_record(rdram, this_thread())); }

constexpr uint32_t kControl = 0x80020000u;  // batch sizes for the pinger; 0 ends
constexpr uint32_t kToPong = 0x80020040u;
constexpr uint32_t kToPing = 0x80020080u;
constexpr uint32_t kPing = 0x80100000u, kPong = 0x80100100u, kIdle = 0x80100200u;

// The semaphores pass round_trip_ns between threads: the pinger writes it only between taking a
// batch and releasing batch_done, and the host reads it only after acquiring batch_done. The
// vector therefore needs no lock.
struct PingPong {
    uint8_t* rdram = reserve_rdram();
    std::binary_semaphore batch_done{0};
    std::atomic<bool> idle_stop{false};
    std::binary_semaphore idle_done{0};
    std::vector<int64_t> round_trip_ns;

    PingPong() {
        // Set before any thread is started, as the started threads run through this function.
        set_thread_function(run_body);
        osCreateMesgQueue(rdram, kControl, 0x80021000u, 4);
        osCreateMesgQueue(rdram, kToPong, 0x80021100u, 1);
        osCreateMesgQueue(rdram, kToPing, 0x80021200u, 1);
        create_thread(rdram, kPing, 1, 10, [this](uint8_t* rdram) { ping(rdram); });
        create_thread(rdram, kPong, 2, 10, [](uint8_t* rdram) {
            for (;;) {
                osRecvMesg(rdram, kToPong, 0x80022000u, 1);
                osSendMesg(rdram, kToPing, guest::load_u32(rdram, 0x80022000u), 1);
            }
        });
        // Starts at priority 100, above the other two at 10, so it can start both before either
        // takes the CPU. It then drops itself to 0 and runs only while both are blocked.
        create_thread(rdram, kIdle, 3, 100, [this](uint8_t* rdram) {
            osStartThread(rdram, kPing);
            osStartThread(rdram, kPong);
            osSetThreadPri(rdram, 0, 0);
            while (!idle_stop) {
                yield_self_1ms(rdram);
            }
            leave(rdram);
            idle_done.release();
        });
        osStartThread(rdram, kIdle);
    }

    void ping(uint8_t* rdram) {
        for (;;) {
            osRecvMesg(rdram, kControl, 0x80022004u, 1);
            const uint32_t batch = guest::load_u32(rdram, 0x80022004u);
            if (batch == 0) {
                // Returning hands the CPU to the idle thread.
                osDestroyThread(rdram, kPong);
                // Released on shutdown too, because the destructor waits on the same semaphore.
                batch_done.release();
                return;
            }
            // Keeps the vector's capacity, so later batches of the same size do not allocate while
            // being timed.
            round_trip_ns.clear();
            for (uint32_t i = 0; i < batch; ++i) {
                const auto start = Clock::now();
                osSendMesg(rdram, kToPong, i, 1);
                osRecvMesg(rdram, kToPing, 0x80022008u, 1);
                round_trip_ns.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
            }
            batch_done.release();
        }
    }

    // Runs one batch and returns its median round trip in nanoseconds.
    int64_t batch(uint32_t round_trips) {
        // round_trips must be above zero, since zero makes the pinger exit instead of running a
        // batch.
        enqueue_external_message(kControl, round_trips, false, true);
        batch_done.acquire();
        // Works on a copy because nth_element reorders it. With 1000 samples it selects index 500,
        // the upper of the two middle values.
        std::vector<int64_t> times = round_trip_ns;
        std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
        return times[times.size() / 2];
    }

    // The order matters: the pinger ends first and destroys the pong thread, then the idle thread
    // is told to stop, and the memory is unmapped only when no continuation owner is left.
    ~PingPong() {
        enqueue_external_message(kControl, 0, false, true);
        batch_done.acquire();
        idle_stop = true;
        idle_done.acquire();
        // Wait for the cleaner before the memory goes away.
        while (phc::continuation::stored_owner_count() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        munmap(rdram, guest::kUsableSize);
    }
};

// The library may call a benchmark function several times while it chooses an iteration count, so
// the cleaner's start and its exit handler are guarded to happen once per process.
void start_cleaner_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        init_thread_cleanup();
        std::atexit([] {
            exited = true;
            join_thread_cleaner_thread();
        });
    });
}

void BM_MessagePingPong(benchmark::State& state) {
    start_cleaner_once();
    PingPong world;
    constexpr uint32_t kBatch = 1000;
    std::vector<int64_t> medians;
    for (auto _ : state) {
        const auto start = Clock::now();
        medians.push_back(world.batch(kBatch));
        // The manual time spans the whole batch call, including the copy and the median selection.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The latency reported below is a median of batch medians. Dividing by 2000 halves the round
    // trip and turns nanoseconds into microseconds: 8000 ns becomes 4 us.
    std::sort(medians.begin(), medians.end());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
    // Two hand-overs per round trip.
    state.counters["handover_median_us"] = static_cast<double>(medians[medians.size() / 2]) / 2000.0;
}
BENCHMARK(BM_MessagePingPong)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InboxThroughput(benchmark::State& state) {
    set_main_thread();
    uint8_t* rdram = reserve_rdram();
    constexpr uint32_t kQueue = 0x80020000u;
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kEach = 20000;
    // The queue has 65,536 slots while one iteration posts 80,000 messages, so the receiving loop
    // has to alternate delivery with draining.
    osCreateMesgQueue(rdram, kQueue, 0x80100000u, 1 << 16);
    for (auto _ : state) {
        std::vector<std::thread> producers;
        for (uint32_t p = 0; p < kProducers; ++p) {
            producers.emplace_back([p] {
                for (uint32_t i = 0; i < kEach; ++i) {
                    // The producer number sits above bit 16 and i stays below 20,000, so values
                    // never collide: producer 1 with i = 5 posts 0x10005.
                    enqueue_external_message(kQueue, (p << 16) | i, false, true);
                }
            });
        }
        uint32_t received = 0;
        // Ends on the count rather than on an empty inbox, which may only mean that the producers
        // have not posted yet.
        while (received < kProducers * kEach) {
            dequeue_external_messages(rdram);
            while (do_recv(rdram, kQueue, 0, false)) {
                ++received;
            }
        }
        for (auto& producer : producers) {
            producer.join();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kProducers * kEach);
    munmap(rdram, guest::kUsableSize);
}
BENCHMARK(BM_InboxThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
