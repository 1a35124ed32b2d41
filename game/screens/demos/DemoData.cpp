// The address table of the front-end races' game data (FrontEndRaces.h).

#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

#include "execution/verbosity/Verbosity.h"
#include "game/screens/demos/FrontEndRaces.h"

namespace game {

namespace {

// Keeps an address and an entry count for each DemoData enumerator, in parallel arrays indexed by
// the enumerator's value. The starting values are collected at compile time from
// RecoveredGameData.inc, and setDemoDataAddress can replace a pair while the program runs. Lookups
// answer 0 both for a table still unknown and for an index out of range. These names serve only
// the log line and must keep the enum's order, or the wrong table is named.
constexpr std::array<const char*, static_cast<size_t>(DemoData::count)> kNames = {
    "mainMenuDemoTable",          "mainMenuDemoIndex",
    "titleDemoKeyframeFrames",    "titleDemoKeyframes",
    "titleDemoCameraCueFrames",   "titleDemoCameraCueModes",
    "titleDemoViewportAspects",   "mainMenuDemoViewportAspects",
    "modePreviewRaceTable",       "modePreviewRaceDurations",
    "modePreviewWindowAspect",    "modePreviewZoomAspectStart",
    "modePreviewZoomAspectDelta", "modePreviewFullAspect",
    "modePreviewMenuAspect",      "modePreviewDescriptionScripts",
    "modePreviewTitleScripts",    "trainingWindowAspect",
    "trainingZoomAspectStart",    "trainingZoomAspectDelta",
    "trainingFullAspect",         "trainingDialogScripts",
    "trainingLessonHeaderScript", "trainingLessonTitleScripts",
    "trainingLessonTitleX",
};

constexpr size_t kCount = static_cast<size_t>(DemoData::count);

// The tables the module build found in the player's ROM from the code that
// reads them (game/frame/recover_screen_data.py), with their entry counts
// where the table's length is game data too; the others start unknown.
struct Recovered {
    std::array<uint32_t, kCount> addresses{};
    std::array<uint32_t, kCount> counts{};
};
constexpr Recovered kRecovered = [] {
    Recovered found{};
// Expands to nothing, so screen-data entries in the same include are skipped here.
#define PHC_RECOVERED_SCREEN_DATA(entry, address)
// The entry is pasted after DemoData::, so a name missing from the enum stops the build.
#define PHC_RECOVERED_DEMO_DATA(entry, address, count)                 \
    found.addresses[static_cast<size_t>(DemoData::entry)] = (address); \
    found.counts[static_cast<size_t>(DemoData::entry)] = (count);
#include "RecoveredGameData.inc"
#undef PHC_RECOVERED_SCREEN_DATA
#undef PHC_RECOVERED_DEMO_DATA
    return found;
}();

// Atomics cannot be copied, so the index pack constructs each element in place from the value at
// the same position.
template <size_t... I>
constexpr std::array<std::atomic<uint32_t>, kCount> startingValues(const std::array<uint32_t, kCount>& values,
                                                                   std::index_sequence<I...>) {
    return {std::atomic<uint32_t>(values[I])...};
}

std::array<std::atomic<uint32_t>, kCount> addresses =
    startingValues(kRecovered.addresses, std::make_index_sequence<kCount>());
std::array<std::atomic<uint32_t>, kCount> counts =
    startingValues(kRecovered.counts, std::make_index_sequence<kCount>());
// Set by an exchange that returns the old value, so each missing table is logged once even if
// several threads ask. The verbose test comes first, so quiet lookups leave the flag unset.
std::array<std::atomic<bool>, static_cast<size_t>(DemoData::count)> reported{};

}  // namespace

uint32_t demoDataAddress(DemoData data) {
    const auto index = static_cast<size_t>(data);
    if (index >= addresses.size()) {
        return 0;
    }
    const uint32_t address = addresses[index].load(std::memory_order_relaxed);
    // The builder's report lists the tables it could not find; a start shows
    // them only when asked for (--verbose).
    if (address == 0 && phc::verbosity::verbose() && !reported[index].exchange(true)) {
        std::fprintf(stderr, "[demos] the address of %s is not known: what it draws or gives is left out\n",
                     kNames[index]);
    }
    return address;
}

// Logs nothing; 0 may also mean that no length was recorded for a known address.
uint32_t demoDataCount(DemoData data) {
    const auto index = static_cast<size_t>(data);
    return index < counts.size() ? counts[index].load(std::memory_order_relaxed) : 0;
}

// Storing address 0 makes a table unknown again.
void setDemoDataAddress(DemoData data, uint32_t address, uint32_t count) {
    const auto index = static_cast<size_t>(data);
    if (index < addresses.size()) {
        addresses[index].store(address, std::memory_order_relaxed);
        counts[index].store(count, std::memory_order_relaxed);
    }
}

}  // namespace game
