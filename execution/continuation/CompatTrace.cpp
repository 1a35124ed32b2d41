// Coverage events, navigation milestones and the exit summary of the
// compatibility trace.

#include "execution/continuation/CompatTrace.h"

#include <cstdlib>

#include "execution/continuation/Owners.h"
#include "execution/continuation/RegistryIndex.h"

namespace phc::compat {

using continuation::WatchRole;

// Builds the Snapshot by position: the seven cells must stay in the order of the struct's fields,
// because all are integers and a swap would compile and print values under the wrong labels.
Snapshot read_snapshot(const uint8_t* rdram) {
    using namespace continuation;
    auto cell = [rdram](size_t index) { return detail::read_cell(rdram, detail::snapshot_cell(index)); };
    return {cell(kCellMode), cell(kCellCourse),  cell(kCellCharacter),  cell(kCellPlayers),
            cell(kCellItem), cell(kCellResults), cell(kCellProgression)};
}

// Turns a watched call into at most one event. The race flags make the result depend on earlier
// calls: a race scene opens a race, and finish and item events count only within it.
std::optional<CoverageEvent> Coverage::observe(const char* name, Snapshot snapshot) {
    const continuation::detail::Watch* watch = continuation::detail::find_watch(name);
    // A watch without event text yields nothing here, yet its role can still drive the milestones
    // in Trace::on_call.
    if (watch == nullptr || watch->event.empty()) {
        return std::nullopt;
    }
    // The event borrows its text from the watch table, so it must not outlive that entry.
    const CoverageEvent event{watch->event.c_str(), snapshot};
    switch (watch->role) {
        case WatchRole::RaceScene:
            race_started = true;
            race_finished = false;
            // Clearing the set lets each new race report its items afresh.
            item_seen = {};
            return event;
        case WatchRole::RaceFinish:
            // A finish counts once per race scene; a repeat, or one before any scene, is dropped.
            if (!race_started || race_finished) {
                return std::nullopt;
            }
            race_finished = true;
            return event;
        case WatchRole::RaceGameplay:
            // The range test must come before the lookup, since item_seen has six slots and index
            // 0 stays unused. Item 3 is reported on its first gameplay call and then held back
            // until the next race scene; 0 or 6 never reaches the array.
            if (!race_started || snapshot.item < 1 || snapshot.item > 5 ||
                item_seen[static_cast<size_t>(snapshot.item)]) {
                return std::nullopt;
            }
            item_seen[static_cast<size_t>(snapshot.item)] = true;
            return event;
        default:
            // Screens print their event on every entry.
            return event;
    }
}

// Only presence counts, so a variable set to "0" still turns its switch on.
TraceSwitches read_trace_switches() {
    return {
        std::getenv("PHC_COMPAT_TRACE") != nullptr,
        std::getenv("PHC_P4A_MANUAL") != nullptr,
        std::getenv("PHC_P4A_LIVE_NAVIGATION") != nullptr,
    };
}

void Trace::mark(uint32_t bit, const char* milestone, const char* function) {
    const uint32_t mask = 1u << bit;
    // fetch_or returns the set as it was before, so even with several threads marking the same bit
    // just one finds it clear and prints. Bit 4, for example, gives mask 0x10.
    if ((milestones_.fetch_or(mask, std::memory_order_acq_rel) & mask) == 0) {
        std::fprintf(out_, "P4A milestone: %s (%s)\n", milestone, function);
    }
}

void Trace::on_call(const uint8_t* rdram, const char* name) {
    if (!switches_.any() || name == nullptr) {
        return;
    }
    const continuation::detail::Watch* watch = continuation::detail::find_watch(name);
    if (watch == nullptr) {
        return;
    }
    if (switches_.compat_trace) {
        // Guest memory is read only here, once the name is known to be watched and this switch is
        // on.
        if (auto event = coverage_.observe(name, read_snapshot(rdram))) {
            const Snapshot& s = event->snapshot;
            std::fprintf(out_,
                         "COMPAT %s mode=%d course=%d character=%d players=%d item=%d results=%d progression=%d\n",
                         event->name, s.mode, s.course, s.character, s.players, s.item, s.results, s.progression);
        }
    }
    if (!switches_.milestones()) {
        return;
    }
    // The stage collects bits along the path through the menus: main menu 0x2, character select
    // 0x6, course select 0xE, race scene 0x4E, gameplay 0x5E. Each step tests the bit of the one
    // before, so a screen reached out of order leaves the stage alone.
    uint32_t& stage = navigation_stage_;
    switch (watch->role) {
        case WatchRole::InputFrame:
            if (switches_.live_navigation) {
                ++input_frames_;
                std::fprintf(out_, "P4A input_frame=%llu\n", static_cast<unsigned long long>(input_frames_));
            }
            break;
        case WatchRole::ControllerPak:
            mark(kMilestoneControllerPak, "controller_pak", name);
            break;
        case WatchRole::TitleDemo:
            // Dropping every bit keeps a race that follows the title demo from passing as an
            // interactive one.
            stage = 0;
            mark(kMilestoneTitleDemoEntered, "title_demo_entered", name);
            break;
        case WatchRole::MainMenu:
            // Assigning rather than or-ing forgets later screens, so returning to the menu means
            // passing them again.
            stage = 2;
            mark(kMilestoneMenuNavigation, "menu_navigation", name);
            break;
        case WatchRole::CharacterSelect:
            if (stage & 0x2) {
                stage = 6;
                mark(kMilestoneCharacterSelect, "character_select", name);
            }
            break;
        case WatchRole::CourseSelect:
            if (stage & 0x4) {
                stage = 14;
                mark(kMilestoneCourseSelect, "course_select", name);
            }
            break;
        case WatchRole::RaceScene:
            if (stage & 0x8) {
                // 78 is 0x4E, which lacks 0x10: a further race scene needs gameplay again before
                // its finish can count.
                stage = 78;
                mark(kMilestoneInteractiveRaceScene, "interactive_race_scene", name);
            }
            break;
        case WatchRole::RaceGameplay:
            if (stage & 0x40) {
                // The stage is a set of bits passed: "race running" is bit 0x10, so
                // it is set, not added (adding on every gameplay frame would carry
                // into the higher bits and lose the interactive-race bit).
                stage |= 0x10;
                mark(kMilestoneRaceActive, "race_active", name);
            }
            break;
        case WatchRole::RaceFinish:
            if (stage & 0x10) {
                mark(kMilestoneRaceFinish, "race_finish", name);
            }
            break;
        case WatchRole::RacePlayers:
            // Without bit 0x40 the race was not reached through the menus, which is what marks it
            // as a demo.
            if ((stage & 0x40) == 0) {
                mark(kMilestoneDemoRacePlayers, "demo_race_players", name);
            }
            break;
        case WatchRole::SaveSelect:
            mark(kMilestoneSaveSelect, "save_select", name);
            break;
        case WatchRole::RumblePrompt:
            mark(kMilestoneRumblePrompt, "rumble_prompt", name);
            break;
        case WatchRole::Screen:
        case WatchRole::PlayerCountMenu:
            break;
    }
}

Trace& process_trace() {
    // Built on the first call, so later changes to the environment have no effect.
    static Trace trace(read_trace_switches(), stderr);
    return trace;
}

void trace_call(const uint8_t* rdram, const char* name) {
    // A local copy of the switches lets the quiet path return without fetching the trace.
    static const TraceSwitches switches = process_trace().switches();
    if (!switches.compat_trace && !switches.manual && !switches.live_navigation) [[likely]] {
        return;
    }
    process_trace().on_call(rdram, name);
}

void exit_summary() {
    // One load serves all the flags below, so they describe the same moment.
    const uint32_t bits = process_trace().milestones();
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
