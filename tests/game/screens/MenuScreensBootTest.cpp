// The main menu's and the mode select's set-ups in the booted game, over ROM
// assets at their ranges and one small model pair per character: the assets
// read in their order, the widgets created in theirs, each model slot's
// character, place and turn, the menu camera, and the cells each set-up
// clears or sets.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenu.h"
#include "game/screens/ScreensMemoryMap.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/frontend/FrontEndHarness.h"

namespace phc::test {
namespace menu_screens_boot_test {

namespace addr = game::addr;

// A ROM range and the name the test gives it.
struct Range {
    uint32_t start, end;
    std::string name;
};

// Character c's models: part A (raw, 96 bytes of 0x30 + c) and part B
// (compressed 128 bytes of 0x50 + c), each in a ROM range of its own.
constexpr uint32_t kModelARom = 0x4000, kModelBRom = 0x8000, kModelStride = 0x400;
constexpr uint32_t kCharacters = 6;

// A widget: its function, kind, priority and user id.
struct Widget {
    uint32_t callback;
    uint8_t kind;
    int16_t priority, userId;
    bool operator==(const Widget&) const = default;
};

// A scene model: its character, place and turn, and the first bytes of its
// two model parts.
struct Model {
    int16_t character;
    int32_t x, y, z;
    int16_t rx, ry, rz;
    uint8_t partA, partB;
    bool operator==(const Model&) const = default;
};

void PrintTo(const Model& m, std::ostream* os) {
    *os << "{character " << m.character << ", at (" << m.x << ", " << m.y << ", " << m.z << "), turned (" << m.rx
        << ", " << m.ry << ", " << m.rz << "), parts " << int(m.partA) << ", " << int(m.partB) << "}";
}

class MenuScreensBoot : public ::testing::Test {
protected:
    void SetUp() override {
        const auto sheet = [](uint32_t seed) {
            std::vector<menu_test::FrameSpec> frames(12, menu_test::FrameSpec{8, 8, 0});
            return encode_compressed_asset(menu_test::sheetBytes(frames, menu_test::distinctPalette(seed)), 0);
        };
        place({game::kTitleMenuSheetRom[0], game::kTitleMenuSheetRom[1], "title sheet"}, sheet(1));
        place({game::kTitleLogoRom[0], game::kTitleLogoRom[1], "logo"}, sheet(2));
        place({game::kMenuTextGlyphSheetRom[0], game::kMenuTextGlyphSheetRom[1], "glyph sheet"}, sheet(3));
        place({game::kBoardModelRom[0], game::kBoardModelRom[1], "board models"},
              std::vector<uint8_t>(game::kBoardModelRom[1] - game::kBoardModelRom[0], 0x77));
        place({game::kBoardModelSegmentRom[0], game::kBoardModelSegmentRom[1], "board segment"},
              encode_compressed_asset(std::vector<uint8_t>(256, 0x66), 0));
        place({game::kModeSelectSheetRom[0], game::kModeSelectSheetRom[1], "mode select sheet"}, sheet(4));
        place({game::kMenuAnimationBankRomStart, game::kMenuAnimationBankRomEnd, "animation bank"},
              encode_compressed_asset(std::vector<uint8_t>(64, 0), 0));
        kernel.boot();
        for (uint32_t c = 0; c < kCharacters; ++c) {
            const uint32_t a = kModelARom + kModelStride * c, b = kModelBRom + kModelStride * c;
            const std::vector<uint8_t> coded =
                encode_compressed_asset(std::vector<uint8_t>(128, static_cast<uint8_t>(0x50 + c)), 0);
            place({a, a + 96, "model A " + std::to_string(c)},
                  std::vector<uint8_t>(96, static_cast<uint8_t>(0x30 + c)));
            place({b, b + static_cast<uint32_t>(coded.size()), "model B " + std::to_string(c)}, coded);
            kernel.memory.set_words(game::menuSceneModelAssetARanges + 8 * c, {a, a + 96});
            kernel.memory.set_words(game::menuSceneModelAssetBRanges + 8 * c,
                                    {b, b + static_cast<uint32_t>(coded.size())});
        }
        kernel.memory.set_u8(game::connectedControllerCount, 1);
        game::removeGameTask(kernel.rdram(), game::kStartupFlowTask);
    }
    void place(const Range& range, std::vector<uint8_t> bytes) {
        ASSERT_LE(bytes.size(), range.end - range.start) << range.name;
        bytes.resize(range.end - range.start, 0);
        kernel.os.place_rom(range.start, bytes);
        ranges.push_back(range);
    }
    void frame() {
        const int16_t before = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == before; ++i)
            kernel.retrace();
    }
    uint32_t menuTask() {
        for (uint32_t t = game::firstGameTask(kernel.rdram()); t != 0; t = game::nextGameTask(kernel.rdram(), t))
            if (kernel.memory.u8(t + game::game_task::id) == game::kMainMenuTask)
                return t;
        return 0;
    }
    uint32_t phase() { return menuTask() == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(menuTask(), 0)); }
    int32_t word(uint32_t n) { return kernel.memory.s32(game::gameTaskUserWord(menuTask(), n)); }
    // Task 3 at `entry`, passes until it has handed over to `next`; the ROM
    // ranges the cartridge reads named, in their order (a range read in
    // several pieces once).
    std::vector<std::string> enter(uint32_t entry, uint32_t next) {
        game::createGameTask(kernel.rdram(), game::kMainMenuTask, entry, 100);
        kernel.os.clear_log();
        for (int i = 0; i < 30 && phase() != next; ++i)
            frame();
        EXPECT_EQ(phase(), next);
        std::vector<std::string> read;
        for (const ScriptedOs::Call& call : kernel.os.calls_of("osPiStartDma")) {
            const uint32_t at = call.args.at(3) & 0x0FFFFFFF;
            std::string name = "?";
            for (const Range& r : ranges)
                if (at >= r.start && at < r.end)
                    name = r.name;
            if (read.empty() || read.back() != name)
                read.push_back(name);
        }
        return read;
    }
    // The widgets in the order the kernel runs them (its list: by priority,
    // equal priorities in creation order).
    std::vector<Widget> widgets() {
        std::vector<Widget> out;
        uint32_t t = kernel.memory.u32(game::callbackTaskListHead + game::callback_task::next);
        for (uint32_t n = 0; t != 0 && n < game::kCallbackTaskCount; ++n) {
            out.push_back({kernel.memory.u32(t + game::callback_task::callback),
                           static_cast<uint8_t>(kernel.memory.u16(t + game::callback_task::kindAndFlags) & 0xFF),
                           kernel.memory.s16(t + game::callback_task::priority),
                           kernel.memory.s16(t + game::callback_task::userId)});
            t = kernel.memory.u32(t + game::callback_task::next);
        }
        return out;
    }
    uint32_t block(uint32_t slot) {
        return game::getRelocatableHeapBlockBase(kernel.rdram(), game::getAssetHandle(kernel.rdram(), slot));
    }
    // Model slot k's record and parts.
    Model model(int32_t k) {
        const uint32_t r = block(game::sceneModelRecordSlot(k));
        const uint32_t p = r + game::scene_model::position, a = r + game::scene_model::angles;
        return {kernel.memory.s16(r + game::scene_model::character),
                kernel.memory.s32(p),
                kernel.memory.s32(p + 4),
                kernel.memory.s32(p + 8),
                kernel.memory.s16(a),
                kernel.memory.s16(a + 2),
                kernel.memory.s16(a + 4),
                kernel.memory.u8(block(game::sceneModelAssetASlot(k))),
                kernel.memory.u8(block(game::sceneModelAssetBSlot(k)))};
    }

    std::vector<Range> ranges;
    FrontEndHarness kernel;
};

TEST_F(MenuScreensBoot, TheMainMenuSetUpReadsItsAssetsInOrderAndBuildsItsWidgetsSceneAndCamera) {
    // Left by an earlier visit: the set-up clears or sets each.
    kernel.memory.set_u8(game::mainMenuSecretCodeProgress, 255);
    kernel.memory.set_u8(game::hiddenModeFlag, 1);
    kernel.memory.set_u8(game::renderFrameSkip, 3);
    kernel.memory.set_u8(game::menuFadeOverlayFlag, 0);
    kernel.memory.set_u16(game::menuFadeAlpha, 7);
    const std::vector<std::string> read = enter(addr::initMainMenu, addr::updateMainMenu);
    EXPECT_EQ(read,
              (std::vector<std::string>{"title sheet", "logo", "glyph sheet", "board models", "board segment",
                                        "animation bank", "model A 0", "model B 0", "model A 1", "model B 1",
                                        "model A 2", "model B 2", "model A 3", "model B 3", "model A 4", "model B 4"}));
    EXPECT_EQ(kernel.memory.u8(block(game::kBoardModelSlot)), 0x77) << "the board models are read raw";
    EXPECT_EQ(widgets(), (std::vector<Widget>{{addr::initMainMenuTitleCursor, 0, 100, 0},
                                              {addr::initMainMenuTitleOptions, 0, 100, 0},
                                              {addr::initMainMenuTitleLogo, 0, 100, 0},
                                              {addr::initTitleMenuSparkle, 0, 100, 0},
                                              {addr::initMainMenuBoardModels, 0, 100, 0}}));
    // The scene table in 16.16: 8.1875 = 0x83000, -43.9375 = -0x2BF000;
    // 86.25 = 0x564000, 8.75 = 0x8C000; -94.8125 = -0x5ED000, 60.5 =
    // 0x3C8000; -76.0 = -0x4C0000, -4.4375 = -0x47000; 109.6875 = 0x6DB000,
    // 78.5625 = 0x4E9000. Slot k shows character k: parts 0x30 + k, 0x50 + k.
    const Model expected[5] = {
        {0, 0x83000, 0, -0x2BF000, 0, 48, 0, 0x30, 0x50},   {1, 0x564000, 0, 0x8C000, 0, 3536, 0, 0x31, 0x51},
        {2, -0x5ED000, 0, 0x3C8000, 0, 720, 0, 0x32, 0x52}, {3, -0x4C0000, 0, -0x47000, 0, 432, 0, 0x33, 0x53},
        {4, 0x6DB000, 0, 0x4E9000, 0, 3536, 0, 0x34, 0x54},
    };
    for (int32_t k = 0; k < 5; ++k)
        EXPECT_EQ(model(k), expected[k]) << "model slot " << k;
    EXPECT_EQ(kernel.memory.u16(game::raceCameraRecord(0) + game::race_camera::mode), 31) << "the menu camera";
    EXPECT_EQ(kernel.memory.u8(game::mainMenuSecretCodeProgress), 0);
    EXPECT_EQ(kernel.memory.u8(game::hiddenModeFlag), 0);
    EXPECT_EQ(kernel.memory.u8(game::renderFrameSkip), 0);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 255);
    EXPECT_EQ(kernel.memory.u8(game::menuFadeOverlayFlag), 1);
    EXPECT_EQ(word(game::main_menu_task::fadeAlpha), 255);
    EXPECT_EQ(word(game::main_menu_task::cursor), 0);
    EXPECT_EQ(word(game::main_menu_task::musicDelay), 50);
    EXPECT_EQ(word(game::main_menu_task::idleTimer), 1200);
}

TEST_F(MenuScreensBoot, TheModeSelectSetUpReadsItsAssetsInOrderAndBuildsItsWidgetsModelAndCamera) {
    kernel.memory.set_u32(game::screenExitCode, 2);
    kernel.memory.set_u8(game::menuSelectionDone, 1);
    kernel.memory.set_u8(game::renderFrameSkip, 3);
    kernel.memory.set_u16(game::menuFadeAlpha, 200);
    const std::vector<std::string> read = enter(addr::initMainMenuModeSelect, addr::updateMainMenuModeSelect);
    EXPECT_EQ(read, (std::vector<std::string>{"board models", "board segment", "mode select sheet", "animation bank",
                                              "model A 4", "model B 4"}));
    EXPECT_EQ(kernel.memory.u8(block(game::kBoardModelSlot)), 0x77) << "the board models are read raw";
    EXPECT_EQ(widgets(), (std::vector<Widget>{{addr::initMainMenuBoardModels, 0, 100, 0},
                                              {addr::initMainMenuModeSelectMenuOptions, 0, 100, 0}}));
    // Model slot 4, character 4, at (-32.0, 0, 80.5625): -0x200000 and
    // 80 x 0x10000 + 0x9000 = 0x509000, turned 256 on the second axis.
    EXPECT_EQ(model(4), (Model{4, -0x200000, 0, 0x509000, 0, 256, 0, 0x34, 0x54}));
    EXPECT_EQ(kernel.memory.u16(game::raceCameraRecord(0) + game::race_camera::mode), 31) << "the menu camera";
    EXPECT_EQ(kernel.memory.s16(game::viewportRecord(0) + game::viewport::dimAlpha), 128);
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 0);
    EXPECT_EQ(kernel.memory.u8(game::menuSelectionDone), 0);
    EXPECT_EQ(kernel.memory.u8(game::renderFrameSkip), 0);
    // The fade is not set here: the update counts down what the main menu's
    // fade-out left.
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 200);
}

}  // namespace menu_screens_boot_test
}  // namespace phc::test
