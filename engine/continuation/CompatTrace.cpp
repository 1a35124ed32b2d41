// Coverage events, navigation milestones and the exit summary of the
// compatibility trace.

#include "engine/continuation/CompatTrace.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/continuation/Owners.h"
#include "engine/continuation/Registry.h"
#include "engine/guest/GuestMemory.h"

namespace phc::compat {

namespace {

// Watches game function calls by name and writes compatibility lines about them. trace_call hands
// a call to the process-wide Trace, whose on_call feeds two separate consumers. Coverage turns the
// function name and a Snapshot of guest memory into at most one event, while the navigation stage
// lets the later milestones through only after the menus that lead to them. Reached milestones are
// bits in one atomic word, so each prints once, and exit_summary reads that same word.
bool is(const char* name, std::string_view expected) { return std::string_view(name) == expected; }

}  // namespace

// The values fill Snapshot by position, so their order here must match the order of its members.
Snapshot read_snapshot(const uint8_t* rdram) {
    return {
        guest::load_u8(rdram, 0x800EC9C2),
        guest::load_s16(rdram, 0x80121B50),
        guest::load_u8(rdram, 0x80121D85),
        guest::load_u8(rdram, 0x80121B55),
        guest::load_u8(rdram, 0x80122292),
        guest::load_u8(rdram, 0x80121B5F),
        guest::load_u8(rdram, 0x8010ADF9),
    };
}

std::optional<CoverageEvent> Coverage::observe(const char* name, Snapshot snapshot) {
    // Must come before the comparisons below, because building a string_view from a null pointer
    // is undefined.
    if (name == nullptr) {
        return std::nullopt;
    }
    struct ScreenEvent {
        std::string_view function;
        const char* event;
    };
    // Matched on the whole name and reported on each call, without touching the race state. Two
    // functions share course_select, so that event does not tell single and multiplayer menus
    // apart.
    static constexpr ScreenEvent kScreens[] = {
        {"initTitleDemoRaceIntro", "title_enter"},
        {"initMainMenuDemoRaceIntro", "attract_enter"},
        {"initMainMenu", "main_menu"},
        {"initMainMenuSettings", "options"},
        {"initRaceSetupMenu", "player_count"},
        {"initRaceSetupSaveMenu", "save_select"},
        {"initCharacterSelectMenu", "character_select"},
        {"initCourseSelectMenu", "course_select"},
        {"initMultiplayerCourseSelectMenu", "course_select"},
        {"initRaceSplitscreenSelectMenu", "splitscreen_select"},
        {"initRaceTypeSelectMenu", "race_type_select"},
        {"initTrainingCourseRace", "training"},
        {"initRaceGhostReplayFlow", "replay"},
        {"initEndingCreditsFlow", "ending"},
    };
    for (const ScreenEvent& screen : kScreens) {
        if (screen.function == name) {
            return CoverageEvent{screen.event, snapshot};
        }
    }
    if (is(name, "initRaceSceneFlow")) {
        // A new race clears the finish and item flags, so both can be reported again for this
        // race.
        race_started = true;
        race_finished = false;
        item_seen = {};
        return CoverageEvent{"race_start", snapshot};
    }
    // Only the first call after a race start reports the finish. race_started stays set, so later
    // gameplay updates can still report items.
    if (is(name, "waitRaceFinishResultsFlow") && race_started && !race_finished) {
        race_finished = true;
        return CoverageEvent{"race_finish", snapshot};
    }
    // The range test stands before the look-up because the item value is the array index. With
    // item 3 on two frames, the first sets item_seen[3] and reports, and the second falls through;
    // items 0 and 6 report nothing.
    if (is(name, "updateRaceGameplayFlow") && race_started && snapshot.item >= 1 && snapshot.item <= 5 &&
        !item_seen[static_cast<size_t>(snapshot.item)]) {
        item_seen[static_cast<size_t>(snapshot.item)] = true;
        return CoverageEvent{"item_observed", snapshot};
    }
    return std::nullopt;
}

// Only the presence of a variable counts: one set to "0" still turns its switch on.
TraceSwitches read_trace_switches() {
    return {
        std::getenv("PHC_COMPAT_TRACE") != nullptr,
        std::getenv("PHC_P4A_MANUAL") != nullptr,
        std::getenv("PHC_P4A_LIVE_NAVIGATION") != nullptr,
    };
}

// fetch_or returns the word as it was before, so exactly one caller finds the bit clear, even when
// threads race. For bit 3 the mask is 8: an old value of 1 prints, and the next call sees 9 and
// stays silent. The bit must be below 32.
void Trace::mark(uint32_t bit, const char* milestone, const char* function) {
    const uint32_t mask = 1u << bit;
    if ((milestones_.fetch_or(mask, std::memory_order_acq_rel) & mask) == 0) {
        std::fprintf(out_, "P4A milestone: %s (%s)\n", milestone, function);
    }
}

void Trace::on_call(const uint8_t* rdram, const char* name) {
    if (!switches_.any() || name == nullptr) {
        return;
    }
    // Keeps guest memory reads to names that Coverage could report. A new event for a function
    // whose name does not begin with "init" must be added here as well as in observe.
    if (switches_.compat_trace &&
        (std::strncmp(name, "init", 4) == 0 || is(name, "updateRaceGameplayFlow") ||
         is(name, "waitRaceFinishResultsFlow"))) {
        if (auto event = coverage_.observe(name, read_snapshot(rdram))) {
            const Snapshot& s = event->snapshot;
            std::fprintf(out_, "COMPAT %s mode=%d course=%d character=%d players=%d item=%d results=%d progression=%d\n",
                         event->name, s.mode, s.course, s.character, s.players, s.item, s.results,
                         s.progression);
        }
    }
    if (!switches_.milestones()) {
        return;
    }
    if (switches_.live_navigation && is(name, "updateControllerInputState")) {
        ++input_frames_;
        std::fprintf(out_, "P4A input_frame=%llu\n", static_cast<unsigned long long>(input_frames_));
    }

    // Each interactive step adds a bit to those before it: main menu 2, character select 6 (2+4),
    // course select 14 (6+8), race scene 78 (14+64), race running 94 (78+16). A step tests the bit
    // of the one before it.
    uint32_t& stage = navigation_stage_;
    if (is(name, "initControllerPakReplaySaveMessageFlow")) {
        mark(kMilestoneControllerPak, "controller_pak", name);
    } else if (is(name, "initTitleDemoRaceIntro") || is(name, "initMainMenuDemoRaceIntro")) {
        // With no bits left, a race scene that the demo starts fails the 0x8 test below and is not
        // taken for an interactive one.
        stage = 0;
        mark(kMilestoneTitleDemoEntered, "title_demo_entered", name);
    } else if (is(name, "initMainMenu")) {
        // Assigned rather than or-ed, so returning here from a race (94) drops the later bits and
        // the menus must be passed again.
        stage = 2;
        mark(kMilestoneMenuNavigation, "menu_navigation", name);
    } else if (is(name, "initCharacterSelectMenu")) {
        if (stage & 0x2) {
            // Coming back from course select takes 14 down to 6, which removes the course bit.
            stage = 6;
            mark(kMilestoneCharacterSelect, "character_select", name);
        }
    } else if (is(name, "initCourseSelectMenu") || is(name, "initMultiplayerCourseSelectMenu")) {
        if (stage & 0x4) {
            stage = 14;
            mark(kMilestoneCourseSelect, "course_select", name);
        }
    } else if (is(name, "initRaceSceneFlow")) {
        if (stage & 0x8) {
            // A scene set up again during a race goes from 94 to 78, so the running bit must be
            // earned anew.
            stage = 78;
            mark(kMilestoneInteractiveRaceScene, "interactive_race_scene", name);
        }
    } else if (is(name, "updateRaceGameplayFlow")) {
        if (stage & 0x40) {
            // The stage is a set of bits passed: "race running" is bit 0x10, so it
            // is set, not added (adding on every gameplay frame would carry into
            // the higher bits and lose the interactive-race bit).
            stage |= 0x10;
            mark(kMilestoneRaceActive, "race_active", name);
        }
    } else if (is(name, "waitRaceFinishResultsFlow")) {
        if (stage & 0x10) {
            mark(kMilestoneRaceFinish, "race_finish", name);
        }
    } else if (is(name, "initRacePlayers")) {
        // Without the interactive-race bit the players count as the demo's, so this depends on
        // initRaceSceneFlow having come first in an interactive race.
        if ((stage & 0x40) == 0) {
            mark(kMilestoneDemoRacePlayers, "demo_race_players", name);
        }
    } else if (is(name, "initRaceSetupSaveMenu")) {
        mark(kMilestoneSaveSelect, "save_select", name);
    } else if (is(name, "updateRaceSetupRumblePrompt")) {
        mark(kMilestoneRumblePrompt, "rumble_prompt", name);
    }
}

Trace& process_trace() {
    // Built on first use, which C++ makes thread-safe, so the environment is read once and later
    // changes to it have no effect.
    static Trace trace(read_trace_switches(), stderr);
    return trace;
}

void trace_call(const uint8_t* rdram, const char* name) {
    // A copy taken on the first call keeps the usual untraced path down to three tests.
    static const TraceSwitches switches = process_trace().switches();
    if (!switches.compat_trace && !switches.manual && !switches.live_navigation) [[likely]] {
        return;
    }
    process_trace().on_call(rdram, name);
}

void exit_summary() {
    const uint32_t bits = process_trace().milestones();
    // Shifts the wanted bit to the bottom: with bits 0x9, index 3 gives 1 and index 1 gives 0.
    auto bit = [bits](uint32_t index) { return static_cast<int>((bits >> index) & 1u); };
    std::fprintf(stderr,
                 "P4A SUMMARY backend=continuation total_dispatches=%llu native_suspendable_fallbacks=0 "
                 "live_owners=%zu total_owners=%llu\n",
                 static_cast<unsigned long long>(continuation::total_dispatch_count()),
                 static_cast<size_t>(continuation::live_owner_count()),
                 static_cast<unsigned long long>(continuation::total_registered_owners()));
    std::fprintf(stderr,
                 "P4A SUMMARY milestones menu_navigation=%d character_select=%d course_select=%d "
                 "race_active=%d race_finish=%d\n",
                 bit(kMilestoneMenuNavigation), bit(kMilestoneCharacterSelect), bit(kMilestoneCourseSelect),
                 bit(kMilestoneRaceActive), bit(kMilestoneRaceFinish));
    std::fflush(stderr);
}

}  // namespace phc::compat
