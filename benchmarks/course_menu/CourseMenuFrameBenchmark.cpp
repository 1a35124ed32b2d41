// Host time of the course menu's heaviest pass and frame: level 3 with nine
// course plates at rest, the preview frame, all eight preview panels sliding
// down at once and the exit panel, the list and title cursors; every widget's
// update in priority order, then the overlay queue's draws newest first, as
// the callback-task pass and the frame's display-list build run them. Goal:
// under 1 ms per pass and frame (the heavy-frame goal).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "benchmarks/MenuGuestMemory.h"
#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/courses/CourseMenu.h"
#include "tests/fixtures/MenuFrameScene.h"

namespace {

using Widget = void (*)(uint8_t*, uint32_t);
using phc::guest::load_u32;
using phc::guest::store_u16;
using phc::guest::store_u32;
using phc::guest::store_u8;

// The menu guest memory with the course menu's sheets and game data in place.
class CourseMenuRdram : public phc::bench::MenuGuestMemory {
public:
    // Places data only. The widgets are created later, in the benchmark function, once this memory
    // is complete.
    CourseMenuRdram() {
        uint8_t* rdram = get();
        menu_test::loadFrameScene(rdram);  // the 288 x 208 drawing area and the flip table
        std::vector<menu_test::FrameSpec> frames(64, menu_test::FrameSpec{32, 32});
        // Both slots receive the same 64 frames with the same palette, so the two sheets differ in
        // slot alone.
        for (uint32_t slot : {game::kCourseMenuSheetSlot, game::kCourseMenuSecondSheetSlot})
            menu_test::placeInSlot(rdram, slot, menu_test::sheetBytes(frames, menu_test::distinctPalette(1)));
        // Fills 11 pictures of 21 halfwords, each numbered 0 to 20. Pictures are
        // kCoursePreviewPictureSize bytes apart, so the stride comes from the game's layout and
        // not from the 21 entries.
        for (uint32_t n = 0; n < 11; ++n)
            for (uint32_t k = 0; k < 21; ++k)
                store_u16(rdram, game::coursePreviewPictureTable + game::kCoursePreviewPictureSize * n + 2 * k,
                          static_cast<uint16_t>(k));
        // Nine courses, 0 to 7 and 9, then two entries of -1, stored as 0xFFFF. The course count
        // set below must match the nine.
        const int16_t courses[11] = {0, 1, 2, 3, 4, 5, 6, 7, 9, -1, -1};
        for (uint32_t i = 0; i < 11; ++i)
            store_u16(rdram, game::courseMenuLevelLists + 3 * game::kCourseMenuListStride + 2 * i,
                      static_cast<uint16_t>(courses[i]));
        // The list pointer, the row filled above and the progress level all have to name level 3;
        // a change to one needs the other two changed as well.
        store(rdram, game::courseMenuCourseList, game::courseMenuLevelLists + 3 * game::kCourseMenuListStride);
        store(rdram, game::courseMenuCourseCount, 9);
        store(rdram, game::courseProgressLevel, 3);
        store(rdram, game::raceSession + game::race_session::playerCount, 1);
    }

    // What the frame submission does before a frame's body.
    void beginFrame() { phc::bench::beginMenuFrame(get(), phc::bench::CallbackQueues::reset); }
};

// Pairs a guest task with the host function that updates it, so a pass can call the widgets
// directly without going through the task scheduler.
struct MenuWidget {
    uint32_t task;
    Widget update;
    bool panel;  // a preview panel, sent back up before each pass
};

// Each iteration puts the panels back in mid-slide, runs the updates, then walks the overlay queue
// they filled and calls the host draw for each node it recognises. Memory, widgets and the draw
// table are static, so repeated calls by the library reuse them and setup stays outside the timed
// loop.
void BM_CourseMenuHeaviestFrame(benchmark::State& state) {
    static CourseMenuRdram memory;
    uint8_t* rdram = memory.get();
    // Set up once: the benchmark runs this function more than once.
    static const std::vector<MenuWidget> widgets = [rdram] {
        // The scheduler must be initialised before the first createCallbackTask call, and just
        // once, since the tasks made here are kept for later runs.
        game::initCallbackTaskScheduler(rdram, 0);
        struct Member {
            Widget init;
            Widget update;
            bool panel;
        };
        // The order is significant twice over. It is the order of the updates in each pass, and
        // the setup below finds the course list as the second entry and the preview frame as the
        // last, so moving either one breaks those lookups.
        const Member members[] = {
            {game::initCharacterSelectCourseListCursor, game::updateCharacterSelectCourseListCursor, false},
            {game::initCharacterSelectUnlockedCourseList, game::updateCharacterSelectUnlockedCourseList, false},
            {game::initCharacterSelectCourseTitleCursor, game::updateCharacterSelectCourseTitleCursor, false},
            {game::initCharacterSelectCourseExitPreviewPanel, game::updateCharacterSelectCourseExitPreviewPanel, false},
            {game::initCharacterSelectCoursePreviewPanel8, game::updateCharacterSelectCoursePreviewPanel8, true},
            {game::initCharacterSelectCoursePreviewPanel7, game::updateCharacterSelectCoursePreviewPanel7, true},
            {game::initCharacterSelectCoursePreviewPanel6, game::updateCharacterSelectCoursePreviewPanel6, true},
            {game::initCharacterSelectCoursePreviewPanel5, game::updateCharacterSelectCoursePreviewPanel5, true},
            {game::initCharacterSelectCoursePreviewPanel4, game::updateCharacterSelectCoursePreviewPanel4, true},
            {game::initCharacterSelectCoursePreviewPanel3, game::updateCharacterSelectCoursePreviewPanel3, true},
            {game::initCharacterSelectCoursePreviewPanel2, game::updateCharacterSelectCoursePreviewPanel2, true},
            {game::initCharacterSelectCoursePreviewPanel1, game::updateCharacterSelectCoursePreviewPanel1, true},
            {game::initCharacterSelectCoursePreviewFrame, game::updateCharacterSelectCoursePreviewFrame, false},
        };
        std::vector<MenuWidget> out;
        for (const Member& m : members) {
            // All widgets are created with the same arguments, and init runs before the rest-state
            // values are written, so it cannot overwrite them.
            const uint32_t task = game::createCallbackTask(rdram, 0, 0, 99);
            m.init(rdram, task);
            out.push_back({task, m.update, m.panel});
        }
        // The list at rest with every plate in, the frame landed, the cursor lit.
        const uint32_t list = out[1].task;
        // Ten rows are shown, one more than the nine courses in the list.
        store(rdram, list + game::course_list::rowsShown, 10);
        store(rdram, list + game::course_list::state, 1);
        // All 11 rows are put at x = -124, stored as 0xFF84, including the row beyond the ten
        // shown.
        for (uint32_t r = 0; r < 11; ++r)
            store_u16(rdram, list + game::course_list::rowX + 2 * r, static_cast<uint16_t>(-124));
        const uint32_t frame = out.back().task;
        store(rdram, frame + game::course_preview::x, static_cast<uint16_t>(-8));
        // The frame's own state and the shared preview state on the next line are both set to 3,
        // so the widget and the menu agree from the first pass.
        store(rdram, frame + game::course_preview::state, 3);
        store(rdram, game::courseMenuPreviewState, 3);
        store(rdram, game::courseMenuCursorState, 1);
        store(rdram, game::raceSession + game::race_session::courseId, static_cast<uint16_t>(8));
        return out;
    }();
    // Queue nodes hold the guest address of a draw function, which the host cannot call. This
    // table maps each of the 13 addresses to its host function. The lookup is part of the timed
    // work.
    static const std::map<uint32_t, Widget> draws = [] {
        std::map<uint32_t, Widget> m = {
            {game::addr::drawCharacterSelectCourseListOptions, game::drawCharacterSelectCourseListOptions},
            {game::addr::drawCharacterSelectCourseListCursor, game::drawCharacterSelectCourseListCursor},
            {game::addr::drawCharacterSelectCourseTitleCursor, game::drawCharacterSelectCourseTitleCursor},
            {game::addr::drawCharacterSelectCoursePreviewFrame, game::drawCharacterSelectCoursePreviewFrame},
            {game::addr::drawCharacterSelectCourseExitPreviewPanel, game::drawCharacterSelectCourseExitPreviewPanel},
            {game::addr::drawCharacterSelectCoursePreviewPanel1, game::drawCharacterSelectCoursePreviewPanel1},
            {game::addr::drawCharacterSelectCoursePreviewPanel2, game::drawCharacterSelectCoursePreviewPanel2},
            {game::addr::drawCharacterSelectCoursePreviewPanel3, game::drawCharacterSelectCoursePreviewPanel3},
            {game::addr::drawCharacterSelectCoursePreviewPanel4, game::drawCharacterSelectCoursePreviewPanel4},
            {game::addr::drawCharacterSelectCoursePreviewPanel5, game::drawCharacterSelectCoursePreviewPanel5},
            {game::addr::drawCharacterSelectCoursePreviewPanel6, game::drawCharacterSelectCoursePreviewPanel6},
            {game::addr::drawCharacterSelectCoursePreviewPanel7, game::drawCharacterSelectCoursePreviewPanel7},
            {game::addr::drawCharacterSelectCoursePreviewPanel8, game::drawCharacterSelectCoursePreviewPanel8},
        };
        return m;
    }();
    uint64_t bytes = 0;
    uint32_t drawn = 0;
    for (auto _ : state) {
        // The queues are reset here, before the updates add their nodes, so the walk below does
        // not meet nodes from the previous iteration.
        memory.beginFrame();
        // Every panel halfway down its slide, so each moves and draws this pass.
        for (const MenuWidget& w : widgets) {
            // The updates move the panels, so without this step later iterations would measure
            // panels further along or already at rest. y = -212 is stored as 0xFF2C. These few
            // stores are inside the timed loop.
            if (w.panel) {
                store(rdram, w.task + game::course_preview::y, static_cast<uint16_t>(-212));
                store(rdram, w.task + game::course_preview::state, 2);
            }
        }
        // All updates finish before the first draw, because the draws are found through the queue
        // that the updates fill.
        for (const MenuWidget& w : widgets)
            w.update(rdram, w.task);
        // Cleared per iteration, so the counter gives the widgets of one frame and not a running
        // total.
        drawn = 0;
        // The queue is a linked list of guest addresses and a zero link ends it; an empty queue
        // draws nothing. The next link is read after the node's draw has returned.
        for (uint32_t node = load(rdram, game::screenOverlayRenderQueue); node != 0;
             node = load(rdram, node + game::render_callback_node::next)) {
            const auto draw = draws.find(load(rdram, node + game::render_callback_node::drawFunction));
            // A node whose address is not in the table is skipped and not counted. A new widget
            // therefore needs an entry there, or its draw goes unmeasured and widgets_drawn stays
            // too low.
            if (draw != draws.end()) {
                draw->second(rdram, load(rdram, node + game::render_callback_node::data));
                ++drawn;
            }
        }
        // The list begins at a fixed place in render task 0, so the cursor's distance from it is
        // the number of bytes in this frame's list.
        const uint32_t start = game::framebufferRenderTask(0) + game::render_task::displayList;
        bytes = load(rdram, game::displayListCursor) - start;
        // Keeps the compiler from discarding the stores to guest memory as unused.
        benchmark::ClobberMemory();
    }
    // Both counters hold the values of the last iteration, not sums or averages.
    state.counters["widgets_drawn"] = drawn;
    state.counters["display_list_bytes"] = static_cast<double>(bytes);
}
// Times print in microseconds, so the 1 ms goal reads as 1000.
BENCHMARK(BM_CourseMenuHeaviestFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
