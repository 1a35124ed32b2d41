// Scaffolding for the barrier tests: fake wall clock, owner threads and device
// threads that behave at the barrier the way the OS layer's threads do.

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {

namespace {

// The device loops pace themselves like the real threads' bounded waits for work.
constexpr auto kLoopPace = std::chrono::microseconds(100);

// The drain callback carries no context argument, so the newest DeviceThreads registers itself
// here for graphics_drain to find.
DeviceThreads* current_devices = nullptr;

// Counts each call, then gives the answer the test put in drain_result; with no DeviceThreads
// registered it answers true and counts nothing.
bool graphics_drain() {
    DeviceThreads* devices = current_devices;
    if (devices == nullptr) {
        return true;
    }
    devices->drain_calls.fetch_add(1);
    return devices->drain_result.load();
}

}  // namespace

std::atomic<int64_t> FakeWallClock::nanoseconds_{FakeWallClock::kStart};

// The time is set back to kStart before the source is switched, so the first reading through it is
// already kStart.
void FakeWallClock::install() {
    nanoseconds_.store(kStart);
    set_wall_clock_source(&FakeWallClock::now);
}

void FakeWallClock::uninstall() { set_wall_clock_source(nullptr); }

void FakeWallClock::advance(std::chrono::nanoseconds step) { nanoseconds_.fetch_add(step.count()); }

WallTime FakeWallClock::now() { return WallTime(std::chrono::nanoseconds(nanoseconds_.load())); }

// The bound runs on the real steady clock, so it expires even while the fake wall clock stands
// still. pred is tried before the deadline is looked at and may run many times; a pred that blocks
// is not interrupted.
bool eventually(const std::function<bool()>& pred, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

ParkKind park_of(uint64_t serial) {
    for (const OwnerStatus& owner : owner_status()) {
        if (owner.serial == serial) {
            return static_cast<ParkKind>(owner.park);
        }
    }
    return ParkKind::Running;
}

// The state is sampled once after each poll, so a state that is entered and left between two
// samples goes unnoticed.
bool poll_until(State target, std::chrono::seconds bound) {
    return eventually(
        [target] {
            poll();
            return status().state == target;
        },
        bound);
}

std::vector<std::string> operations(const std::vector<Trace>& records, const std::string& participant) {
    std::vector<std::string> result;
    for (const Trace& record : records) {
        if (participant.empty() || record.participant == participant) {
            result.push_back(record.operation);
        }
    }
    return result;
}

long find_record(const std::vector<Trace>& records, const std::string& participant, const std::string& operation,
                 long from) {
    // The search includes `from` itself: to find the next match after a hit at 5, pass 6. `from`
    // must not be negative, so check an earlier result for -1 before passing it on.
    for (long i = from; i < static_cast<long>(records.size()); ++i) {
        if (records[i].participant == participant && records[i].operation == operation) {
            return i;
        }
    }
    return -1;
}

void BarrierTest::SetUp() {
    // The fake clock goes in between the reset and enable, so the barrier is switched on with test
    // time already in place.
    detail::reset_for_testing(true);
    FakeWallClock::install();
    enable();
    ready();
}

void BarrierTest::TearDown() {
    // Let anything still parked leave before the record is reset.
    cancel("test teardown");
    FakeWallClock::uninstall();
    detail::reset_for_testing(true);
}

// Only the state changes: generation, flags and trace stay as they were. The notification makes
// threads waiting on the barrier look at the new state.
void force_state(State state) {
    detail::Barrier& b = detail::barrier();
    std::lock_guard<std::mutex> lock(b.lock);
    b.state = state;
    b.changed.notify_all();
}

OwnerThread::OwnerThread(uint64_t guest_address, Start start, std::function<void()> step)
    : guest_address_(guest_address), step_(std::move(step)) {
    // body sets registered_ whether owner_enter succeeded or threw, so after this wait either
    // serial() or enter_failure() has its value.
    thread_ = std::thread([this, start] { body(start); });
    eventually([this] { return registered_.load(); });
}

OwnerThread::~OwnerThread() { stop(); }

void OwnerThread::wake() {
    owner_signal(guest_address_);
    run_.release();
}

bool OwnerThread::reaches(ParkKind park) const {
    return eventually([this, park] { return park_of(serial()) == park; });
}

// The string is not atomic; body writes it before registered_, so it may be read only once
// registered_ is seen true.
std::string OwnerThread::enter_failure() const { return registered_.load() ? enter_failure_ : std::string(); }

void OwnerThread::stop() {
    stop_.store(true);
    // Frees a sleeper blocked on run_, which then finds stop_ set. An owner parked inside
    // game_safepoint is not freed by this, so the join lasts until the barrier lets it go.
    run_.release();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void OwnerThread::body(Start start) {
    try {
        owner_enter(guest_address_);
    } catch (const std::exception& error) {
        enter_failure_ = error.what();
        finished_.store(true);
        registered_.store(true);
        return;
    }
    serial_.store(detail::current_owner_serial);
    registered_.store(true);
    // Runs owner_leave on the way out, whether the loop ended or owner_retired was thrown. It runs
    // after finished_ is set, so finished() can be true slightly before the owner has left.
    struct Leave {
        ~Leave() { owner_leave(); }
    } leave;
    try {
        if (start == Start::Sleeping) {
            owner_sleep();
            run_.acquire();
            owner_wake();
        }
        while (!stop_.load()) {
            // Counted ahead of the safepoint, so an owner parked in its third round shows work 3
            // and safepoints 2.
            work_.fetch_add(1);
            if (step_) {
                step_();
            }
            game_safepoint();
            safepoints_.fetch_add(1);
            std::this_thread::yield();
        }
    } catch (const owner_retired&) {
        retired_.store(true);
    }
    finished_.store(true);
}

DeviceThreads::DeviceThreads(Options options) {
    // Set before any thread starts, since the graphics consumer may ask for a drain in its first
    // round.
    current_devices = this;
    const bool vi_screen_updates = options.vi_screen_updates;
    threads_.emplace_back([this, vi_screen_updates] {
        while (!stop_.load()) {
            // The tick and the submit follow the boundary, so neither happens while this thread is
            // held there.
            vi_boundary();
            vi_ticks_.fetch_add(1);
            if (vi_screen_updates) {
                submit(Device::Graphics);
            }
            std::this_thread::sleep_for(kLoopPace);
        }
    });
    if (options.timer) {
        threads_.emplace_back([this] {
            while (!stop_.load()) {
                timer_boundary(3);
                std::this_thread::sleep_for(kLoopPace);
            }
        });
    }
    threads_.emplace_back([this] { consumer(Device::Rsp); });
    threads_.emplace_back([this] { consumer(Device::Graphics); });
}

DeviceThreads::~DeviceThreads() { stop(); }

void DeviceThreads::stop() {
    // stop_ is set before the cancel, so a thread released from its boundary finds it and ends its
    // loop.
    stop_.store(true);
    // Threads parked at their boundaries leave once the cycle ends.
    cancel("devices stopping");
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
    if (current_devices == this) {
        current_devices = nullptr;
    }
}

void DeviceThreads::submit(Device device) {
    // Counted before it is queued; the other way round, a consumer could report the item completed
    // before it was accepted.
    accepted(device);
    queued_[static_cast<int>(device)].fetch_add(1);
}

void DeviceThreads::consumer(Device device) {
    const int index = static_cast<int>(device);
    while (!stop_.load()) {
        device_boundary(device, device == Device::Graphics ? graphics_drain : nullptr);
        uint64_t queued = queued_[index].load();
        // Takes one item. If submit raises the count between the load and the exchange, the
        // exchange fails and the item is taken in a later round.
        if (queued != 0 && queued_[index].compare_exchange_strong(queued, queued - 1)) {
            completed(device);
        } else {
            std::this_thread::sleep_for(kLoopPace);
        }
    }
}

// Two owners get 0x80100000 and 0x80100100. On destruction the devices go first, as the member
// declared last, and their cancel releases owners that are still frozen.
RunningGame::RunningGame(int count) {
    for (int i = 0; i < count; ++i) {
        owners.push_back(std::make_unique<OwnerThread>(0x80100000u + 0x100u * i, OwnerThread::Start::Running));
    }
}

uint64_t RunningGame::freeze() {
    const uint64_t generation = request();
    // On a timeout the cycle is left under way; nothing here cancels it.
    if (generation == 0 || !poll_until(State::Frozen)) {
        return 0;
    }
    return generation;
}

bool RunningGame::thaw(uint64_t generation) { return resume(generation) && poll_until(State::Idle); }

}  // namespace phc::quiescence::test
