// The address table of the front-end races' game data (FrontEndRaces.h).

#include <array>
#include <atomic>
#include <cstdio>

#include "game/screens/demos/FrontEndRaces.h"

namespace game {

namespace {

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

std::array<std::atomic<uint32_t>, static_cast<size_t>(DemoData::count)> addresses{};
std::array<std::atomic<uint32_t>, static_cast<size_t>(DemoData::count)> counts{};
std::array<std::atomic<bool>, static_cast<size_t>(DemoData::count)> reported{};

}  // namespace

uint32_t demoDataAddress(DemoData data) {
    const auto index = static_cast<size_t>(data);
    if (index >= addresses.size()) {
        return 0;
    }
    const uint32_t address = addresses[index].load(std::memory_order_relaxed);
    if (address == 0 && !reported[index].exchange(true)) {
        std::fprintf(stderr, "[demos] the address of %s is not known: what it draws or gives is left out\n",
                     kNames[index]);
    }
    return address;
}

uint32_t demoDataCount(DemoData data) {
    const auto index = static_cast<size_t>(data);
    return index < counts.size() ? counts[index].load(std::memory_order_relaxed) : 0;
}

void setDemoDataAddress(DemoData data, uint32_t address, uint32_t count) {
    const auto index = static_cast<size_t>(data);
    if (index < addresses.size()) {
        addresses[index].store(address, std::memory_order_relaxed);
        counts[index].store(count, std::memory_order_relaxed);
    }
}

}  // namespace game
