// The address table of the screens' game data (ScreensMemoryMap.h).

#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

#include "execution/verbosity/Verbosity.h"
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
    "saveMenuHomePanelPositions",
    "saveMenuPromptOpenTable",
    "saveMenuNoPakText",
    "saveMenuPanelNumberFormat",
    "saveMenuPanelMoneyFormat",
    "characterSelectViewportAspect",
    "characterSelectRosterOrder",
    "characterSelectVoiceSounds",
    "characterStatRatings",
    "characterPanelNumbers",
    "characterNumberFormat",
    "playerNumberFormat",
    "cursorMarkerFrames",
    "characterSelectBannerScripts",
};
// clang-format on

constexpr size_t kCount = static_cast<size_t>(ScreenData::count);

// The tables the module build found in the player's ROM from the code that
// reads them (game/frame/recover_screen_data.py); the others start unknown.
constexpr std::array<uint32_t, kCount> kRecovered = [] {
    std::array<uint32_t, kCount> found{};
#define PHC_RECOVERED_SCREEN_DATA(entry, address) found[static_cast<size_t>(ScreenData::entry)] = (address);
#define PHC_RECOVERED_DEMO_DATA(entry, address, count)
#include "RecoveredGameData.inc"
#undef PHC_RECOVERED_SCREEN_DATA
#undef PHC_RECOVERED_DEMO_DATA
    return found;
}();

template <size_t... I>
constexpr std::array<std::atomic<uint32_t>, kCount> startingAddresses(std::index_sequence<I...>) {
    return {std::atomic<uint32_t>(kRecovered[I])...};
}

std::array<std::atomic<uint32_t>, kCount> addresses = startingAddresses(std::make_index_sequence<kCount>());
std::array<std::atomic<bool>, static_cast<size_t>(ScreenData::count)> reported{};

}  // namespace

uint32_t screenDataAddress(ScreenData data) {
    const auto index = static_cast<size_t>(data);
    if (index >= addresses.size()) {
        return 0;
    }
    const uint32_t address = addresses[index].load(std::memory_order_relaxed);
    // The builder's report lists the tables it could not find; a start shows
    // them only when asked for (--verbose).
    if (address == 0 && phc::verbosity::verbose() && !reported[index].exchange(true)) {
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
