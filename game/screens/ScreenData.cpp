// The address table of the screens' game data (ScreensMemoryMap.h).

#include <array>
#include <atomic>
#include <cstdio>

#include "game/screens/ScreensMemoryMap.h"

namespace game {

namespace {

// One name a line is appended per entry; the list is kept as written.
// clang-format off
constexpr std::array<const char*, static_cast<size_t>(ScreenData::count)> kNames = {
    "mainMenuViewportAspect",      "modeSelectViewportAspect", "settingsViewportAspect",
    "titleMenuSparklePositions",   "titleMenuSparkleFrames",   "startPromptText",
    "startPromptNoControllerText", "titleMenuCornerText",      "menuBoardStaticMatrix",
    "modePreviewGridNeighbours",   "modePreviewIconFrames",    "modePreviewGridCaptionScript",
    "settingsCaptionScript",       "raceSetupViewportAspect",  "raceSetupPromptScripts",
    "playerCountOptionLabels",
    "splitscreenSelectViewportAspect",
    "raceTypeSelectViewportAspect",
    "splitscreenCardTileTable",
    "raceTypeCardTileTable",
    "splitscreenSelectPortraitScripts",
    "raceTypeSelectPortraitScripts",
    "splitscreenSelectEntryFeeFormat",
    "raceTypeSelectEntryFeeFormat",
};
// clang-format on

std::array<std::atomic<uint32_t>, static_cast<size_t>(ScreenData::count)> addresses{};
std::array<std::atomic<bool>, static_cast<size_t>(ScreenData::count)> reported{};

}  // namespace

uint32_t screenDataAddress(ScreenData data) {
    const auto index = static_cast<size_t>(data);
    if (index >= addresses.size()) {
        return 0;
    }
    const uint32_t address = addresses[index].load(std::memory_order_relaxed);
    if (address == 0 && !reported[index].exchange(true)) {
        std::fprintf(stderr, "[screens] the address of %s is not known: what it draws or gives is left out\n",
                     kNames[index]);
    }
    return address;
}

void setScreenDataAddress(ScreenData data, uint32_t address) {
    const auto index = static_cast<size_t>(data);
    if (index < addresses.size()) {
        addresses[index].store(address, std::memory_order_relaxed);
    }
}

}  // namespace game
