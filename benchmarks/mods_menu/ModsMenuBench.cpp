// A drag over the mods menu with 500 mods: each move that changes the drop
// position closes one slot and opens another, moves the floating view and
// rebuilds nothing. The counters say how many spacers one move touched at
// most (two) and how many moves rebuilt the rows (none).

#include "librelux/src/mods/Mods.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "reluxui/src/screens/Screens.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/reluxui/screens/HeadlessUi.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace reluxui;

// Writes 500 generated mod packages to disk, scans them, brings the menu up in a headless UI and
// feeds it drag events directly, without an input device. Only the Move call is meant to be timed:
// the spacer state is copied before it and compared after it while the timer is paused. The drag
// is ended and the menu removed before the mod system is closed.
constexpr const char* kModGame = "bench_game";
constexpr int kMods = 500;

// Points descriptor 1 at /dev/null during the scan and then restores it from the duplicate. The
// first flush sends text already buffered to the real output; the second drains the scan's text
// while the null device is still in place, or it would appear after the restore.
void quiet_scan() {
    std::fflush(stdout);
    const int saved_output = dup(STDOUT_FILENO);
    const int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, STDOUT_FILENO);
    relux::mods::scan_mods();
    std::fflush(stdout);
    dup2(saved_output, STDOUT_FILENO);
    close(null_output);
    close(saved_output);
}

void DragMoveOver500Mods(benchmark::State& state) {
    screens_test::HeadlessUi ui;
    if (!ui.start("bench_mods_menu", 1280, 720)) {
        state.SkipWithError("the UI did not come up");
        return;
    }
    programconfig::set_program_name("bench_mods_menu");
    reluxinput::profiles::initialize_input_bindings();
    relux::mods::initialize_mods();
    relux::mods::register_game(kModGame);
    for (int i = 0; i < kMods; ++i) {
        const std::string id = "mod" + std::to_string(i);
        phc::test::write_folder_package(relux::mods::get_mods_directory() / id,
                                        {{"mod.json", phc::test::manifest_text(id, kModGame)}});
    }
    quiet_scan();
    update_game_mod_id(kModGame);

    ContextId context = create_context();
    context.open();
    ModMenu* menu = context.create_element<ModMenu>(context.get_root_element());
    context.close();
    show_context(context);
    // Each round updates the layout and then processes queued UI updates, which can change
    // elements again. The Update after the loop settles the third round's changes before row
    // offsets are read.
    for (int round = 0; round < 3; ++round) {
        detail::ui_state()->context->Update();
        context.open();
        context.process_updates();
        context.close();
    }
    detail::ui_state()->context->Update();

    context.open();
    // A copy, not a reference, so that it still holds the original row pointers when the list is
    // compared after each move.
    const std::vector<ModEntryButton*> rows = menu->get_entry_buttons();
    // The distance between two neighbouring rows, measured from the layout, turns a row count into
    // a drag distance.
    const float step = rows[1]->get_offset_top() - rows[0]->get_offset_top();
    menu->mod_dragged(0, EventDrag{0, 0, DragPhase::Start});
    double open_spacers = 0;
    double rebuilt_rows = 0;
    int64_t moves = 0;
    const std::vector<ModEntrySpacer*>& spacers = menu->get_entry_spacers();
    std::vector<std::pair<float, bool>> before(spacers.size());
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < spacers.size(); ++i)
            before[i] = {spacers[i]->get_target_height(), spacers[i]->is_active()};
        state.ResumeTiming();
        // Back and forth between two positions deep in the list, so every move
        // changes the drop position.
        const float y = step * float(200 + (moves & 1));
        // Even moves go to 200 row steps and odd ones to 201.
        menu->mod_dragged(0, EventDrag{0, y, DragPhase::Move});
        ++moves;
        state.PauseTiming();
        int touched = 0;
        for (size_t i = 0; i < spacers.size(); ++i)
            touched += before[i] != std::pair<float, bool>{spacers[i]->get_target_height(), spacers[i]->is_active()};
        // Keeps the worst single move; a spacer whose height and active flag both changed counts
        // once.
        open_spacers = std::max(open_spacers, double(touched));
        rebuilt_rows += menu->get_entry_buttons() != rows;
        state.ResumeTiming();
    }
    menu->mod_dragged(0, EventDrag{0, 0, DragPhase::End});
    context.get_root_element()->remove_child(menu->get_resource_id(), true);
    context.close();
    state.counters["spacers_touched_max"] = open_spacers;
    state.counters["rebuilds"] = rebuilt_rows;
    relux::mods::close_mods();
    relux::mods::finish_mod_config_writes();
}
BENCHMARK(DragMoveOver500Mods);

}  // namespace
