#pragma once
// Where the process's threads spend processor time, for bench_whole_game:
// each thread's exact run time so far, and a statistical split of a thread
// that calls into the Vulkan device (the Gfx Thread, the kit's present thread)
// into the kit's own code and the device's. The device is a library the kit
// calls and that never calls back into the kit, so a sample whose stack
// reaches the device's code, or whose interrupted instruction lies in no
// loaded object (the device's generated shader code), is the device's time.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace phc::bench {

struct ThreadTime {
    std::string name;
    uint64_t ns = 0;  // user and system time
};

// Every thread of this process but `skip`, by thread id; the times are read
// from each thread's own processor clock, so a running thread's is current.
// A thread in `named` keeps the name it has there (read once, not each time).
std::map<pid_t, ThreadTime> thread_times(pid_t skip, const std::map<pid_t, ThreadTime>* named = nullptr);

// Whether a thread name is one the Vulkan device's libraries give their own
// threads (a thread the device starts from one of the runtime's threads keeps
// that thread's name, so those are told apart by thread id instead).
bool device_thread_name(const std::string& name);

// Samples a thread of this process each `interval_ns` of its processor time.
// At most kMaxSampledThreads threads; samples are taken in a signal handler
// (SIGPROF) that writes into a fixed ring per thread, and read by collect().
class CodeSampler {
public:
    static constexpr int kMaxSampledThreads = 4;
    // Installs the handler; false (with nothing installed) when the process
    // cannot have one.
    static bool install();
    // Starts sampling thread `tid`; false when its timer could not be made.
    static bool attach(pid_t tid, int64_t interval_ns);
    // Stops every thread's timer; no sample is taken afterwards.
    static void detach_all();

    struct Split {
        uint64_t kit_ns = 0;     // the sampled time in the kit's own code
        uint64_t device_ns = 0;  // the sampled time in the device's
        uint64_t dropped = 0;    // samples lost to a full ring
    };
    // The samples of `tid` taken since the last call, classified and weighed
    // by the processor time each stands for.
    static Split collect(pid_t tid);
};

}  // namespace phc::bench
