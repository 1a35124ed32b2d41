// A UI pass over an open options menu with nothing pending: the menu's own
// work (an Apply-state comparison and a look at an empty list, under the
// page's lock) and the whole context's pass around it, with the heap
// allocations each makes. The menu's work allocates nothing. Targets: the
// context's pass with nothing pending makes 0 allocations and takes at most
// 3 microseconds of processor time (it restyles and lays out nothing).

#include "benchmarks/AllocationCount.h"
#include "reluxui/src/core/Document.h"
#include "reluxui/src/screens/ConfigOptionsMenu.h"
#include "rml/Rml.h"
#include "tests/reluxui/screens/SamplePage.h"

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

struct Quiet : Rml::SystemInterface {
    double GetElapsedTime() override { return 0; }
    bool LogMessage(LogType, const Rml::String&) override { return true; }
};

// The sample page, a confirmation page (so the Apply button is there), shown
// in an options menu of its own context, settled by a few passes.
struct OpenMenu {
    Quiet system;
    Rml::SoftwareRenderInterface render{1280, 720};
    relux::config::Config page{"Sample", "sample", true};
    std::recursive_mutex lock;
    Rml::Context* layer = nullptr;
    reluxui::ContextId context;
    reluxui::ConfigPageOptionsMenu* menu = nullptr;

    OpenMenu() {
        Rml::SetSystemInterface(&system);
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        layer = Rml::CreateContext("settings", Rml::Vector2i(1280, 720));
        Rml::ElementDocument* document = layer->CreateDocument("body");
        document->SetProperty("font-family", "'DejaVu Sans'");
        document->Show();
        screens_test::add_sample_options(page);
        page.derive_all_config_option_dependencies();
        page.pending_updates.clear();
        context = reluxui::create_context(document);
        context.open();
        menu = context.create_element<reluxui::ConfigPageOptionsMenu>(context.get_root_element(), &page, true, &lock);
        context.close();
        for (int settle = 0; settle < 4; ++settle)
            pass();
    }
    ~OpenMenu() {
        reluxui::destroy_all_contexts();
        Rml::Shutdown();
    }
    void pass() {
        context.open();
        context.process_updates();
        context.close();
        layer->Update();
    }
};

void MenuUpdateNothingPending(benchmark::State& state) {
    OpenMenu open;
    const reluxui::Event update = reluxui::Event::update_event();
    open.context.open();
    open.menu->process_event(update);  // the menu's next update is queued once
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = phc::bench::allocations();
        open.menu->process_event(update);
        allocations += phc::bench::allocations() - before;
    }
    open.context.close();
    state.counters["allocations_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(MenuUpdateNothingPending);

void ContextPassNothingPending(benchmark::State& state) {
    OpenMenu open;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = phc::bench::allocations();
        open.pass();
        allocations += phc::bench::allocations() - before;
    }
    state.counters["allocations_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["rows"] = static_cast<double>(open.menu->get_option_elements().size());
}
BENCHMARK(ContextPassNothingPending);

}  // namespace
