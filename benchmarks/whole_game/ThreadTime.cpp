// Thread run times and the kit/device sampler of bench_whole_game.
#include "benchmarks/whole_game/ThreadTime.h"

#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace phc::bench {

namespace {

// The processor clock of thread `tid` of this process (the kernel's encoding
// of a per-thread scheduler clock, as pthread_getcpuclockid makes it).
clockid_t thread_clock(pid_t tid) { return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 4u | 2u); }

}  // namespace

std::map<pid_t, ThreadTime> thread_times(pid_t skip, const std::map<pid_t, ThreadTime>* named) {
    std::map<pid_t, ThreadTime> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return times;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0 || tid == skip)
            continue;
        timespec run{};
        if (clock_gettime(thread_clock(tid), &run) != 0)
            continue;  // the thread ended meanwhile
        ThreadTime time;
        time.ns = static_cast<uint64_t>(run.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(run.tv_nsec);
        const auto known = named != nullptr ? named->find(tid) : std::map<pid_t, ThreadTime>::const_iterator{};
        if (named != nullptr && known != named->end()) {
            time.name = known->second.name;
        } else {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::getline(comm, time.name);
        }
        times[tid] = time;
    }
    closedir(tasks);
    return times;
}

bool device_thread_name(const std::string& name) {
    // llvmpipe's rasterizer threads, lavapipe's and gallium's, and Mesa's
    // worker queues ("<program>:<queue>", the shader disk cache's among them).
    for (const char* prefix : {"llvmpipe", "lavapipe", "lvp", "gallium"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return name.find(':') != std::string::npos;
}

namespace {

constexpr int kDepth = 40;
constexpr uint64_t kSlots = 2048;

struct Sample {
    int64_t weight = 0;  // intervals of processor time the sample stands for
    int depth = 0;
    void* leaf = nullptr;
    void* frames[kDepth] = {};
};

// One sampled thread. The handler, on that thread, is the only writer of
// `head` and the slots it claims; collect() the only writer of `tail`.
struct Ring {
    std::atomic<pid_t> tid{0};
    std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> tail{0};
    std::atomic<uint64_t> dropped{0};
    int64_t interval_ns = 0;
    timer_t timer{};
    bool armed = false;
    std::array<Sample, kSlots> slots;
};

std::array<Ring, CodeSampler::kMaxSampledThreads> g_rings;

void on_sample(int, siginfo_t* info, void* context) {
    const int saved = errno;
    const pid_t self = gettid();
    for (Ring& ring : g_rings) {
        if (ring.tid.load(std::memory_order_acquire) != self)
            continue;
        const uint64_t head = ring.head.load(std::memory_order_relaxed);
        if (head - ring.tail.load(std::memory_order_acquire) >= kSlots) {
            ring.dropped.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        Sample& sample = ring.slots[head % kSlots];
        sample.weight = 1 + info->si_overrun;
        sample.leaf = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
        sample.depth = backtrace(sample.frames, kDepth);
        ring.head.store(head + 1, std::memory_order_release);
        break;
    }
    errno = saved;
}

// Whether the loaded object at `address` is one of the Vulkan device's
// libraries (the loader, the driver, its compiler); null when `address` lies
// in no object. Called on the sampler's thread only.
const bool* device_object(void* address) {
    static std::unordered_map<void*, bool> known;
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    auto [at, added] = known.try_emplace(info.dli_fbase, false);
    if (added) {
        const char* name = info.dli_fname != nullptr ? info.dli_fname : "";
        for (const char* part : {"vulkan", "lvp", "LLVM", "gallium", "mesa", "_dri", "libdrm"})
            if (std::strstr(name, part) != nullptr)
                at->second = true;
    }
    return &at->second;
}

bool sampled_in_device(const Sample& sample) {
    const bool* leaf = device_object(sample.leaf);
    if (leaf == nullptr || *leaf)
        return true;  // generated code, or the device's own
    for (int i = 0; i < sample.depth; ++i) {
        const bool* frame = device_object(sample.frames[i]);
        if (frame != nullptr && *frame)
            return true;
    }
    return false;
}

}  // namespace

bool CodeSampler::install() {
    // The unwinder loads its library on its first use, which a signal handler
    // must not do.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action {};
    action.sa_sigaction = &on_sample;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGPROF, &action, nullptr) == 0;
}

bool CodeSampler::attach(pid_t tid, int64_t interval_ns) {
    for (Ring& ring : g_rings) {
        if (ring.armed)
            continue;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        event._sigev_un._tid = tid;
        if (timer_create(thread_clock(tid), &event, &ring.timer) != 0)
            return false;
        ring.interval_ns = interval_ns;
        ring.tid.store(tid, std::memory_order_release);
        itimerspec every{};
        every.it_interval.tv_nsec = interval_ns;
        every.it_value.tv_nsec = interval_ns;
        if (timer_settime(ring.timer, 0, &every, nullptr) != 0) {
            timer_delete(ring.timer);
            ring.tid.store(0);
            return false;
        }
        ring.armed = true;
        return true;
    }
    return false;
}

void CodeSampler::detach_all() {
    for (Ring& ring : g_rings) {
        if (!ring.armed)
            continue;
        timer_delete(ring.timer);
        ring.armed = false;
    }
}

CodeSampler::Split CodeSampler::collect(pid_t tid) {
    Split split;
    for (Ring& ring : g_rings) {
        if (ring.tid.load(std::memory_order_acquire) != tid)
            continue;
        const uint64_t head = ring.head.load(std::memory_order_acquire);
        for (uint64_t at = ring.tail.load(std::memory_order_relaxed); at != head; ++at) {
            const Sample& sample = ring.slots[at % kSlots];
            const uint64_t ns = static_cast<uint64_t>(sample.weight * ring.interval_ns);
            (sampled_in_device(sample) ? split.device_ns : split.kit_ns) += ns;
        }
        ring.tail.store(head, std::memory_order_release);
        split.dropped = ring.dropped.exchange(0);
    }
    return split;
}

}  // namespace phc::bench
