// A race the ThreadSanitizer tree must report: a worker thread writes a counter
// and appends to a deque, then raises a flag through a relaxed atomic, which
// orders nothing; the main thread waits for the flag and writes both again. No
// timing decides the outcome: the two writes are never ordered, so every run
// of an instrumented build reports a data race on each, and a run that reports
// none shows that the tree's sanitizer, or its suppressions, lets real races by.
#include <atomic>
#include <cstdio>
#include <deque>
#include <thread>

namespace {

int counter = 0;
std::deque<int> trace;
std::atomic<bool> written{false};

}  // namespace

int main() {
    std::thread worker([] {
        counter = 1;
        trace.push_back(1);
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    counter = 2;
    trace.push_back(2);
    worker.join();
    std::printf("counter %d, trace of %zu\n", counter, trace.size());
    return 0;
}
