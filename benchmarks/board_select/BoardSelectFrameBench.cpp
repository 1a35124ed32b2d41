// Host time of one four-player frame of the board select: every widget's
// update (player and complete panels, the icon lists, the cursors, the open
// row menus, both preview widgets) and every draw, the eight preview draws
// over the four viewports included, appended into one frame's display list.
// Reports the display-list bytes, the matrices (one per player: only the
// model that shows the board draws) and the display-list scratch per frame. Target: under
// 1 ms per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "benchmarks/MenuGuestMemory.h"
#include "execution/guest/GuestMemory.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace {

namespace g = phc::guest;

// The count drives the session's player count, the per-player setup loops and the viewport loop in
// draw(), so one value keeps saves, records and drawn viewports in step.
constexpr uint32_t kPlayers = 4;
// One work area is lent in turn to each of the eight preview draws and to the panel draw, so
// nothing kept there may be expected to outlast a single draw.
constexpr uint32_t kWorkStorage = 0x80700000;  // the draws' composed pose and text

// The menu guest memory with the screen's sheets and layout tables,
// four players' saves and the widgets of a four-player board select with
// every row menu open.
class BoardSelectRdram : public phc::bench::MenuGuestMemory {
public:
    BoardSelectRdram() : ram(get()) {
        // Both schedulers are initialised before the first task is created on either of them.
        game::initGameTaskScheduler(ram);
        game::initCallbackTaskScheduler(ram, 0);
        // The screen task is recorded as the current one but is not stepped by this class, which
        // calls the widgets' functions directly.
        g::store(ram, game::currentGameTask,
                 game::createGameTask(ram, game::kScreenTask, game::addr::updateMultiplayerCourseSelectMenu, 100));
        // Sheets and tables go in ahead of the widgets' init calls, so that data is in place for
        // whatever reads it.
        placeData();
        g::store(ram, game::raceSession + game::race_session::playerCount, kPlayers);
        for (uint32_t i = 0; i < kPlayers; ++i) {
            for (uint32_t b = 0; b < 12; ++b) {
                g::store_u8(ram, game::controllerPakSaveImage(i) + game::controller_pak_save::courseSlotList + b, 1);
            }
            // The remainder gives players 0 to 3 the boards 0, 1, 2 and 0, so two of the four
            // previews share a board.
            g::store(ram, game::racePlayerRecord(i) + game::race_player::setupBoard, static_cast<uint8_t>(i % 3));
            g::store_u8(ram, game::courseSelectCursorState + i, 1);
        }
        // Runs once the saves, chosen boards and player count are stored, and before any widget
        // exists.
        game::setUpBoardSelectPlayers(ram);
        panels = make(game::initCourseSelectPlayerPanels);
        complete = make(game::initCourseSelectCompletePanels);
        icons = make(game::initCourseSelectCourseIconList);
        rows = make(game::initCourseSelectExtraCourseIconList);
        cursors = make(game::initCourseSelectCourseCursors);
        in = make(game::initCourseSelectPreviewModelIn);
        out = make(game::initCourseSelectPreviewModelOut);
        // Twenty passes let the freshly created widgets move on from their initial state before
        // the menus are requested. They run without beginFrame() or draw().
        for (int frame = 0; frame < 20; ++frame) {
            update();
        }
        // Every player's row menu requested: it builds and drops.
        for (uint32_t i = 0; i < kPlayers; ++i) {
            g::store_u16(ram, game::courseSelectRowMenuState + 2 * i, static_cast<uint16_t>(1));
        }
        // Twelve more passes act on the requests just stored, so the opening of the menus falls in
        // setup and not in the timed loop.
        for (int frame = 0; frame < 12; ++frame) {
            update();
        }
    }

    // The callback queues are reset with each frame because draw() calls the draw functions itself
    // and never walks or empties those queues.
    void beginFrame() { phc::bench::beginMenuFrame(ram, phc::bench::CallbackQueues::reset); }
    void update() {
        game::updateCourseSelectPlayerPanels(ram, panels);
        game::updateCourseSelectCompletePanels(ram, complete);
        game::updateCourseSelectCourseIconList(ram, icons);
        game::updateCourseSelectExtraCourseIconList(ram, rows);
        game::updateCourseSelectCourseCursors(ram, cursors);
        game::updateCourseSelectPreviewModelIn(ram, in);
        game::updateCourseSelectPreviewModelOut(ram, out);
    }
    // The frame's draws; the matrices the previews took.
    uint32_t draw() {
        uint32_t matrices = 0;
        // Clears the task's last matrix, draws, then counts one if the field has become non-zero.
        // Without the clear, a matrix left by an earlier viewport would be counted again for a
        // model that drew nothing. With one model showing the board per player, the eight calls
        // add up to 4.
        const auto preview = [&](uint32_t task, bool isIn) {
            g::store(ram, task + game::board_preview::lastMatrix, 0);
            game::drawBoardPreviewModel(ram, task, kWorkStorage, isIn);
            matrices += g::load(ram, task + game::board_preview::lastMatrix) != 0 ? 1 : 0;
        };
        for (uint32_t v = 0; v < kPlayers; ++v) {
            // The same two preview tasks serve all four viewports and get no viewport argument, so
            // the index has to be stored before each pair. It stays at 3 for the widget draws
            // after the loop.
            g::store(ram, game::currentViewportIndex, static_cast<uint8_t>(v));
            preview(in, true);
            preview(out, false);
        }
        // The other widgets are drawn once per frame, not per viewport, and their commands follow
        // those of the previews in the list.
        game::drawCourseSelectPlayerPanelsWithBuffer(ram, panels, kWorkStorage);
        game::drawCourseSelectCompletePanels(ram, complete);
        game::drawCourseSelectCourseIconList(ram, icons);
        game::drawCourseSelectExtraCourseIconList(ram, rows);
        game::drawCourseSelectCourseCursors(ram, cursors);
        return matrices;
    }

    uint8_t* const ram;
    uint32_t panels = 0, complete = 0, icons = 0, rows = 0, cursors = 0, in = 0, out = 0;

private:
    // Creates the task first, then lets the widget's init fill it. The returned guest address is
    // the handle that update() and draw() pass back, so it must stay valid for the life of the
    // object.
    uint32_t make(void (*init)(uint8_t*, uint32_t)) {
        const uint32_t task = game::createCallbackTask(ram, 1, 0, 98);
        init(ram, task);
        return task;
    }
    void placeData() {
        g::store(ram, game::menuDrawExtentX, 320);
        g::store(ram, game::menuDrawExtentY, 240);
        // The origin is half of each extent: 160 of 320 and 120 of 240.
        g::store(ram, game::menuDrawOriginX, 160);
        g::store(ram, game::menuDrawOriginY, 120);
        // This local vector hides the member of the same name, which holds a task address.
        std::vector<menu_test::FrameSpec> icons(48, menu_test::FrameSpec{32, 32, 0});
        for (uint32_t slot : {game::kBoardIconSheetSlot, game::kBoardBannerSheetSlot, game::kBoardSpareSheetSlot}) {
            menu_test::placeInSlot(ram, slot, menu_test::sheetBytes(icons, menu_test::distinctPalette(slot)));
        }
        std::vector<menu_test::FrameSpec> spare(145, menu_test::FrameSpec{8, 8, 0});
        // The loop above has already put a 48-frame sheet in this slot; this later placement
        // supplies 145 frames, so the order of the two matters.
        menu_test::placeInSlot(ram, game::kBoardSpareSheetSlot,
                               menu_test::sheetBytes(spare, menu_test::distinctPalette(4)));
        std::vector<menu_test::FrameSpec> glyphs(48, menu_test::FrameSpec{16, 16, 0});
        // Two neighbouring font banks receive the same glyph sheet and palette.
        for (uint32_t slot : {game::kDefaultMenuFontBank, game::kDefaultMenuFontBank + 1}) {
            menu_test::placeInSlot(ram, slot, menu_test::sheetBytes(glyphs, menu_test::distinctPalette(0)));
        }
        menu_test::placeInSlot(ram, game::kMenuAsciiFontSlot,
                               menu_test::sheetBytes({{64, 64, 0}}, menu_test::distinctPalette(6)));
        std::vector<menu_test::FrameSpec> textures(10, menu_test::FrameSpec{64, 64, 0});
        menu_test::placeInSlot(ram, game::kBoardTextureSlot,
                               menu_test::sheetBytes(textures, menu_test::distinctPalette(2)));
        menu_test::placeInSlot(ram, game::kBoardSnowboardModelSlot, std::vector<uint8_t>(64, 0));
        for (uint32_t m = 0; m < 15; ++m) {
            // Entries are 4 bytes apart and their values 0x100 apart, so each model has its own
            // address: entry 14 holds 0x06000E00.
            g::store_u32(ram, game::raceBoardDisplayListTable + 4 * m, 0x06000000 + 0x100 * m);
        }
        // The layout tables: spacing 16 (12 with the extra entry), four columns.
        for (uint32_t l = 0; l < 3; ++l) {
            // A record takes 12 bytes: two spacings of 2 bytes, then four column positions of 2
            // bytes each. That is why the next layout starts 12 bytes on.
            const uint32_t y = game::courseIconColumnYTable + 12 * l;
            g::store_u16(ram, y, 16);
            g::store_u16(ram, y + 2, 12);
            for (uint32_t k = 0; k < 4; ++k) {
                // The first two columns get -92 and the last two 8. Negative values are stored as
                // their 16-bit two's complement, so -92 becomes 0xFFA4.
                g::store_u16(ram, y + 4 + 2 * k, static_cast<uint16_t>(static_cast<int16_t>(k < 2 ? -92 : 8)));
            }
            // A record here is 8 bytes, two pairs of halfwords: (-200, -128) and then (-200, 12).
            const uint32_t x = game::courseIconColumnXTable + 8 * l;
            for (uint32_t c = 0; c < 2; ++c) {
                g::store_u16(ram, x + 4 * c, static_cast<uint16_t>(-200));
                g::store_u16(ram, x + 4 * c + 2, static_cast<uint16_t>(static_cast<int16_t>(c == 0 ? -128 : 12)));
            }
        }
        const char format[] = "%d";
        // sizeof counts the terminating zero, so three bytes are copied and the guest string is
        // properly ended.
        for (uint32_t k = 0; k < sizeof format; ++k) {
            g::store_u8(ram, game::boardPanelNumberFormat + k, static_cast<uint8_t>(format[k]));
        }
        g::store(ram, game::boardCompleteBannerScript, 1);
        g::store_u16(ram, game::boardCompleteBannerScript + 2, 0xFFFF);
    }
};

void BM_FourPlayerBoardSelectFrame(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count. Setup then happens once, outside the timed loop, and widget state carries
    // over between calls.
    static BoardSelectRdram memory;
    const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
    uint64_t bytes = 0;
    uint64_t matrices = 0;
    uint64_t scratchBytes = 0;
    for (auto _ : state) {
        memory.beginFrame();
        // Read after beginFrame() has prepared the frame and before the updates, so the difference
        // taken below covers scratch used by updates and draws alike.
        const uint32_t scratch = g::load(memory.ram, game::displayListScratchCursor);
        memory.update();
        // Assigned, not summed: the three counters describe the last frame and need no division by
        // the iteration count.
        matrices = memory.draw();
        bytes = g::load(memory.ram, game::displayListCursor) - start;
        scratchBytes = g::load(memory.ram, game::displayListScratchCursor) - scratch;
        // Makes the compiler treat the guest memory as observed, so the frame's stores cannot be
        // dropped as dead.
        benchmark::ClobberMemory();
    }
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
    state.counters["matrices"] = static_cast<double>(matrices);
    state.counters["scratch_bytes"] = static_cast<double>(scratchBytes);
}
// No unit is set, so times print in nanoseconds; the 1 ms target reads as 1,000,000.
BENCHMARK(BM_FourPlayerBoardSelectFrame);

}  // namespace
