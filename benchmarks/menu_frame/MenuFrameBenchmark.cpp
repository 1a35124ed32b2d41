// Host time of building the heaviest menu frame: the full-window backdrop
// scrolled off the tile grid (19 x 14 tiles), 40 sprites with a brightness
// and 200 glyphs, appended into one frame's display list as the render queues
// would run them; and the Controller Pak note manager's frame with its delete
// prompt open (five rows of glyphs, both option rows, the free space and the
// prompt's frame); and the race record save screen's frame (the score panel
// with nine course icons and its money, a status text with its A-button icon
// and the open choice); and the mode previews' selection grid (the caption
// box, eleven cells and the back button). Target: under 0.2 ms per frame.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/PakScreens.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace {

// Guest memory as the engine reserves it, with the kernel's heap and scratch
// set up as the bring-up leaves them and the menu frame's data loaded.
class MenuRdram {
public:
    MenuRdram() {
        void* memory = mmap(nullptr, phc::guest::kUsableSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot reserve guest memory");
        }
        base_ = static_cast<uint8_t*>(memory);
        game::initRelocatableHeap(base_);
        game::initMenuAssetHandles(base_);
        game::allocRenderCallbackScratchBuffer(base_);
        game::allocMenuRenderScratchBuffers(base_);
        scene_ = menu_test::loadFrameScene(base_);
    }
    ~MenuRdram() { munmap(base_, phc::guest::kUsableSize); }
    uint8_t* get() { return base_; }
    const menu_test::FrameScene& scene() const { return scene_; }

    // What the frame submission does before a frame's body.
    void beginFrame() {
        const uint32_t record = game::framebufferRenderTask(0);
        game::resetRenderScratchAllocator(base_);
        game::selectMenuRenderScratchBuffer(base_, 0);
        phc::guest::store_u32(base_, game::displayListCursor, record + game::render_task::displayList);
        phc::guest::store_u32(base_, game::frameWorkArea, record + game::render_task::workArea);
    }

private:
    uint8_t* base_ = nullptr;
    menu_test::FrameScene scene_;
};

void BM_HeaviestMenuFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint64_t bytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        menu_test::drawHeaviestMenuFrame(memory.get(), memory.scene());
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load_u32(memory.get(), game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_HeaviestMenuFrame)->Unit(benchmark::kMicrosecond);

// The note manager's widgets over sixteen notes with full names, the cursor
// on the fourth row and the delete prompt open, drawn in the order the
// overlay queue runs them.
void BM_NoteManagerFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u32;
    using phc::guest::store_u8;
    using Widget = void (*)(uint8_t*, uint32_t);
    // Set up once: the benchmark runs this function more than once.
    static const std::vector<std::pair<uint32_t, Widget>> tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(25, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kOptionsSlot, game::kPromptPartsSlot, game::kPromptFrameSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        for (uint32_t n = 0; n < game::kControllerPakNoteCount; ++n) {
            const uint32_t note = game::controllerPakFileState(n);
            store_u32(rdram, note + game::controller_pak_file_state::noteSize, 121 * 256);
            store_u32(rdram, note + game::controller_pak_file_state::gameCode, 0x4E504845);
            store_u16(rdram, note + game::controller_pak_file_state::companyCode, 0x5158);
            store_u8(rdram, note + game::controller_pak_file_state::extName, 0x1A);
            for (uint32_t i = 0; i < 16; ++i)
                store_u8(rdram, note + game::controller_pak_file_state::gameName + i, static_cast<uint8_t>(0x1A + i));
        }
        store_u32(rdram, game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeNotes, 12);
        store_u32(rdram, game::controllerPakFreeSpaceInfo + game::controller_pak_free_space_info::freeBytes, 2 * 256);
        store_u8(rdram, game::fileDeleteStateCell(game::file_delete_state::selectedNote), 9);
        store_u8(rdram, game::fileDeleteStateCell(game::file_delete_state::listRow), 3);
        store_u8(rdram, game::fileDeleteStateCell(game::file_delete_state::phase), game::kFileDeletePrompt);
        for (uint32_t script : {game::deleteConfirmPromptScript, game::deleteErrorPromptScript}) {
            for (uint32_t i = 0; i < 12; ++i)
                store_u16(rdram, script + 2 * i, static_cast<uint16_t>(10 + i));
            store_u16(rdram, script + 24, game::glyph_script::kEnd);
        }
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initControllerPakFileDeleteFileList, game::drawControllerPakFileDeleteFileList},
            {game::initControllerPakFileDeleteFreeSpaceInfo, game::drawControllerPakFileDeleteFreeSpaceInfo},
            {game::initControllerPakFileDeleteConfirmOptions, game::drawControllerPakFileDeleteConfirmOptions},
            {game::initControllerPakFileDeleteMainOptions, game::drawControllerPakFileDeleteMainOptions},
            {game::initControllerPakDeleteConfirmPrompt, game::drawControllerPakDeleteConfirmPrompt},
        };
        std::vector<std::pair<uint32_t, Widget>> tasks;
        for (const auto& [init, draw] : widgets) {
            const uint32_t task = game::createCallbackTask(rdram, 0, 0, 99);
            init(rdram, task);
            tasks.emplace_back(task, draw);
        }
        return tasks;
    }();
    uint64_t bytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        for (const auto& [task, draw] : tasks)
            draw(rdram, task);
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load_u32(rdram, game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NoteManagerFrame)->Unit(benchmark::kMicrosecond);

// The race record save screen at pass level 3 (three pass icons, nine course
// icons), a six-digit amount, the text of status 10 and the choice open, drawn
// in the order the overlay queue runs them.
void BM_RaceRecordSaveFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    using phc::guest::store_u16;
    using phc::guest::store_u32;
    using phc::guest::store_u8;
    using Widget = void (*)(uint8_t*, uint32_t);
    static const std::vector<std::pair<uint32_t, Widget>> tasks = [rdram] {
        std::vector<menu_test::FrameSpec> frames(40, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kRaceRecordSaveSheetSlot,
                               menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        const uint32_t image = game::controllerPakSaveImage(0);
        store_u8(rdram, image + game::controller_pak_save::passLevel, 3);
        for (uint32_t j = 0; j < 9; ++j) {
            store_u16(rdram, game::raceRecordSaveCourseIconTable + 2 * j, static_cast<uint16_t>(j));
            store_u8(rdram, image + game::controller_pak_save::bestPlacings + j, static_cast<uint8_t>(j % 4));
        }
        store_u32(rdram, game::racePlayerRecord(0) + game::race_player::money, 999999);
        const char format[] = "%d";
        for (uint32_t i = 0; i < sizeof format; ++i)
            store_u8(rdram, game::raceRecordSaveMoneyFormat + i, static_cast<uint8_t>(format[i]));
        store_u16(rdram, game::pakStatusCell(0), game::kSaveNoPak);
        for (uint32_t i = 0; i < 20; ++i)
            store_u16(rdram, game::pakStatusText(game::kSaveNoPak) + 2 * i, static_cast<uint16_t>(10 + i % 30));
        store_u16(rdram, game::pakStatusText(game::kSaveNoPak) + 40, game::glyph_script::kEnd);
        store_u16(rdram, game::pakChoiceState, game::kPakChoiceOnTop);
        game::initCallbackTaskScheduler(rdram, 0);
        const std::pair<Widget, Widget> widgets[] = {
            {game::initControllerPakRaceRecordSaveStatusMessage, game::drawControllerPakRaceRecordSaveStatusMessage},
            {game::initControllerPakRaceRecordSaveScorePanel, game::drawControllerPakRaceRecordSaveScorePanel},
            {game::initControllerPakRaceRecordSaveStatusChoicePrompt,
             game::drawControllerPakRaceRecordSaveStatusChoicePrompt},
        };
        std::vector<std::pair<uint32_t, Widget>> tasks;
        for (const auto& [init, draw] : widgets) {
            const uint32_t task = game::createCallbackTask(rdram, 0, 0, 99);
            init(rdram, task);
            tasks.emplace_back(task, draw);
        }
        // At rest: the panel slid in, the choice open.
        store_u16(rdram, tasks[1].first + game::score_panel_widget::x, static_cast<uint16_t>(-68));
        store_u16(rdram, tasks[2].first + game::status_choice_widget::openness, 32);
        store_u16(rdram, tasks[2].first + game::status_choice_widget::topY, 28);
        store_u16(rdram, tasks[2].first + game::status_choice_widget::bottomY, 44);
        store_u16(rdram, tasks[2].first + game::status_choice_widget::cursorAlpha, 200);
        return tasks;
    }();
    uint64_t bytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        for (const auto& [task, draw] : tasks)
            draw(rdram, task);
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load_u32(rdram, game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RaceRecordSaveFrame)->Unit(benchmark::kMicrosecond);

// The mode previews' selection grid with preview 7 highlighted: the caption
// box with its script, the eleven cells with their icons and the back button,
// drawn in the order the overlay queue runs them.
void BM_PreviewGridFrame(benchmark::State& state) {
    static MenuRdram memory;
    uint8_t* rdram = memory.get();
    static const uint32_t task = [rdram] {
        constexpr uint32_t kCaption = 0x80230000;
        constexpr uint32_t kIcons = 0x80230100;
        std::vector<menu_test::FrameSpec> frames(16, menu_test::FrameSpec{16, 16});
        for (uint32_t slot : {game::kMenuWindowFrameSlot, game::kMenuNumberSheetSlot, game::kModeSelectSheetSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        std::vector<menu_test::FrameSpec> glyphs(48, menu_test::FrameSpec{16, 16});
        menu_test::placeInSlot(rdram, game::kMenuTextGlyphSlot,
                               menu_test::sheetBytes(glyphs, menu_test::distinctPalette(2)));
        for (uint32_t i = 0; i < 13; ++i)
            phc::guest::store_u16(rdram, kCaption + 2 * i, static_cast<uint16_t>(i + 3));
        phc::guest::store_u16(rdram, kCaption + 26, game::glyph_script::kEnd);
        for (uint32_t i = 0; i < 16; ++i)
            phc::guest::store_u8(rdram, kIcons + i, static_cast<uint8_t>(i % 16));
        game::setScreenDataAddress(game::ScreenData::modePreviewGridCaptionScript, kCaption);
        game::setScreenDataAddress(game::ScreenData::modePreviewIconFrames, kIcons);
        phc::guest::store_u8(rdram, game::previewRaceNumber, 7);
        game::initCallbackTaskScheduler(rdram, 0);
        const uint32_t grid = game::createCallbackTask(rdram, 0, 0, 100);
        game::initMainMenuModeSelectGrid(rdram, grid);
        phc::guest::store_u32(rdram, grid + game::mode_select_grid::brightness, 200);
        return grid;
    }();
    uint64_t bytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        game::drawMainMenuModeSelectFrame(rdram, task);
        game::drawMainMenuModeSelectIcons(rdram, task);
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = phc::guest::load_u32(rdram, game::displayListCursor) - start;
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PreviewGridFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
