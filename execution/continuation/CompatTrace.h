#pragma once
// The compatibility trace: a diagnostic layer, off unless switched on by the
// environment, that follows the game's progress through its screens from the
// names of called game functions and a few guest bytes (both from the game's
// watch table), and prints one line per
// event on standard error. It never changes game state.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace phc::compat {

// Guest values printed with every coverage event.
struct Snapshot {
    int32_t mode;
    int32_t course;
    int32_t character;
    int32_t players;
    int32_t item;
    int32_t results;
    int32_t progression;
};

// Reads the seven values from the cells of the game's watch table.
Snapshot read_snapshot(const uint8_t* rdram);

struct CoverageEvent {
    const char* name;
    Snapshot snapshot;
};

class Coverage {
public:
    // The event a call of `name` makes, if any (null name: none).
    std::optional<CoverageEvent> observe(const char* name, Snapshot snapshot);

    bool race_started = false;
    bool race_finished = false;
    std::array<bool, 6> item_seen{};
};

// Which parts of the trace are on; each switch is on when its variable exists.
struct TraceSwitches {
    bool compat_trace = false;     // "PHC_COMPAT_TRACE"
    bool manual = false;           // "PHC_P4A_MANUAL"
    bool live_navigation = false;  // "PHC_P4A_LIVE_NAVIGATION"

    bool any() const { return compat_trace || manual || live_navigation; }
    bool milestones() const { return manual || live_navigation; }
};

// Reads the three variables now.
TraceSwitches read_trace_switches();

// Milestone bits of the exit summary.
enum MilestoneBit : uint32_t {
    kMilestoneControllerPak = 0,
    kMilestoneMenuNavigation = 1,
    kMilestoneCharacterSelect = 2,
    kMilestoneCourseSelect = 3,
    kMilestoneRaceActive = 4,
    kMilestoneTitleDemoEntered = 5,
    kMilestoneInteractiveRaceScene = 6,
    kMilestoneDemoRacePlayers = 7,
    kMilestoneSaveSelect = 8,
    kMilestoneRumblePrompt = 9,
    kMilestoneRaceFinish = 10,
};

// The trace state of one run: coverage, navigation stage, milestone set, input
// frame counter. The process has one (process_trace); tests make their own.
class Trace {
public:
    Trace(TraceSwitches switches, FILE* out) : switches_(switches), out_(out) {}

    // The hook for every game function reached by a Call action.
    void on_call(const uint8_t* rdram, const char* name);

    const TraceSwitches& switches() const { return switches_; }
    uint32_t navigation_stage() const { return navigation_stage_; }
    uint32_t milestones() const { return milestones_.load(std::memory_order_acquire); }
    uint64_t input_frames() const { return input_frames_; }
    const Coverage& coverage() const { return coverage_; }

private:
    void mark(uint32_t bit, const char* milestone, const char* function);

    TraceSwitches switches_;
    FILE* out_;
    Coverage coverage_;
    uint32_t navigation_stage_ = 0;
    std::atomic<uint32_t> milestones_{0};
    uint64_t input_frames_ = 0;
};

// The process's trace; its switches are read from the environment on first use.
Trace& process_trace();

// The trace hook the execution engine calls: with every switch off, three tests
// of cached flags.
void trace_call(const uint8_t* rdram, const char* name);

// Prints the two summary lines of the process's counters and milestones on
// standard error and flushes it; registered as an exit handler by enter().
void exit_summary();

}  // namespace phc::compat
