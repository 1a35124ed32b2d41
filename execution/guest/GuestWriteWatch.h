#pragma once
// The guest write watch of the test builds: the ranges of guest memory the code
// under test may write (named cells, records, heap blocks while allocated, task
// records while in use, stacks, scratch buffers), and every store through the
// checked accessors that lands outside all of them, with its address, its
// width and the nearest named range.
//
// A test makes a WriteWatch over its memory, declares the ranges, and installs
// it (WriteWatchInstall) before any guest thread starts and removes it after
// they stopped. Game code that hands out ranges at run time (an allocator, a
// task pool) declares them through watch_allow and watch_revoke, which do
// nothing unless a watch is installed and nothing at all outside test builds.
// Stores into other memory than the watched one pass unseen.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "execution/guest/GuestMemory.h"

namespace phc::guest {

// The game module links neither the watch nor its type information, which the
// undefined-behaviour sanitizer's dynamic-type check reads: the calls game code
// makes into the watch (watch_allow, watch_revoke and what they call inline)
// go without that check.
#define PHC_WATCH_CALL __attribute__((no_sanitize("vptr")))

#if defined(PHC_GUEST_WRITE_WATCH)
inline constexpr bool kWriteWatchBuilt = true;
using WriteWatchBase = WriteWatchHook;
#else
// Without the watch in the build a WriteWatch still takes ranges and checks
// stores handed to it directly; the accessors never hand it any.
inline constexpr bool kWriteWatchBuilt = false;
class WriteWatchBase {
public:
    virtual void check_write(const uint8_t* rdram, uint32_t address, uint32_t length) = 0;

protected:
    ~WriteWatchBase() = default;
};
#endif

// One store outside every writable range.
struct WatchedStore {
    uint32_t address;
    uint32_t length;
    std::string message;  // the address, the width and the nearest named range
};

class WriteWatch : public WriteWatchBase {
public:
    // At most this many distinct stray stores are kept (a stray store in a loop
    // repeats every frame); the rest are only counted.
    static constexpr size_t kKeptStores = 64;

    explicit WriteWatch(const uint8_t* rdram) : book_(rdram) {}
    virtual ~WriteWatch() = default;
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    // [address, address + length) may be written; the name is what a stray
    // store next to it is reported by. Ranges may overlap and touch: a store
    // is in when every byte it writes lies in some range.
    virtual void allow(uint32_t address, uint32_t length, const std::string& name);
    // Every range (and whole block) that lies wholly inside [address,
    // address + length) is taken back (a freed heap block, a removed task's
    // record).
    virtual void revoke(uint32_t address, uint32_t length);

    // [address, address + length) may be written in one store over all of
    // it (a block its owner clears at once), not in parts.
    void allow_whole(uint32_t address, uint32_t length, const std::string& name);

    // The fields of the records of one kind (a task's record, by the callback
    // it was made with), at offsets from the record's start.
    struct Field {
        std::string name;
        uint32_t offset;
        uint32_t length;
    };
    void describe_kind(uint32_t kind, const std::string& name, std::vector<Field> fields);
    // A record of that kind now holds [record + area, record + area + length):
    // the kind's fields there may be written, or the whole area for a kind
    // not described, and the whole area in one store (the record's clear).
    // Taken back with revoke(record + area, length).
    virtual void allow_record(uint32_t record, uint32_t area, uint32_t length, uint32_t kind, const char* name);

    void check_write(const uint8_t* rdram, uint32_t address, uint32_t length) override;

    // The stray stores seen so far, in the order they came (each address and
    // width once), and how many stores strayed in all.
    std::vector<WatchedStore> stray_stores() const;
    uint64_t stray_store_count() const;
    // True when every byte of [address, address + length) may be written.
    bool writable(uint32_t address, uint32_t length) const;
    // Whether this watch is over the memory at rdram.
    PHC_WATCH_CALL bool watches(const uint8_t* rdram) const { return book_.watches(rdram); }

private:
    static constexpr uint32_t kNamed = UINT32_MAX;
    struct Range {
        uint32_t address;
        uint32_t end;  // one past the last byte, as a 64-bit sum would not wrap
        std::string name;
        // A record's field is named by its kind and field instead.
        uint32_t kind_index = kNamed;
        uint32_t field_index = 0;
    };
    struct Kind {
        uint32_t kind;
        std::string name;
        std::vector<Field> fields;
    };

    // What the watch knows, behind its lock. Apart from the watch itself, which
    // has virtual functions, so that the check of every store reads members of
    // a plain class: the undefined-behaviour sanitizer of the test builds checks
    // the dynamic type of a polymorphic object at each member it reads, which
    // took most of a watched store's time.
    class Book {
    public:
        explicit Book(const uint8_t* rdram) : rdram_(rdram) {}

        void allow(uint32_t address, uint32_t length, const std::string& name);
        void revoke(uint32_t address, uint32_t length);
        void allow_whole(uint32_t address, uint32_t length, const std::string& name);
        void describe_kind(uint32_t kind, const std::string& name, std::vector<Field> fields);
        void allow_record(uint32_t record, uint32_t area, uint32_t length, uint32_t kind, const char* name);
        void check_write(const uint8_t* rdram, uint32_t address, uint32_t length);
        std::vector<WatchedStore> stray_stores() const;
        uint64_t stray_store_count() const;
        bool writable(uint32_t address, uint32_t length) const;
        bool watches(const uint8_t* rdram) const { return rdram == rdram_; }

    private:
        bool covered_locked(uint32_t address, uint32_t end) const;
        // A store that covered_locked did not find in the ranges.
        void note_stray_locked(uint32_t address, uint32_t length, uint32_t end);
        void merge_locked() const;
        std::string name_of(const Range& range) const;
        std::string describe_locked(uint32_t address, uint32_t length) const;

        const uint8_t* const rdram_;
        mutable std::mutex mutex_;
        std::vector<Range> ranges_;
        std::vector<Range> wholes_;
        std::vector<Kind> kinds_;
        // The ranges merged into sorted, disjoint, non-touching spans, rebuilt
        // after a change on the next check.
        mutable std::vector<std::pair<uint32_t, uint32_t>> spans_;
        mutable bool spans_stale_ = false;
        // The spans the latest checks found, kept by the address's 64-byte
        // line: most stores land where one just before them did. Emptied
        // ({0, 0} holds no store) whenever the spans are rebuilt.
        mutable std::array<std::pair<uint32_t, uint32_t>, 64> recent_spans_{};
        std::vector<WatchedStore> stray_;
        uint64_t stray_count_ = 0;
    };
    Book book_;
};

// Installs a watch for the scope's lifetime, the one installed before coming
// back afterwards. Made and ended on a thread that no guest thread outlives.
class WriteWatchInstall {
public:
    explicit WriteWatchInstall(WriteWatch& watch);
    ~WriteWatchInstall();
    WriteWatchInstall(const WriteWatchInstall&) = delete;
    WriteWatchInstall& operator=(const WriteWatchInstall&) = delete;

private:
    [[maybe_unused]] WriteWatchBase* previous_ = nullptr;
};

// Stores made on this thread while one lives are not checked: a test's own
// set-up of guest data (a synthetic table, a poked cell) between the frames it
// drives. Guest threads keep being watched. Inline, so that a program which
// uses the test fixtures without a watch (a benchmark) links none of it.
// The open pauses of each thread: a plain integer, nothing to destroy when a
// thread ends after main.
inline thread_local unsigned write_watch_pause_depth = 0;
class WriteWatchPause {
public:
    WriteWatchPause() { ++write_watch_pause_depth; }
    ~WriteWatchPause() { --write_watch_pause_depth; }
    WriteWatchPause(const WriteWatchPause&) = delete;
    WriteWatchPause& operator=(const WriteWatchPause&) = delete;
};

// The installed watch, or null (always null outside test builds).
PHC_WATCH_CALL inline WriteWatch* installed_watch() {
#if defined(PHC_GUEST_WRITE_WATCH)
    return static_cast<WriteWatch*>(__atomic_load_n(&installed_write_watch, __ATOMIC_ACQUIRE));
#else
    return nullptr;
#endif
}

// For game code that hands out guest memory at run time: declares the range
// to the installed watch over that memory. Called through the watch's table of
// virtual functions, so the caller links nothing of the watch.
PHC_WATCH_CALL inline void watch_allow(const uint8_t* rdram, uint32_t address, uint32_t length, const char* name) {
    if (WriteWatch* watch = installed_watch()) [[unlikely]] {
        if (watch->watches(rdram)) {
            watch->allow(address, length, name);
        }
    }
}

PHC_WATCH_CALL inline void watch_allow_record(const uint8_t* rdram, uint32_t record, uint32_t area, uint32_t length,
                                              uint32_t kind, const char* name) {
    if (WriteWatch* watch = installed_watch()) [[unlikely]] {
        if (watch->watches(rdram)) {
            watch->allow_record(record, area, length, kind, name);
        }
    }
}

PHC_WATCH_CALL inline void watch_revoke(const uint8_t* rdram, uint32_t address, uint32_t length) {
    if (WriteWatch* watch = installed_watch()) [[unlikely]] {
        if (watch->watches(rdram)) {
            watch->revoke(address, length);
        }
    }
}

}  // namespace phc::guest
